// Unpacking real zip archives built here with libzip: the top folder dropped, hostile names
// refused before anything of theirs is written, links skipped, modes, times, files already there
// left alone, damaged archives.
#include <gtest/gtest.h>
#include <zip.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/fs.h"
#include "pipeline/fetch.h"
#include "scratch.h"
#include "term/term.h"

namespace fs = std::filesystem;

namespace {

enum class Host { dos, unix };

struct Entry {
  std::string name;
  std::string data;
  Host host = Host::dos;
  unsigned mode = 0;  // Unix mode with its type bits, for Host::unix
  bool store = false; // no compression, so a test can find and damage the bytes
  // The DOS time and date fields, as the format packs them; none: libzip's own (now).
  std::optional<std::pair<uint16_t, uint16_t>> dos = std::nullopt;
  // An extended timestamp field with this modification time, in the central directory, the
  // local header, or both.
  std::optional<uint32_t> ext = std::nullopt;
  zip_flags_t extWhere = ZIP_FL_CENTRAL | ZIP_FL_LOCAL;
};

// The DOS fields of a local date and time.
std::pair<uint16_t, uint16_t> dosTime(int year, int month, int day, int hour, int minute, int second) {
  return {uint16_t(hour << 11 | minute << 5 | second / 2), uint16_t((year - 1980) << 9 | month << 5 | day)};
}
Entry dated(Entry e, std::optional<std::pair<uint16_t, uint16_t>> dos, std::optional<uint32_t> ext = std::nullopt,
            zip_flags_t where = ZIP_FL_CENTRAL | ZIP_FL_LOCAL) {
  e.dos = dos;
  e.ext = ext;
  e.extWhere = where;
  return e;
}

Entry file(std::string name, std::string data = "x") { return {std::move(name), std::move(data)}; }
Entry dir(std::string name) { return {std::move(name), "", Host::dos, 0}; }
// The Unix file types of an entry's mode, the same numbers on every system that writes them.
constexpr unsigned typeFile = 0100000, typeDir = 0040000, typeLink = 0120000;
[[maybe_unused]] Entry unixFile(std::string name, unsigned perm) { return {std::move(name), "data", Host::unix, typeFile | perm}; }
Entry link(std::string name, std::string target) { return {std::move(name), std::move(target), Host::unix, typeLink | 0777}; }

void writeZip(const std::string& path, const std::vector<Entry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr) << err;
  for (const Entry& e : entries) {
    zip_int64_t i;
    bool isDir = e.name.ends_with('/');
    if (isDir) {
      i = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    }
    ASSERT_GE(i, 0) << e.name << ": " << zip_strerror(z);
    if (e.host == Host::unix) {
      ASSERT_EQ(zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.mode << 16), 0);
    } else {
      ASSERT_EQ(zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_DOS, isDir ? 0x10 : 0), 0);
    }
    if (e.store) {
      ASSERT_EQ(zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0), 0);
    }
    if (e.dos) {
      ASSERT_EQ(zip_file_set_dostime(z, zip_uint64_t(i), e.dos->first, e.dos->second, 0), 0);
    }
    if (e.ext) {
      // Flags: the modification time is present; then the time, little-endian.
      const uint32_t t = *e.ext;
      const zip_uint8_t field[5] = {1, zip_uint8_t(t), zip_uint8_t(t >> 8), zip_uint8_t(t >> 16), zip_uint8_t(t >> 24)};
      ASSERT_EQ(zip_file_extra_field_set(z, zip_uint64_t(i), 0x5455, ZIP_EXTRA_FIELD_NEW, field, 5, e.extWhere), 0);
    }
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

#ifndef _WIN32
unsigned permOf(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}
#endif


