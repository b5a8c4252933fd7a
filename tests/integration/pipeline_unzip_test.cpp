// Unpacking real zip archives built here with libzip: the top folder dropped, hostile names
// refused before anything of theirs is written, links skipped, modes, damaged archives.
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs.h"
#include "pipeline/fetch.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

enum class Host { dos, unix };

struct Entry {
  std::string name;
  std::string data;
  Host host = Host::dos;
  unsigned mode = 0;  // Unix mode with its type bits, for Host::unix
  bool store = false; // no compression, so a test can find and damage the bytes
};

Entry file(std::string name, std::string data = "x") { return {std::move(name), std::move(data)}; }
Entry dir(std::string name) { return {std::move(name), "", Host::dos, 0}; }
Entry unixFile(std::string name, unsigned perm) { return {std::move(name), "data", Host::unix, S_IFREG | perm}; }
Entry link(std::string name, std::string target) { return {std::move(name), std::move(target), Host::unix, S_IFLNK | 0777}; }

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
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

unsigned permOf(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Everything below root, relative, sorted, folders marked with a trailing "/".
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(e.path().lexically_relative(root).string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

class Unzip : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = makeTempDir("vesk-unzip-test");
    dest = scratch / "dest";
    archive = (scratch / "a.zip").string();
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

TEST_F(Unzip, EntriesLandBelowTheFolderOrAreRefused) {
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
    Status st = unzip(archive, dest.string());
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

TEST_F(Unzip, ModesFollowTheEntryHostPerEntry) {
  // One archive mixing hosts, as the code host makes them.
  writeZip(archive, {dir("top/"), unixFile("top/tool", 0755), unixFile("top/private", 0600),
                     unixFile("top/group", 0710), file("top/plain"), dir("top/d/"),
                     {"top/unixdir", "", Host::unix, S_IFDIR | 0700}});
  ASSERT_TRUE(unzip(archive, dest.string()).has_value());
  EXPECT_EQ(permOf(dest / "tool"), 0755u);
  EXPECT_EQ(permOf(dest / "private"), 0644u);
  EXPECT_EQ(permOf(dest / "group"), 0754u);
  EXPECT_EQ(permOf(dest / "plain"), 0644u);
  EXPECT_EQ(permOf(dest / "d"), 0755u);
  EXPECT_TRUE(fs::is_directory(dest / "unixdir"));
  EXPECT_EQ(permOf(dest / "unixdir"), 0755u);
}

TEST_F(Unzip, TwiceOverTheSameFolder) {
  writeZip(archive, {file("top/a", "one"), file("top/gone", "old"), unixFile("top/mode", 0755)});
  ASSERT_TRUE(unzip(archive, dest.string()).has_value());
  ASSERT_TRUE(unzip(archive, dest.string()).has_value());
  EXPECT_EQ(tree(dest), (std::vector<std::string>{"a", "gone", "mode"}));

  // The next version drops a file and loses an execute bit; an existing file's mode is reset too.
  ::chmod((dest / "a").c_str(), 0600);
  writeZip(archive, {file("top/a", "two"), file("top/mode", "plain now")});
  ASSERT_TRUE(unzip(archive, dest.string()).has_value());
  EXPECT_EQ(slurp(dest / "a"), "two");
  EXPECT_EQ(permOf(dest / "a"), 0644u);
  EXPECT_EQ(slurp(dest / "gone"), "old");
  EXPECT_EQ(permOf(dest / "mode"), 0644u);
}

TEST_F(Unzip, IntoTheWorkingFolder) {
  writeZip(archive, {file("top/a"), file("top/../x")});
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  fs::create_directories(dest);
  ASSERT_EQ(::chdir(dest.c_str()), 0);
  Status st = unzip(archive, ".");
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "top/../x: a path outside the folder");
  EXPECT_EQ(tree(dest), std::vector<std::string>{"a"});
  EXPECT_FALSE(fs::exists(scratch / "x"));
}

TEST_F(Unzip, TruncatedArchiveWritesNothing) {
  writeZip(archive, {file("top/a", std::string(5000, 'a')), file("top/b")});
  fs::resize_file(archive, fs::file_size(archive) - 30);
  Status st = unzip(archive, dest.string());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), archive + ": Not a zip archive");
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Unzip, CorruptedEntryFailsAndStopsTheWalk) {
  const std::string payload = "PAYLOAD-" + std::string(100, 'p');
  Entry bad = file("top/bad", payload);
  bad.store = true;
  writeZip(archive, {file("top/a", "fine"), bad, file("top/c")});
  std::string bytes = slurp(archive);
  size_t at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 20] ^= 0x01;
  ASSERT_TRUE(writeFile(archive, bytes).has_value());

  Status st = unzip(archive, dest.string());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "read top/bad: CRC error");
  EXPECT_EQ(slurp(dest / "a"), "fine");
  EXPECT_FALSE(fs::exists(dest / "c"));
}

TEST_F(Unzip, NotAZipFile) {
  ASSERT_TRUE(writeFile(archive, "<html>rate limited</html>").has_value());
  Status st = unzip(archive, dest.string());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), archive + ": Not a zip archive");
}

}  // namespace
