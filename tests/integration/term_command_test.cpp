// A started command on every system: its exit code read back, as often as asked, after its
// handle moved, with nothing of the child left behind.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>

#include <cerrno>
#endif

#include <string>
#include <utility>
#include <vector>

#include "term/term.h"

namespace {

TEST(Command, SpawnThenWait) {
#ifdef _WIN32
  auto c = term::Command("cmd", {"/c", "exit 6"}).Spawn();
#else
  auto c = term::Command("sh", {"-c", "exit 6"}).Spawn();
#endif
  ASSERT_TRUE(c) << c.error().text();
  term::Child moved(std::move(*c));
  EXPECT_GT(moved.Pid(), 0);
  EXPECT_EQ(moved.Wait(), 6u);
  EXPECT_EQ(moved.Wait(), 6u);
#ifndef _WIN32
  // Reaped, not a zombie: the system has no child of that number left to give.
  int status = 0;
  errno = 0;
  EXPECT_EQ(::waitpid(moved.Pid(), &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
#endif
}

}  // namespace
