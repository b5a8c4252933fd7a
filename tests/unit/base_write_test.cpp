// writeAll hands over the bytes exactly: no line-end translation or end-of-file mark, whatever
// mode the descriptor is in (on Windows the standard streams are in text mode).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <string>

#include "base/fs.h"

namespace {

// A pipe whose writing end is in text mode where the system has one; the reading end is raw.
void openPipe(int fds[2]) {
#ifdef _WIN32
  ASSERT_EQ(_pipe(fds, 1 << 16, _O_TEXT), 0);
  ASSERT_NE(_setmode(fds[0], _O_BINARY), -1);
#else
  ASSERT_EQ(::pipe(fds), 0);
#endif
}

std::string drain(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
#ifdef _WIN32
    const int n = _read(fd, buf, sizeof buf);
#else
    const ssize_t n = ::read(fd, buf, sizeof buf);
#endif
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

}  // namespace

TEST(WriteAll, BytesArriveUnchanged) {
  int fds[2];
  openPipe(fds);
  Fd rd(fds[0]), wr(fds[1]);
  const std::string data = "one\ntwo\r\nthree\x1a four\n\xc3\xa9\n";
  ASSERT_TRUE(writeAll(wr.get(), data));
  wr.reset();
  EXPECT_EQ(drain(rd.get()), data);
}
