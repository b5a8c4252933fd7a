// The advisory folder lock that keeps two builds out of one build folder, on every system.
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "scratch.h"

// The lock is the folder's: a second take of it, even in this process, is refused while the first
// holder lives, and a moved holder keeps it. What is in the folder is left as it was.
TEST(FolderLock, OneHolderAtATime) {
  scratchDir d;
  std::string dir = d.mkdir("build");
  std::string kept = d.write("build/kept", "kept");
  auto first = tryLockFolder(dir, "build.lock");
  ASSERT_TRUE(first && *first);
  auto second = tryLockFolder(dir, "build.lock");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  {
    FileLock moved(std::move(**first));
    first->reset();  // the moved-from value lets nothing go
    EXPECT_FALSE(*tryLockFolder(dir, "build.lock"));
  }
  EXPECT_EQ(readFile(kept).value_or("?"), "kept");
  auto third = tryLockFolder(dir, "build.lock");
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third);
  EXPECT_EQ(tryLockFolder(d / "no-such-folder", "x.lock").error().text().rfind("open ", 0), 0u);
}