// A file's modification time in seconds since 1970.
int64_t modTime(const fs::path& p) {
  const auto t = std::chrono::file_clock::to_sys(fs::last_write_time(p));
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}
void setModTime(const fs::path& p, int64_t seconds) {
  fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// Everything below root, relative, sorted, folders marked with a trailing "/".
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(e.path().lexically_relative(root).generic_string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

// Every case with one thread and with two: the outcome must not depend on it.
class Unzip : public ::testing::TestWithParam<int> {
 protected:
  Status unzip(const std::string& from, const std::string& to) { return ::unzip(from, to, GetParam()); }

  void SetUp() override {
    scratch = utf8Path(makeTempDir("vesk-unzip-test"));
    dest = scratch / "dest";
    archive = pathText(scratch / "a.zip");
  }
  void TearDown() override { fs::remove_all(scratch); }

  fs::path scratch, dest;
  std::string archive;
};

struct Case {
  const char* name;
  std::vector<Entry> entries;
  std::string error;                  // exact error text; empty for success
  std::vector<std::string> expected;  // the whole tree under dest afterwards
};

#ifdef _WIN32
// Names that Windows writes through "\\?\" paths but refuses on every ordinary open: devices,
// trailing dots and blanks, the characters its paths reserve (a colon would make a drive or a
// stream). Each is refused before anything of it is made, the entries before it stay, and
// nothing is written beside the folder.
TEST_P(Unzip, NamesWindowsCannotHoldAreRefused) {
  const std::vector<std::string> refused = {
      "top/src/aux.c", "top/src/con.h", "top/src/nul", "top/src/NuL", "top/src/foo.", "top/src/bar ",
      "top/src/AUX.tar.gz", "top/com1", "top/src/lpt9.txt", "top/COM\u00b9", "top/aux /x", "top/conin$",
      "top/prn./x", "top/a<b", "top/a>b", "top/a:b", "top/C:\\x", "top/sub/D:\\deep\\x", "top/a\"b",
      "top/a|b", "top/a?b", "top/a*b", "top/tab\there", "top/nul/", "top/dot./", "top/x/ends in blank /f",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    fs::remove_all(dest);
    writeZip(archive, {file("top/first", "1"), file(name), file("top/last")});
    Status st = unzip(archive, pathText(dest));
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), name + ": a name Windows cannot hold");
    EXPECT_EQ(tree(dest), std::vector<std::string>{"first"});
    EXPECT_EQ(tree(scratch).size(), 3u);  // a.zip, dest, dest/first
  }
  // Names close to those that Windows holds as they are.
  const std::vector<std::string> held = {"top/auxiliary.c", "top/console.h", "top/com10", "top/lpt", "top/nul_",
                                         "top/x.con", "top/.hidden", "top/a.b.c", "top/ lead", "top/\u65e5\u672c.txt",
                                         "top/com\u2074"};
  std::vector<Entry> entries;
  std::vector<std::string> want;
  for (const std::string& name : held) {
    entries.push_back(file(name, name));
    want.push_back(name.substr(4));
  }
  fs::remove_all(dest);
  writeZip(archive, entries);
  Status st = unzip(archive, pathText(dest));
  ASSERT_TRUE(st.has_value()) << st.error().text();
  std::sort(want.begin(), want.end());
  EXPECT_EQ(tree(dest), want);
  for (const std::string& name : held) EXPECT_EQ(slurp(dest / utf8Path(name.substr(4))), name);
}

// Folders here hold one of "Makefile" and "makefile": two entries of one unpack that land on
// the same place fail it, naming both, before the second is written. Folders of two
// spellings are one folder.
TEST_P(Unzip, EntriesThatDifferOnlyInCaseFail) {
  const std::vector<Case> cases = {
      {"TwoFiles", {file("top/src/Makefile", "1"), file("top/src/makefile", "2"), file("top/after")},
       "top/src/makefile: the same file as top/src/Makefile on this system", {"src/", "src/Makefile"}},
      {"UnicodeLetters", {file("top/\u00c4rger.txt"), file("top/\u00e4rger.txt")},
       "top/\u00e4rger.txt: the same file as top/\u00c4rger.txt on this system", {"\u00c4rger.txt"}},
      {"FileThenFolder", {file("top/build"), file("top/BUILD/x")},
       "top/BUILD/x: the same file as top/build on this system", {"build"}},
      {"FolderThenFile", {file("top/Build/x"), file("top/build")},
       "top/build: the same file as top/Build/ on this system", {"Build/", "Build/x"}},
      {"FolderEntryThenFile", {dir("top/out/"), file("top/OUT")},
       "top/OUT: the same file as top/out/ on this system", {"out/"}},
      {"FileThenFolderEntry", {file("top/out"), dir("top/Out/")},
       "top/Out/: the same file as top/out on this system", {"out"}},
      {"FileInAFolderOfAnotherSpelling", {file("top/a/x", "1"), file("top/a/y"), file("top/A/x", "2")},
       "top/A/x: the same file as top/a/x on this system", {"a/", "a/x", "a/y"}},
      {"FolderThenFileAlike", {file("top/d/x"), file("top/d")}, "top/d: the same name as the folder top/d/",
       {"d/", "d/x"}},
      {"FoldersOfTwoSpellingsAreOne", {file("top/Src/a"), file("top/src/b"), dir("top/SRC/")}, "",
       {"Src/", "Src/a", "Src/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest);
    writeZip(archive, c.entries);
    Status st = unzip(archive, pathText(dest));
    EXPECT_EQ(st ? "" : st.error().text(), c.error);
    EXPECT_EQ(tree(dest), c.expected);
  }
  // A file of an earlier unpack is replaced by the new spelling: the port renamed it.
  fs::remove_all(dest);
  writeZip(archive, {file("top/README", "old")});
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  writeZip(archive, {file("top/ReadMe", "new")});
  Status st = unzip(archive, pathText(dest));
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(tree(dest), std::vector<std::string>{"ReadMe"});
  EXPECT_EQ(slurp(dest / "ReadMe"), "new");
}

// The long-path switch of the system, set for one test and put back as it was.
class LongPaths {
 public:
  explicit LongPaths(DWORD on) {
    DWORD size = sizeof old_;
    had_ = RegGetValueW(HKEY_LOCAL_MACHINE, key, L"LongPathsEnabled", RRF_RT_REG_DWORD, nullptr, &old_, &size) ==
           ERROR_SUCCESS;
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"LongPathsEnabled", REG_DWORD, &on, sizeof on), ERROR_SUCCESS);
  }
  ~LongPaths() {
    if (had_) {
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"LongPathsEnabled", REG_DWORD, &old_, sizeof old_);
    } else {
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, L"LongPathsEnabled");
    }
  }
  LongPaths(const LongPaths&) = delete;
  LongPaths& operator=(const LongPaths&) = delete;

 private:
  static constexpr const wchar_t* key = L"SYSTEM\\CurrentControlSet\\Control\\FileSystem";
  DWORD old_ = 0;
  bool had_ = false;
};

