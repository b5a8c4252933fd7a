// The advisory file lock that keeps two builds out of one build folder, on every system.
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "scratch.h"

// The lock is the open file's: a second open of the same file, even in this process, is refused
// while the first holder lives, and a moved holder keeps it. An existing file is not emptied.
TEST(FileLock, OneHolderAtATime) {
  scratchDir d;
  std::string path = d.write("build.lock", "kept");
  auto first = tryLockFile(path);
  ASSERT_TRUE(first && *first);
  auto second = tryLockFile(path);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  {
    FileLock moved(std::move(**first));
    first->reset();  // the moved-from value lets nothing go
    EXPECT_FALSE(*tryLockFile(path));
  }
  EXPECT_EQ(readFile(path).value_or("?"), "kept");
  auto third = tryLockFile(path);
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third);
  EXPECT_EQ(tryLockFile(d / "no-such-folder/x.lock").error().text().rfind("open ", 0), 0u);
}
