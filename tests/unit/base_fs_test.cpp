// The file layer's guarantees that callers lean on: reading refuses what is not a small regular
// file without blocking, and a replaced file is never left half-written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>

#include "base/fs.h"
#include "scratch.h"

namespace {

// Runs fn; should it still be blocked on the FIFO after a few seconds, a writer opens and closes
// the FIFO so the test ends and fails instead of hanging.
template <class F>
bool returnsWithoutAWriter(const std::string& fifo, F fn) {
  std::atomic<bool> done{false}, rescued{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    rescued = true;
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  fn();
  done = true;
  watchdog.join();
  return !rescued;
}

}  // namespace

TEST(ReadFile, OnlySmallRegularFiles) {
  scratchDir d;
  std::string regular = d.write("a.json", "{}");
  std::string fifo = d / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string huge = d / "huge";
  ASSERT_EQ(::truncate(d.write("huge", "").c_str(), off_t(fileCap) + 1), 0);  // sparse: costs no disk

  EXPECT_EQ(readFile(regular).value_or("?"), "{}");
  EXPECT_TRUE(returnsWithoutAWriter(fifo, [&] { EXPECT_FALSE(readFile(fifo)); }));
  EXPECT_FALSE(readFile(d.path()));  // a folder
  auto big = readFile(huge);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "read " + huge + ": File too large");
  EXPECT_TRUE(readFile(huge, fileCap + 1));
  EXPECT_FALSE(readFile(d / "missing"));
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWhole) {
  scratchDir d;
  std::string path = d.write("state.json", "old contents");
  // Past the file size limit a write fails with EFBIG, as it would on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status st = replaceFile(path, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);

  EXPECT_FALSE(st);
  EXPECT_EQ(readFile(path).value_or("?"), "old contents");
  EXPECT_EQ(listDir(d.path()).value_or(std::vector<std::string>{}), std::vector<std::string>{"state.json"});

  ASSERT_TRUE(replaceFile(path, "new", 0644));
  EXPECT_EQ(readFile(path).value_or("?"), "new");
  struct stat sb;
  ASSERT_EQ(::stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0644u);
  EXPECT_EQ(listDir(d.path()).value_or(std::vector<std::string>{}), std::vector<std::string>{"state.json"});
}