// Windows counts a path in UTF-16 units, 259 at most unless long paths are turned on; a
// Japanese folder name takes 3 bytes of UTF-8 a letter and one unit.
TEST_P(Unzip, PathLengthsCountAsWindowsCountsThem) {
  auto units = [](const std::string& s) { return utf8Path(s).native().size(); };
  const std::string jp = "\u65e5\u672c\u8a9e";  // 3 units, 9 bytes
  // A root of 224 units and more than 260 bytes.
  fs::path root = dest;
  while (units(pathText(root)) + 4 <= 224) root /= utf8Path(jp);
  root /= utf8Path(std::string(224 - units(pathText(root)) - 1, 'r'));
  const std::string rootText = pathText(root);
  ASSERT_EQ(units(rootText), 224u);
  ASSERT_GT(rootText.size(), 260u);
  // An entry whose path below the root is `total` units in all.
  auto entryOf = [&](size_t total) { return "top/" + std::string(total - 225, 'e'); };
  {
    LongPaths off(0);
    writeZip(archive, {file(entryOf(259), "fits")});
    Status st = unzip(archive, rootText);
    ASSERT_TRUE(st.has_value()) << st.error().text();
    EXPECT_EQ(slurp(root / entryOf(259).substr(4)), "fits");

    writeZip(archive, {file(entryOf(260), "over")});
    st = unzip(archive, rootText);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), entryOf(260) + ": a path longer than the system allows (259 characters at most): a "
                                  "shorter folder than " + rootText + ", or long paths turned on in Windows, would hold it");
    EXPECT_FALSE(fs::exists(root / entryOf(260).substr(4)));
  }
  LongPaths on(1);
  writeZip(archive, {file("top/" + std::string(200, 'l') + "/" + std::string(200, 'm'), "long")});
  Status st = unzip(archive, rootText);
  ASSERT_TRUE(st.has_value()) << st.error().text();
  EXPECT_EQ(slurp(root / std::string(200, 'l') / std::string(200, 'm')), "long");
  // The C++ library's calls stop at 260 units; the local-device form has no such limit.
  const std::wstring deep = L"\\\\?\\" + (root / std::string(200, 'l')).native();
  EXPECT_TRUE(DeleteFileW((deep + L"\\" + std::wstring(200, L'm')).c_str()));
  EXPECT_TRUE(RemoveDirectoryW(deep.c_str()));
}
#endif

