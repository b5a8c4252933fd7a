// Lexical path cleaning and joining, the way every room builds paths.
#include <gtest/gtest.h>

#include "base/path.h"

TEST(CleanPath, Table) {
  // A ".." removes the part before it. With none left it is dropped under a root ("/../a" gives
  // "/a") but kept in a relative path, so "../../a/.." gives "../..". A path that cancels out
  // becomes ".", not an empty text.
  struct Case { const char* in; const char* want; } cases[] = {
      {"", "."}, {".", "."}, {"/", "/"}, {"//", "/"}, {"a/b/", "a/b"}, {"a//b", "a/b"},
      {"./a/./b/.", "a/b"}, {"a/../b", "b"}, {"a/..", "."}, {"../a", "../a"}, {"../../a/..", "../.."},
      {"/../a", "/a"}, {"/a/b/../../..", "/"}, {"a/b/c/../../d", "a/d"}, {"/é/ü/", "/é/ü"},
  };
  for (auto& c : cases) EXPECT_EQ(cleanPath(c.in, PathStyle::posix), c.want) << c.in;
}

TEST(JoinPath, SkipsEmptyAndCleans) {
  const auto p = PathStyle::posix;
  EXPECT_EQ(joinPathAs(p, {"/home/u", "vesk"}), "/home/u/vesk");
  // Empty parts are skipped before joining, so "" and "port" give the relative "port", not
  // "/port". Nothing but empty parts gives "", where cleanPath alone would give ".".
  EXPECT_EQ(joinPathAs(p, {"", "port"}), "port");
  EXPECT_EQ(joinPathAs(p, {"/r", "", "x/"}), "/r/x");
  EXPECT_EQ(joinPathAs(p, {"/r", "../x"}), "/x");
  EXPECT_EQ(joinPathAs(p, {"", ""}), "");
  EXPECT_EQ(baseName("/a/b/", p), "b");
  EXPECT_EQ(dirName("/a/b/", p), "/a");
  EXPECT_EQ(dirName("b", p), ".");
}

// The plain calls follow this system's rules: "\" separates on Windows only.
TEST(HostPath, ThisSystemsRules) {
#ifdef _WIN32
  EXPECT_EQ(joinPath("C:\\Users\\me", "a/b"), "C:\\Users\\me\\a\\b");
  EXPECT_TRUE(isAbs("C:\\x"));
  EXPECT_EQ(dirName("C:\\x\\y"), "C:\\x");
#else
  EXPECT_EQ(joinPath("/home/u", "a\\b"), "/home/u/a\\b");
  EXPECT_FALSE(isAbs("C:\\x"));
  EXPECT_EQ(dirName("a\\b"), ".");
#endif
}

// The Windows program's rules, checked here on every system: both separators read, "\" written,
// the volume ("C:", "\\host\share") kept in front and never climbed above.
TEST(WindowsPath, Clean) {
  // "C:" without a separator means the current folder of that drive, so it becomes "C:." and a
  // ".." right after it is kept, while "C:\" is a root that ".." cannot pass.
  struct Case { const char* in; const char* want; } cases[] = {
      {"", "."}, {"a/b\\c", "a\\b\\c"}, {"C:\\Users\\me\\", "C:\\Users\\me"}, {"C:/Games//X/./", "C:\\Games\\X"},
      {"C:\\a\\..\\..\\b", "C:\\b"}, {"C:", "C:."}, {"C:\\", "C:\\"}, {"c:a\\..", "c:."}, {"C:..\\x", "C:..\\x"},
      {"\\\\host\\share\\dir\\..\\..", "\\\\host\\share\\"}, {"//host/share/x", "\\\\host\\share\\x"},
      {"\\\\host\\share", "\\\\host\\share"}, {"\\a\\..\\..", "\\"},
  };
  for (auto& c : cases) EXPECT_EQ(cleanPath(c.in, PathStyle::windows), c.want) << c.in;
}

TEST(WindowsPath, AbsoluteOnlyWithARootedVolume) {
  for (const char* p : {"C:\\", "C:/x", "\\\\host\\share", "//host/share/x"})
    EXPECT_TRUE(isAbs(p, PathStyle::windows)) << p;
  // Some of these still depend on more than the path: "C:x" on the drive's current folder, "\x" on
  // the current drive. "\\host" names no share, so it is not a complete volume.
  for (const char* p : {"", "C:", "C:x", "\\x", "/x", "x\\y", "\\\\host"}) EXPECT_FALSE(isAbs(p, PathStyle::windows)) << p;
  EXPECT_TRUE(isAbs("/x", PathStyle::posix));
  EXPECT_FALSE(isAbs("C:\\x", PathStyle::posix));
}

TEST(WindowsPath, JoinBaseDir) {
  const auto w = PathStyle::windows;
  EXPECT_EQ(joinPathAs(w, {"C:\\Users\\me\\AppData\\Roaming", "vesk-launcher"}), "C:\\Users\\me\\AppData\\Roaming\\vesk-launcher");
  EXPECT_EQ(joinPathAs(w, {"C:\\", "\\x"}), "C:\\x");
  EXPECT_EQ(joinPathAs(w, {"\\", "\\host", "share"}), "\\host\\share");  // no share made from parts
  // No separator goes in after a bare drive: "C:\f" would be another file, at the root of the
  // drive.
  EXPECT_EQ(joinPathAs(w, {"C:", "f"}), "C:f");
  EXPECT_EQ(joinPathAs(w, {"", "", ""}), "");
  EXPECT_EQ(baseName("C:\\Games\\X\\", w), "X");
  EXPECT_EQ(baseName("C:\\", w), "\\");
  EXPECT_EQ(baseName("a/b", w), "b");
  EXPECT_EQ(dirName("C:\\Games\\X", w), "C:\\Games");
  // The root keeps its separator here, since "C:" alone would mean the drive's current folder, as
  // the next case shows with "C:.".
  EXPECT_EQ(dirName("C:\\X", w), "C:\\");
  EXPECT_EQ(dirName("C:X", w), "C:.");
  EXPECT_EQ(dirName("\\\\host\\share\\x", w), "\\\\host\\share\\");
  EXPECT_EQ(dirName("\\\\host\\share", w), "\\\\host\\share");
  EXPECT_EQ(dirName("x", w), ".");
}

// A folder named by someone else (a manifest's) joined to a root of ours: does it stay inside?
TEST(IsWithin, OnlyWhatStaysBelowTheFolder) {
  struct Case { const char* path; const char* outer; bool want; } cases[] = {
      {"/b/root", "/b/root", true},
      {"/b/root/x/y", "/b/root", true},
      {"/b/root/x/../y", "/b/root/", true},
      {"/b/root/..", "/b/root", false},
      {"/b/root/../../escaped", "/b/root", false},
      {"/b/root/x/../../y", "/b/root", false},
      {"/b/rooted", "/b/root", false},  // a sibling that shares the name's start
      {"/anything", "/", true},
      {"x/y", ".", true},
      {"../y", ".", false},
#ifndef _WIN32
      {"/abs", ".", false},  // on Windows a path needs its volume to be absolute
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(isWithin(c.path, c.outer), c.want) << c.path << " in " << c.outer;
}
