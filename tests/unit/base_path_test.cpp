// Lexical path cleaning and joining, the way every room builds paths.
#include <gtest/gtest.h>

#include "base/path.h"

TEST(CleanPath, Table) {
  struct Case { const char* in; const char* want; } cases[] = {
      {"", "."}, {".", "."}, {"/", "/"}, {"//", "/"}, {"a/b/", "a/b"}, {"a//b", "a/b"},
      {"./a/./b/.", "a/b"}, {"a/../b", "b"}, {"a/..", "."}, {"../a", "../a"}, {"../../a/..", "../.."},
      {"/../a", "/a"}, {"/a/b/../../..", "/"}, {"a/b/c/../../d", "a/d"}, {"/é/ü/", "/é/ü"},
  };
  for (auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(JoinPath, SkipsEmptyAndCleans) {
  EXPECT_EQ(joinPath("/home/u", "vesk"), "/home/u/vesk");
  EXPECT_EQ(joinPath("", "port"), "port");
  EXPECT_EQ(joinPath("/r", "", "x/"), "/r/x");
  EXPECT_EQ(joinPath("/r", "../x"), "/x");
  EXPECT_EQ(joinPath("", ""), "");
  EXPECT_EQ(baseName("/a/b/"), "b");
  EXPECT_EQ(dirName("/a/b/"), "/a");
  EXPECT_EQ(dirName("b"), ".");
}