TEST_P(Unzip, EntriesLandBelowTheFolderOrAreRefused) {
  const std::vector<Case> cases = {
      {"TopFolderDroppedWhateverItsName",
       {dir("anything-v1/"), file("anything-v1/a.txt"), dir("anything-v1/sub/"), file("anything-v1/sub/b")},
       "",
       {"a.txt", "sub/", "sub/b"}},
      {"EntryAtTheTopIsSkipped", {file("loose.txt"), file("top/a")}, "", {"a"}},
      {"FolderImpliedByAFileIsMade", {file("top/deep/er/f")}, "", {"deep/", "deep/er/", "deep/er/f"}},
      {"DotDotRefusedAfterEarlierEntriesAndNothingAfter",
       {file("top/a"), file("top/../x"), file("top/b")},
       "top/../x: a path outside the folder",
       {"a"}},
      {"DotDotThroughASubfolderRefused",
       {file("top/sub/../../../etc/x")},
       "top/sub/../../../etc/x: a path outside the folder",
       {}},
      {"DotDotThatStaysInsideIsFine", {file("top/sub/../in")}, "", {"in"}},
      {"FolderEntryResolvingToTheFolderItselfRefused",
       {file("top/a"), dir("top/./"), file("top/b")},
       "top/./: a path outside the folder",
       {"a"}},
      {"ParentOfTheFolderRefused", {dir("top/../")}, "top/../: a path outside the folder", {}},
      {"AbsoluteNameStaysInside", {file("/etc/vesk-abs"), file("top//also")}, "", {"also", "etc/", "etc/vesk-abs"}},
#ifdef _WIN32
      // Windows reads a backslash as a separator, and a share's leading pair as a separator too.
      {"BackslashDotDotRefused", {file("top/..\\..\\x")}, "top/..\\..\\x: a path outside the folder", {}},
      {"BackslashesAreFolders", {file("top/sub\\in")}, "", {"sub/", "sub/in"}},
      {"ShareNameStaysInside", {file("top/\\\\host\\share\\x")}, "", {"host/", "host/share/", "host/share/x"}},
#endif
      {"SymbolicLinkNeitherMadeNorFollowed",
       {link("top/escape", "../../outside"), file("top/escape/through"), link("top/l2", "/etc/passwd"), file("top/after")},
       "",
       {"after", "escape/", "escape/through"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest);
    fs::create_directories(dest);
    writeZip(archive, c.entries);
    Status st = unzip(archive, pathText(dest));
    if (c.error.empty()) {
      EXPECT_TRUE(st.has_value()) << st.error().text();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().text(), c.error);
    }
    EXPECT_EQ(tree(dest), c.expected);
    // Nothing beside the folder: the scratch holds only the archive and dest.
    EXPECT_EQ(tree(scratch).size(), 1 + 1 + c.expected.size());
  }
}

#ifndef _WIN32  // modes: Windows files have none to set
TEST_P(Unzip, ModesFollowTheEntryHostPerEntry) {
  // One archive mixing hosts, as the code host makes them.
  writeZip(archive, {dir("top/"), unixFile("top/tool", 0755), unixFile("top/private", 0600),
                     unixFile("top/group", 0710), file("top/plain"), dir("top/d/"),
                     {"top/unixdir", "", Host::unix, typeDir | 0700}});
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  EXPECT_EQ(permOf(dest / "tool"), 0755u);
  EXPECT_EQ(permOf(dest / "private"), 0644u);
  EXPECT_EQ(permOf(dest / "group"), 0754u);
  EXPECT_EQ(permOf(dest / "plain"), 0644u);
  EXPECT_EQ(permOf(dest / "d"), 0755u);
  EXPECT_TRUE(fs::is_directory(dest / "unixdir"));
  EXPECT_EQ(permOf(dest / "unixdir"), 0755u);
}

TEST_P(Unzip, TwiceOverTheSameFolder) {
  writeZip(archive, {file("top/a", "one"), file("top/gone", "old"), unixFile("top/mode", 0755)});
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  EXPECT_EQ(tree(dest), (std::vector<std::string>{"a", "gone", "mode"}));

  // The next version drops a file and loses an execute bit; an existing file's mode is reset too.
  ::chmod((dest / "a").c_str(), 0600);
  writeZip(archive, {file("top/a", "two"), file("top/mode", "plain now")});
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  EXPECT_EQ(slurp(dest / "a"), "two");
  EXPECT_EQ(permOf(dest / "a"), 0644u);
  EXPECT_EQ(slurp(dest / "gone"), "old");
  EXPECT_EQ(permOf(dest / "mode"), 0644u);
}
#endif

TEST_P(Unzip, IntoTheWorkingFolder) {
  writeZip(archive, {file("top/a"), file("top/../x")});
  const fs::path cwd = fs::current_path();
  fs::create_directories(dest);
  fs::current_path(dest);
  Status st = unzip(archive, ".");
  fs::current_path(cwd);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "top/../x: a path outside the folder");
  EXPECT_EQ(tree(dest), std::vector<std::string>{"a"});
  EXPECT_FALSE(fs::exists(scratch / "x"));
}

