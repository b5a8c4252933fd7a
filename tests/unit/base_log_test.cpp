// The program log and the crash guard: what a failure leaves in the log, and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/fs.h"
#include "scratch.h"

static std::vector<std::string> logLines(const std::string& path) {
  std::vector<std::string> out;
  auto text = readFile(path);
  if (!text) return out;
  size_t at = 0;
  while (at < text->size()) {
    size_t nl = text->find('\n', at);
    out.push_back(text->substr(at, nl - at));
    at = nl == std::string::npos ? text->size() : nl + 1;
  }
  return out;
}

TEST(Note, AppendsTimestampedLinesAndRecreatesTheFile) {
  scratchHome h;
  scopedEnv tz("TZ", "UTC");
  tzset();
  std::string path = logPath();
  EXPECT_EQ(path, h.dir / "config/vesk-launcher/launcher.log");
  note("start {} {}", "a", 1);
  std::filesystem::remove(utf8Path(path));
  note("two\nlines");
  auto lines = logLines(path);
  ASSERT_EQ(lines.size(), 2u);
  // std::regex: gtest's own regex on Windows knows no brackets or counts.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z two")))
      << lines[0];
  EXPECT_EQ(lines[1], "lines");
}

#ifndef _WIN32  // a TZ rule string and the XDG_CONFIG_HOME, HOME and TMPDIR fallbacks of Linux
TEST(Note, LocalOffsetAndNoConfigFolder) {
  scratchHome h;
  scopedEnv tz("TZ", "XYZ-05:30");
  tzset();
  note("x");
  auto lines = logLines(logPath());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(".*T[0-9]{2}:[0-9]{2}:[0-9]{2}[+]05:30 x"))) << lines[0];

  scopedEnv noConfig("XDG_CONFIG_HOME", "relative");
  scopedEnv noHome("HOME", "");
  scopedEnv tmp("TMPDIR", h.dir / "tmp");
  EXPECT_EQ(logPath(), h.dir / "tmp/vesk-launcher/launcher.log");
}
#endif

// Each failure ends the process with status 1 and leaves "panic:" with a trace, then "stopped:".
// Linux only: on Windows a death test re-runs the test in a new process, which makes a scratch
// folder of its own, and the texts here are the Linux guard's (signal names).
#ifndef _WIN32
TEST(GuardDeathTest, FailuresAreLoggedWithTheirStackAndEndWithStatusOne) {
  // Forked without re-running the test, so the child writes into this scratch folder.
  testing::FLAGS_gtest_death_test_style = "fast";
  struct Case {
    const char* name;
    void (*fail)();
    const char* panic;
  } cases[] = {
      {"exception", [] { throw std::runtime_error("boom"); }, "panic: boom"},
      {"bad index", [] {
         std::vector<int> v(3);
         volatile size_t i = 7;
         v[i] = 1;
       }, "panic: signal SIGABRT: aborted"},
      {"segfault", [] { std::raise(SIGSEGV); }, "panic: signal SIGSEGV: segmentation violation"},
      {"in a background task", [] {
         startTask([] { throw std::logic_error("late"); });
         for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
       }, "panic: late"},
  };
  for (auto& c : cases) {
    scratchHome h;
    scopedEnv noDisplay("DISPLAY", "");
    scopedEnv noWayland("WAYLAND_DISPLAY", "");
    EXPECT_EXIT(
        {
          installCrashGuard();
          guard(c.fail);
        },
        testing::ExitedWithCode(1), "")
        << c.name;
    auto lines = logLines(h.dir / "config/vesk-launcher/launcher.log");
    ASSERT_GE(lines.size(), 3u) << c.name;
    EXPECT_NE(lines.front().find(c.panic), std::string::npos) << c.name << ": " << lines.front();
    EXPECT_NE(lines[1].find("#0 "), std::string::npos) << c.name << ": the trace follows";
    EXPECT_NE(lines.back().find("stopped: "), std::string::npos) << c.name;
  }
}
#endif
