// Game detection: the requirement text, the folder test, the pattern walk, the vdf reader and
// the search through Wine registry values and Steam libraries, over scratch folder trees.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/path.h"
#include "locate/locate.h"
#include "locate/pattern.h"
#include "locate/vdf.h"
#include "wine_prefix.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

namespace {

manifest withFiles(strings files, std::string steam = "", strings registry = {}) {
  manifest m;
  m.Game.Files = std::move(files);
  m.Game.Steam = std::move(steam);
  m.Game.Registry = std::move(registry);
  return m;
}

TEST(FilesText, JoinsAlternativesAndEntries) {
  struct Case { strings files; const char* want; } cases[] = {
      {{"A.exe|a.EXE|b.pak", "data/x.dat"}, "A.exe or b.pak and data/x.dat"},
      {{"X.exe|x.exe", "y.dat"}, "X.exe and y.dat"},
      {{"a.exe", "A.EXE"}, "a.exe and A.EXE"},              // de-duplicated within an entry only
      {{"Ärger.exe|ärger.EXE"}, "Ärger.exe"},               // Unicode lower case
      {{"bin\\*.exe|bin/*.exe"}, "bin\\*.exe or bin/*.exe"},  // shown as written
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(filesText(withFiles(c.files)), c.want) << c.want;
}

TEST(LevelPattern, ShellRules) {
  struct Case { const char* level; const char* name; bool want; } cases[] = {
      {"*.exe", "game.exe", true},   {"*.exe", "game.exe.bak", false}, {"*", "", true},
      {"**.pak", "x.pak", true},     {"*a*b*c", "xaybzc", true},       {"*a*b*c", "xaybzcd", false},
      {"a*a*a*b", "aaaaaaaaaaaa", false},
      {"g?me", "game", true},        {"g?me", "gme", false},            {"?", "é", true},
      {"??", "é", false},            {"[gh]ame", "hame", true},         {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},       {"[^a-c]x", "dx", true},           {"[^a-c]x", "ax", false},
      {"[a^]", "^", true},           {"[é-ë]x", "êx", true},            {"[[]", "[", true},
      {"a]b", "a]b", true},          {"a-b", "a-b", true},
      // Malformed levels match nothing, not even their own text.
      {"[", "[", false},             {"[a-", "a-", false},              {"x[ab", "xa", false},
      {"[]a]", "]", false},          {"[]", "", false},                 {"[^]", "a", false},
      {"[a-]", "a", false},          {"[-a]", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matchLevel(c.level, c.name), c.want) << c.level << " ~ " << c.name;
}

TEST(VdfLibraries, EveryQuotedPathKey) {
  struct Case { const char* text; strings want; } cases[] = {
      {"\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\Games\\\\Lib\"\n\t\t\"label\"\t\t\"\"\n"
       "\t\t\"apps\" { \"1\" \"2\" }\n\t}\n\t\"1\" { \"path\" \"/mnt/games\" }\n}\n",
       {"D:\\Games\\Lib", "/mnt/games"}},
      {"\"path\" \"a\\\\\\b\"", {"a\\\\b"}},       // only pairs are undone, left to right
      {"\"path\"\n\"x\"", {"x"}},                   // any white space between
      {"\"path\"\"x\" \"path\" \"\" \"PATH\" \"y\"", {}},
      {"\"path\" \"path\" \"x\"", {"path"}},        // matches do not overlap
      {"\"path\" \"caf\xe9\"", {"caf\xe9"}},        // a byte that is not UTF-8 stays in the path
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(vdfLibraries(c.text), c.want) << c.text;
}

// A scratch home for each test, with a Wine prefix where the program reads one (not on Windows,
// where Wine itself makes no links).
class Scratch : public ::testing::Test {
 protected:
#ifdef _WIN32
  scratchHome wine;
  const std::string root = wine.dir.path(), home = wine.dir / "home";
#else
  winePrefixHome wine;
  const std::string &root = wine.root, &home = wine.home, &prefix = wine.prefix;
#endif

  void file(const std::string& path, const std::string& text = "x") {
    fs::create_directories(utf8Path(path).parent_path());
    std::ofstream(utf8Path(path), std::ios::binary) << text;
  }
  std::string at(const std::string& rel) const { return root + "/" + rel; }
};

using Glob = Scratch;

TEST_F(Glob, WalksLevelsDepthFirst) {
  file(at("g/Game.EXE"));
  file(at("g/data/x.dat"));
  file(at("g/data/y.DAT"));
  file(at("g/BIN/Game.EXE"));
  file(at("g/bin2/a.exe"));
  file(at("g/Ünï.DAT"));
  fs::create_directories(at("g/folder.exe"));
  const std::string g = at("g");
  struct Case { const char* pattern; strings want; } cases[] = {
      {"*.exe", {"Game.EXE"}},                      // lower-cased names; the folder never matches
      {"Game.EXE", {"Game.EXE"}},
#ifdef _WIN32  // a literal level goes to the file system as is, which ignores case here
      {"game.exe", {"game.exe"}},
      {"bin/*.exe", {"bin/Game.EXE"}},
#else
      {"game.exe", {}},                             // a literal level goes to the file system as is
      {"bin/*.exe", {}},
#endif
      {"b*/*.exe", {"BIN/Game.EXE", "bin2/a.exe"}},  // listings in byte order
      {"*/*", {"BIN/Game.EXE", "bin2/a.exe", "data/x.dat", "data/y.DAT"}},
      {"[bd]*/[xa]*", {"bin2/a.exe", "data/x.dat"}},
      {"data\\*.dat", {"data/x.dat", "data/y.DAT"}},
      {"ü*.dat", {"Ünï.DAT"}},
      {"data//x.dat", {"data/x.dat"}},              // an empty level is the folder itself
      {"/data/x.dat", {"data/x.dat"}},
      {"data/./../data/x.dat", {"data/x.dat"}},     // joins clean the path
      {"data/", {}},                                // ends in a separator: names a folder
      {"data", {}},
      {"folder.exe", {}},
      {"", {}},
      {"data/[x.dat", {}},                          // unclosed bracket
      {"missing/*", {}},
  };
  for (const auto& c : cases) {
    strings want;
    for (const auto& w : c.want) want.push_back(joinPath(g, w));  // in the system's own form
    EXPECT_EQ(glob(g, c.pattern), want) << c.pattern;
  }
}

TEST_F(Glob, IsGameNeedsEveryEntry) {
  file(at("g/data.pak"));
  file(at("g/data/x.dat"));
  const std::string g = at("g");
  struct Case { strings files; std::string folder; bool want; } cases[] = {
      {{"Game.exe|data.pak"}, g, true},
      {{"Game.exe|data.pak", "data/*.dat"}, g, true},
      {{"Game.exe|data.pak", "data/*.bin"}, g, false},
      {{"data.pak"}, g + "/", true},
      {{}, at("nowhere"), true},                     // no requirements: any non-empty text
      {{}, "", false},
      {{"data.pak"}, "", false},
      {{""}, g, false},                              // names the folder itself
      {{"data/"}, g, false},
      {{"data"}, g, false},
      {{"data.pak|"}, g, true},
  };
  for (const auto& c : cases) EXPECT_EQ(isGame(withFiles(c.files), c.folder), c.want) << filesText(withFiles(c.files));
}

using FindGame = Scratch;

#ifdef _WIN32
// A value of the real registry names the folder; a value that is missing or names a folder
// without the game is passed over.
TEST_F(FindGame, RegistryValuesOfTheSystem) {
  const std::string installed = root + "/Games/The Game";
  file(installed + "/Game.exe");
  fs::create_directories(root + "/Empty");
  const std::wstring key = L"Software\\VeskTest\\Game";
  auto set = [&](const wchar_t* name, const std::string& value, DWORD type = REG_SZ) {
    const std::wstring v = widen(value);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, type, v.c_str(), DWORD((v.size() + 1) * 2)),
              ERROR_SUCCESS);
  };
  set(L"Dir", installed);
  set(L"Empty", root + "/Empty");
  // An installer's expandable path, as "%ProgramFiles%\\The Game" is written.
  writeEnv("VESK_GAMES_ROOT", root + "/Games");
  set(L"Expand", "%VESK_GAMES_ROOT%\\The Game", REG_EXPAND_SZ);
  const auto expanded = findGame(withFiles({"Game.exe"}, "", {"HKCU\\Software\\VeskTest\\Game\\Expand"}));
  writeEnv("VESK_GAMES_ROOT", std::nullopt);
  EXPECT_EQ(expanded, (std::pair<std::string, std::string>{cleanPath(installed), "Found on this computer"}));
  const strings reg = {"HKCU\\Software\\VeskTest\\Game\\Missing", "HKCU\\Software\\VeskTest\\Game\\Empty",
                       "HKCU\\Software\\VeskTest\\Game\\Dir"};
  const auto found = findGame(withFiles({"Game.exe"}, "", reg));
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VeskTest");
  EXPECT_EQ(found.second, "Found on this computer");
  EXPECT_EQ(found.first, cleanPath(installed));
  EXPECT_EQ(findGame(withFiles({"Game.exe"}, "", {reg[1]})), (std::pair<std::string, std::string>{}));
}
#else  // Steam's folders and the Wine prefix of Linux

TEST_F(FindGame, NativeAndFlatpakSteamRoots) {
  const manifest m = withFiles({"Game.exe"}, "The Game");
  EXPECT_EQ(findGame(m), (std::pair<std::string, std::string>{}));
  const std::string flatpak = home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/common/The Game";
  file(flatpak + "/Game.exe");
  EXPECT_EQ(findGame(m), (std::pair<std::string, std::string>{flatpak, "Found in your Steam library"}));
  // The native root comes first.
  const std::string native = home + "/.local/share/Steam/steamapps/common/The Game";
  file(native + "/Game.exe");
  EXPECT_EQ(findGame(m), (std::pair<std::string, std::string>{native, "Found in your Steam library"}));
  // Without a Steam folder name the libraries are not searched at all.
  EXPECT_EQ(findGame(withFiles({"Game.exe"})), (std::pair<std::string, std::string>{}));
}

TEST_F(FindGame, LibrariesListedInLibraryFolders) {
  const manifest m = withFiles({"Game.exe"}, "The Game");
  file(home + "/.local/share/Steam/steamapps/libraryfolders.vdf",
       "\"libraryfolders\"\n{\n\t\"0\" { \"path\" \"" + home + "/.local/share/Steam\" }\n"
       "\t\"1\" { \"path\" \"" + root + "/lib2\" }\n}\n");
  file(root + "/lib2/steamapps/common/The Game/Game.exe");
  EXPECT_EQ(findGame(m).first, root + "/lib2/steamapps/common/The Game");
}

TEST_F(FindGame, WineSteamWithDriveLetterLibraries) {
  // Steam under Wine stores its own folder lower-cased with slashes, and its libraries with
  // drive letters and doubled backslashes.
  file(prefix + "/user.reg",
       "WINE REGISTRY Version 2\n\n[Software\\\\Valve\\\\Steam] 1700000000\n"
       "\"SteamPath\"=\"c:/program files (x86)/steam\"\n");
  const std::string steam = prefix + "/drive_c/Program Files (x86)/Steam";
  file(steam + "/steamapps/libraryfolders.vdf",
       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t}\n"
       "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n}\n");
  fs::create_directories(root + "/disk2/SteamLibrary");
  fs::create_directories(home + "/.local/share/Steam");
  fs::create_directories(home + "/.steam");
  fs::create_directory_symlink(home + "/.local/share/Steam", home + "/.steam/steam");
  EXPECT_EQ(steamLibraries(), (strings{steam, steam, root + "/disk2/SteamLibrary",
                                       home + "/.steam/steam", home + "/.local/share/Steam"}));

  const manifest m = withFiles({"Game.exe"}, "The Game");
  file(root + "/disk2/SteamLibrary/steamapps/common/The Game/Game.exe");
  EXPECT_EQ(findGame(m), (std::pair<std::string, std::string>{root + "/disk2/SteamLibrary/steamapps/common/The Game",
                                                              "Found in your Steam library"}));
}

TEST_F(FindGame, RegistryValuesComeFirstAndMissesFallThrough) {
  file(prefix + "/system.reg",
       "WINE REGISTRY Version 2\n\n[Software\\\\Maker\\\\Game] 1700000000\n"
       "\"Empty\"=\"C:\\\\Empty\"\n\"Dir\"=\"C:\\\\Games\\\\The Game\\\\\"\n\"Num\"=dword:00000001\n");
  fs::create_directories(prefix + "/drive_c/Empty");
  const std::string installed = prefix + "/drive_c/Games/The Game";
  file(installed + "/Game.exe");
  const std::string lib = home + "/.local/share/Steam/steamapps/common/The Game";
  file(lib + "/Game.exe");
  const strings reg = {"HKLM\\Software\\Maker\\Game\\Num", "HKLM\\Software\\Maker\\Game\\Empty",
                       "HKLM\\Software\\Maker\\Game\\Dir"};
  EXPECT_EQ(findGame(withFiles({"Game.exe"}, "The Game", reg)),
            (std::pair<std::string, std::string>{installed, "Found on this computer"}));
  // A value whose folder lacks the game, then Steam.
  EXPECT_EQ(findGame(withFiles({"Game.exe"}, "The Game", {reg[1]})),
            (std::pair<std::string, std::string>{lib, "Found in your Steam library"}));
}

#endif

}  // namespace