// The local time zone for a test's length, read again by the C library on both sides.
struct LocalZone {
  explicit LocalZone(const char* tz) : old(readEnv("TZ")) { set(tz); }
  ~LocalZone() { set(old); }
  static void set(const std::optional<std::string>& tz) {
    writeEnv("TZ", tz);
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
  }
  std::optional<std::string> old;
};

// Each file and folder takes its entry's time: the extended timestamp field wherever the archive
// holds it, else the DOS time read as local time. A folder's time holds though files are made
// in it after its entry.
TEST_P(Unzip, TimesComeFromTheArchive) {
  // Five hours behind UTC and no summer time: a DOS time read as UTC would be five hours off.
  LocalZone zone("EST5");
  const auto dos = dosTime(2021, 6, 15, 10, 20, 30);
  const int64_t dosLocal = 1623752430 + 5 * 3600;  // 2021-06-15 10:20:30 UTC, plus five hours
  const struct {
    const char* name;
    Entry entry;
    int64_t want;
  } cases[] = {
      {"DOS time only", dated(file("top/dos"), dos), dosLocal},
      {"extended field in both headers", dated(file("top/ext"), dos, 1700000000u), 1700000000},
      {"extended field in the local header only", dated(file("top/local"), dos, 1700000000u, ZIP_FL_LOCAL),
       1700000000},
      {"extended field after 2038", dated(file("top/late"), dos, 3000000000u), 3000000000},
      {"folder, extended field", dated(dir("top/sub/"), dos, 1600000000u), 1600000000},
      {"folder, DOS time", dated(dir("top/sub/deeper/"), dos), dosLocal},
  };
  std::vector<Entry> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  entries.push_back(file("top/sub/deeper/made-after-its-folder"));
  writeZip(archive, entries);
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  for (const auto& c : cases) {
    std::string rel = c.entry.name.substr(4);
    if (rel.ends_with('/')) rel.pop_back();
    EXPECT_EQ(modTime(dest / utf8Path(rel)), c.want) << c.name;
  }
}

// A file already there with the entry's bytes is not written again: a build tool sees the time
// it had, and its other names stay. A changed file is written anew with the time of its writing,
// not the archive's older one, so that what was built from the old bytes is made again.
TEST_P(Unzip, FilesAlreadyThereUnchangedAreLeftAlone) {
  const auto dos = dosTime(2020, 1, 1, 12, 0, 0);
  const uint32_t first = 1577880000, built = 1600000000, next = 1590000000;
  writeZip(archive, {dated(file("top/same", "same bytes"), dos, first), dated(file("top/edited", "version 1"), dos, first),
                     dated(file("top/linked", "linked"), dos, first)});
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  for (const char* name : {"same", "edited", "linked"}) EXPECT_EQ(modTime(dest / name), first) << name;

  // What a build does meanwhile: a newer time on one file, another name for another.
  setModTime(dest / "same", built);
  fs::create_hard_link(dest / "linked", scratch / "linked-elsewhere");
  const auto links = fs::hard_link_count(dest / "linked");  // Wine counts one, whatever there is
  ASSERT_TRUE(writeFile(pathText(scratch / "probe"), "").has_value());
  const int64_t before = modTime(scratch / "probe");

  // The next version: one file's bytes change (its size does not), under a time older than the build's.
  writeZip(archive, {dated(file("top/same", "same bytes"), dos, next), dated(file("top/edited", "version 2"), dos, next),
                     dated(file("top/linked", "linked"), dos, next)});
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  EXPECT_EQ(modTime(dest / "same"), built);
  EXPECT_EQ(slurp(dest / "edited"), "version 2");
  EXPECT_GE(modTime(dest / "edited"), before);
  EXPECT_EQ(fs::hard_link_count(dest / "linked"), links);
  EXPECT_EQ(modTime(dest / "linked"), first);
  // Still one file under two names: what is written through one is read through the other.
  ASSERT_TRUE(appendFile(pathText(scratch / "linked-elsewhere"), "!").has_value());
  EXPECT_EQ(slurp(dest / "linked"), "linked!");
}

