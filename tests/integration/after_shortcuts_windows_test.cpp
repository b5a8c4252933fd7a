// Shortcuts on Windows, read back through the shell's own link interface: where they land (the
// desktop and the Start menu of a profile outside the ANSI code page), what they point at, and
// what a failure says.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "after/after.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

std::wstring known(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &p)));
  std::wstring out = p ? p : L"";
  CoTaskMemFree(p);
  return out;
}

struct Link {
  std::wstring target, args, dir, icon;
};

// The link at path as the shell reads it. The target comes from its item list, which Explorer
// follows: Wine 8 keeps the link's path text only in the ANSI code page.
Link readLink(const fs::path& path) {
  Link l;
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&link))));
  if (!link) return l;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
    wchar_t buf[MAX_PATH * 4] = {};
    int index = -1;
    PIDLIST_ABSOLUTE id = nullptr;
    if (SUCCEEDED(link->GetIDList(&id)) && id && SHGetPathFromIDListW(id, buf)) l.target = buf;
    CoTaskMemFree(id);
    buf[0] = 0;
    if (SUCCEEDED(link->GetArguments(buf, int(std::size(buf))))) l.args = buf;
    buf[0] = 0;
    if (SUCCEEDED(link->GetWorkingDirectory(buf, int(std::size(buf))))) l.dir = buf;
    buf[0] = 0;
    if (SUCCEEDED(link->GetIconLocation(buf, int(std::size(buf)), &index))) l.icon = buf;
  } else {
    ADD_FAILURE() << "cannot load " << pathText(path);
  }
  if (file) file->Release();
  link->Release();
  return l;
}

class Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    scratch = utf8Path(makeTempDir("vesk-links"));
    // Names of this run only: the desktop and the Start menu are the profile's own.
    tag = fs::path(scratch).filename().wstring();
    build = scratch / utf8Path("Bau J\u00fcrgen \u65e5\u672c & (x)");
    fs::create_directories(build);
    desktop = known(FOLDERID_Desktop);
    menu = known(FOLDERID_Programs);
  }
  void TearDown() override {
    std::error_code ec;
    for (const fs::path& p : made) fs::remove_all(p, ec);
    fs::remove_all(scratch, ec);
    CoUninitialize();
  }

  // A launch script in the build folder; its links are removed afterwards.
  std::string script(const std::wstring& stem, const std::wstring& ext) {
    const fs::path p = build / (stem + L" " + tag + ext);
    std::ofstream(p) << "@echo off\r\n";
    made.push_back(desktop / (stem + L" " + tag + L".lnk"));
    made.push_back(menu / (stem + L" " + tag + L".lnk"));
    return pathText(p);
  }

  fs::path scratch, build, desktop, menu;
  std::wstring tag;
  std::vector<fs::path> made;
};

TEST_F(Shortcuts, OnTheDesktopAndInTheStartMenuPointingAtTheScripts) {
  ASSERT_NE(pathText(desktop).find("J\u00fcrgen \u65e5\u672c"), std::string::npos) << pathText(desktop);
  const std::string play = script(L"Play \u65e5\u672c (vesk)", L".cmd");
  const std::string other = script(L"Zw\u00f6lf", L".bat");
  // Two scripts of one name: one link, to the later one.
  const std::string twinBat = script(L"twin", L".bat");
  const std::string twinCmd = script(L"twin", L".cmd");
  for (int round = 0; round < 2; ++round) {  // the second over the links of the first
    SCOPED_TRACE(round);
    const Status made = makeShortcuts("vesk", {play, other, twinBat, twinCmd});
    ASSERT_TRUE(made.has_value()) << made.error().text();
    for (const fs::path& dir : {desktop, menu}) {
      for (const auto& [stem, target] : {std::pair{L"Play \u65e5\u672c (vesk)", play}, {L"Zw\u00f6lf", other},
                                         {L"twin", twinCmd}}) {
        const fs::path at = dir / (std::wstring(stem) + L" " + tag + L".lnk");
        ASSERT_TRUE(fs::exists(at)) << pathText(at);
        const Link l = readLink(at);
        EXPECT_EQ(l.target, utf8Path(target).wstring());
        EXPECT_EQ(l.args, L"");
        EXPECT_EQ(l.dir, build.wstring());
        EXPECT_TRUE(l.icon.ends_with(L".exe")) << pathText(l.icon);
      }
      for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().wstring().ends_with(L".new")) << pathText(e.path());
    }
  }
}

TEST_F(Shortcuts, AFailureSaysWhichLinkAndWhy) {
  const std::string play = script(L"Play", L".cmd");
  // A folder where the desktop link would go: the link cannot replace it.
  const fs::path blocked = desktop / (L"Play " + tag + L".lnk");
  fs::create_directories(blocked / L"inside");
  auto r = makeShortcuts("vesk", {play});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with(pathText(blocked) + ": ")) << r.error().text();
  EXPECT_GT(r.error().text().size(), pathText(blocked).size() + 2);
  EXPECT_TRUE(fs::exists(blocked / L"inside"));
  EXPECT_FALSE(fs::exists(desktop / (L"Play " + tag + L".lnk.new")));
}

}  // namespace