#ifndef _WIN32  // modes, inodes and FIFOs
// Unchanged bytes under a new permission keep the file and take the permission, unless the file
// has other names, which would change with it: then a new file takes its place. Whatever is not
// a plain file is written over without being opened.
TEST_P(Unzip, UnchangedBytesUnderANewModeOrAFifo) {
  writeZip(archive, {unixFile("top/tool", 0755), unixFile("top/shared", 0755), file("top/same", "data")});
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  fs::create_hard_link(dest / "shared", scratch / "shared-elsewhere");
  auto inode = [](const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto toolInode = inode(dest / "tool"), sameInode = inode(dest / "same");
  ASSERT_EQ(::mkfifo((dest / "pipe").c_str(), 0644), 0);

  writeZip(archive, {file("top/tool", "data"), file("top/shared", "data"), file("top/same", "data"), file("top/pipe", "now a file")});
  ASSERT_TRUE(unzip(archive, pathText(dest)).has_value());
  EXPECT_EQ(permOf(dest / "tool"), 0644u);
  EXPECT_EQ(inode(dest / "tool"), toolInode);
  EXPECT_EQ(inode(dest / "same"), sameInode);
  EXPECT_EQ(permOf(dest / "shared"), 0644u);
  EXPECT_EQ(fs::hard_link_count(dest / "shared"), 1u);
  EXPECT_EQ(permOf(scratch / "shared-elsewhere"), 0755u);
  EXPECT_EQ(slurp(dest / "pipe"), "now a file");
}
#endif

TEST_P(Unzip, TruncatedArchiveWritesNothing) {
  writeZip(archive, {file("top/a", std::string(5000, 'a')), file("top/b")});
  fs::resize_file(utf8Path(archive), fs::file_size(utf8Path(archive)) - 30);
  Status st = unzip(archive, pathText(dest));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), archive + ": Not a zip archive");
  EXPECT_FALSE(fs::exists(dest));
}

TEST_P(Unzip, CorruptedEntryFailsAndStopsTheWalk) {
  const std::string payload = "PAYLOAD-" + std::string(100, 'p');
  Entry bad = file("top/bad", payload);
  bad.store = true;
  writeZip(archive, {file("top/a", "fine"), bad, file("top/c")});
  std::string bytes = slurp(archive);
  size_t at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 20] ^= 0x01;
  ASSERT_TRUE(writeFile(archive, bytes).has_value());

  Status st = unzip(archive, pathText(dest));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "read top/bad: CRC error");
  EXPECT_EQ(slurp(dest / "a"), "fine");
  EXPECT_FALSE(fs::exists(dest / "c"));
}

#ifndef _WIN32  // links, modes and the limits of Linux path lengths
// A setup step may have put links in the build folder; the next unpack replaces them with the
// archive's real folders and files and never writes, truncates or re-modes what they point at.
TEST_P(Unzip, LinksInTheFolderAreReplacedNeverFollowed) {
  const fs::path game = scratch / "game";
  fs::create_directories(game / "data");
  fs::create_directories(game / "bin");
  ASSERT_TRUE(writeFile(pathText(game / "data" / "save.dat"), "the player's save", 0600).has_value());
  ASSERT_TRUE(writeFile(pathText(game / "exe"), "the game itself", 0600).has_value());
  ASSERT_TRUE(writeFile(pathText(game / "shared"), "hard-linked", 0640).has_value());
  ::chmod((game / "data" / "save.dat").c_str(), 0600);
  ::chmod((game / "exe").c_str(), 0600);
  ::chmod((game / "shared").c_str(), 0640);

  fs::create_directories(dest / "sub");
  fs::create_directory_symlink("../game/data", dest / "data");       // a folder's place, relative
  fs::create_symlink(game / "exe", dest / "run");                     // a file's place
  fs::create_directory_symlink(game, dest / "sub" / "inner");         // one level further down
  fs::create_symlink(game / "not-yet", dest / "fresh");               // dangling, a file's place
  fs::create_directory_symlink(game / "bin", dest / "tool");          // a folder where a file goes
  fs::create_hard_link(game / "shared", dest / "shared");             // the same file as the game's

  auto snapshot = [&] {
    std::vector<std::string> out;
    for (const std::string& e : tree(game))
      out.push_back(e + " " + std::to_string(permOf(game / e)) + " " +
                    (e.ends_with('/') ? "" : slurp(game / e)));
    return out;
  };
  const std::vector<std::string> before = snapshot();

  writeZip(archive, {dir("top/"), dir("top/data/"), file("top/data/save.dat", "from the archive"),
                     file("top/data/extra", "new"), unixFile("top/run", 0755),
                     file("top/sub/inner/new.txt", "implied folder"), file("top/fresh", "fresh"),
                     file("top/shared", "ours"), file("top/tool", "file now")});
  Status st = unzip(archive, pathText(dest));
  EXPECT_TRUE(st.has_value()) << st.error().text();

  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(fs::exists(game / "not-yet"));
  EXPECT_EQ(tree(dest), (std::vector<std::string>{"data/", "data/extra", "data/save.dat", "fresh", "run",
                                                  "shared", "sub/", "sub/inner/", "sub/inner/new.txt", "tool"}));
  for (const char* p : {"data", "run", "sub/inner", "fresh", "tool"})
    EXPECT_FALSE(fs::is_symlink(dest / p)) << p;
  EXPECT_EQ(slurp(dest / "data" / "save.dat"), "from the archive");
  EXPECT_EQ(slurp(dest / "run"), "data");
  EXPECT_EQ(permOf(dest / "run"), 0755u);
  EXPECT_EQ(slurp(dest / "sub" / "inner" / "new.txt"), "implied folder");
  EXPECT_EQ(slurp(dest / "shared"), "ours");
}

// Links above the folder are the caller's choice (a build root under a linked home) and are
// followed as ever.
TEST_P(Unzip, TheFolderItselfMayBeReachedThroughALink) {
  fs::create_directories(scratch / "real-home");
  fs::create_directory_symlink(scratch / "real-home", scratch / "home");
  fs::create_directories(scratch / "real-dest");
  fs::create_directory_symlink(scratch / "real-dest", scratch / "linked-dest");
  writeZip(archive, {file("top/sub/a", "one")});

  ASSERT_TRUE(unzip(archive, pathText(scratch / "home" / "build" / "dest")).has_value());
  EXPECT_EQ(slurp(scratch / "real-home" / "build" / "dest" / "sub" / "a"), "one");
  ASSERT_TRUE(unzip(archive, pathText(scratch / "linked-dest")).has_value());
  EXPECT_EQ(slurp(scratch / "real-dest" / "sub" / "a"), "one");
}

// Names the system cannot hold are refused up front, however deep, without a folder made for
// them; the longest path it can hold still unpacks.
TEST_P(Unzip, PathsLongerThanTheSystemAllowsAreRefused) {
  const std::string tooLong = ": a path longer than the system allows";
  // The entry's name whose joined path below dest is exactly `length` bytes, in levels of 7.
  auto nameOfLength = [&](size_t length) {
    std::string rel;
    const size_t want = length - pathText(dest).size() - 1;
    while (rel.size() + 8 < want) rel += "abcdefg/";
    rel += std::string(want - rel.size(), 'f');
    return "top/" + rel;
  };
  std::string deep = "top/";
  for (int i = 0; i < 32000; ++i) deep += "a/";
  deep += "f";
  struct Long {
    const char* what;
    std::string name;
    bool fits;
  };
  const std::vector<Long> cases = {
      {"ThirtyTwoThousandLevels", deep, false},
      {"OneLevelOverTheNameLimit", "top/" + std::string(NAME_MAX + 1, 'n'), false},
      {"OneLevelAtTheNameLimit", "top/" + std::string(NAME_MAX, 'n'), true},
      {"WholePathAtThePathLimit", nameOfLength(PATH_MAX), false},
      {"WholePathJustUnderThePathLimit", nameOfLength(PATH_MAX - 1), true},
      {"FolderEntryOverTheLimit", nameOfLength(PATH_MAX) + "/", false},
  };
  for (const Long& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest);
    fs::create_directories(dest);
    writeZip(archive, {file("top/first", "1"), file(c.name, "deep"), file("top/last")});
    Status st = unzip(archive, pathText(dest));
    if (c.fits) {
      ASSERT_TRUE(st.has_value()) << st.error().text();
      EXPECT_EQ(slurp(dest / c.name.substr(4)), "deep");
      EXPECT_TRUE(fs::exists(dest / "last"));
      continue;
    }
    ASSERT_FALSE(st.has_value());
    const std::string& text = st.error().text();
    EXPECT_TRUE(text.ends_with(tooLong)) << text;
    EXPECT_TRUE(text.starts_with(c.name.substr(0, 40))) << text;
    EXPECT_LT(text.size(), 300u) << "a name of any length is shortened in the message";
    EXPECT_EQ(tree(dest), std::vector<std::string>{"first"});
  }
}

#endif

// Sets the uncompressed size both headers of `name` declare; returns the size they held.
uint32_t declareSize(std::string& zip, const std::string& name, uint32_t size) {
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | uint8_t(zip[at + size_t(k)]);
    return v;
  };
  uint32_t old = 0;
  int patched = 0;
  // (signature, offset of the uncompressed size, of the name's length, of the name)
  for (auto [sig, sizeAt, lenAt, nameAt] : {std::tuple<std::string_view, size_t, size_t, size_t>{"PK\3\4", 22, 26, 30},
                                            {"PK\1\2", 24, 28, 46}}) {
    for (size_t at = zip.find(sig); at != std::string::npos; at = zip.find(sig, at + 1)) {
      if (zip.compare(at + nameAt, le(at + lenAt, 2), name) != 0) continue;
      old = le(at + sizeAt, 4);
      for (int k = 0; k < 4; ++k) zip[at + sizeAt + size_t(k)] = char(size >> (8 * k));
      ++patched;
    }
  }
  EXPECT_EQ(patched, 2) << "one local and one central header for " << name;
  return old;
}

// An entry whose data is longer or shorter than its declared size, with a matching CRC, is a
// damaged archive: refused like a CRC error, the file not left behind, the walk stopped.
TEST_P(Unzip, DataMustHaveTheDeclaredSize) {
  const std::string big(10 << 20, 'z');
  struct Lie {
    const char* what;
    uint32_t declared;
    bool store;
  };
  for (const Lie& c : {Lie{"InflatesPastItsSize", 100, false}, Lie{"StoredPastItsSize", 100, true},
                       Lie{"EndsBeforeItsSize", 20 << 20, false}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest);
    Entry lying = file("top/big", big);
    lying.store = c.store;
    writeZip(archive, {file("top/a", "fine"), lying, file("top/c")});
    std::string bytes = slurp(archive);
    ASSERT_EQ(declareSize(bytes, "top/big", c.declared), big.size());
    ASSERT_TRUE(writeFile(archive, bytes).has_value());

    Status st = unzip(archive, pathText(dest));
    EXPECT_EQ(st ? "success" : st.error().text(), fmt::format("read top/big: size differs from the declared {} bytes", c.declared));
    EXPECT_EQ(tree(dest), std::vector<std::string>{"a"});
  }
}

TEST_P(Unzip, NotAZipFile) {
  ASSERT_TRUE(writeFile(archive, "<html>rate limited</html>").has_value());
  Status st = unzip(archive, pathText(dest));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), archive + ": Not a zip archive");
}

// Two files fail, the later one first: the second thread finds the small one's damage while the
// large one is still being inflated. The error is the first in archive order, as one thread gives
// it, and nothing of the entries after it stays.
TEST_P(Unzip, FirstFailureInArchiveOrderIsReported) {
  auto damaged = [](std::string name, std::string payload) {
    Entry e = file(std::move(name), std::move(payload));
    e.store = true;
    return e;
  };
  // Stored, so that the damage is found only at the large file's end.
  std::string big = "BIG-" + std::string(24 << 20, 'b');
  std::vector<Entry> entries = {file("top/a", "fine"), damaged("top/big", big), damaged("top/small", "SMALL-" + std::string(100, 's'))};
  for (int k = 0; k < 40; ++k) entries.push_back(file("top/later/" + std::to_string(k), "later"));
  writeZip(archive, entries);
  std::string bytes = slurp(archive);
  for (const char* mark : {"BIG-", "SMALL-"}) {
    size_t at = bytes.find(mark);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 20] ^= 0x01;
  }
  size_t at = bytes.rfind("bbbb");  // near the large file's end too: its CRC fails only there
  bytes[at] ^= 0x01;
  ASSERT_TRUE(writeFile(archive, bytes).has_value());

  Status st = unzip(archive, pathText(dest));
  EXPECT_EQ(st ? "success" : st.error().text(), "read top/big: CRC error");
  // Folders the walk made ahead of the failure may stay; no file after it does.
  std::vector<std::string> files;
  for (const std::string& e : tree(dest))
    if (!e.ends_with('/')) files.push_back(e);
  EXPECT_EQ(files, std::vector<std::string>{"a"});
}

#ifdef _WIN32
// The developer tool takes its paths as the program does, whatever the ANSI code page holds.
TEST(UnzipTool, TakesPathsOutsideTheCodePage) {
  const fs::path scratch = utf8Path(makeTempDir("vesk-unzip-tool \u00e9\u65e5"));
  const std::string archive = pathText(scratch / utf8Path("J\u00fcrgen \u65e5\u672c.zip"));
  const fs::path dest = scratch / utf8Path("\u0416 \u65e5\u672c");
  writeZip(archive, {file("top/\u00e4.txt", "umlaut")});
  auto r = term::Command(testEnv("VESK_TOOLS") + "\\vesk-unzip.exe", {"--threads", "2", archive, pathText(dest)}).Run();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(slurp(dest / utf8Path("\u00e4.txt")), "umlaut");
  fs::remove_all(scratch);
}
#endif

INSTANTIATE_TEST_SUITE_P(Threads, Unzip, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) { return std::string(p.param == 1 ? "One" : "Two"); });

}  // namespace
