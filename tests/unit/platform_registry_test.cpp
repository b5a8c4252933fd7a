// The Wine-prefix registry: reading values out of system.reg and user.reg, and mapping drive
// paths through dosdevices/. Every test runs in its own scratch prefix and home.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "wine_prefix.h"

namespace fs = std::filesystem;

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(prefix + "/drive_c/Program Files (x86)/Steam"); }

  static void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  winePrefixHome wine;
  const std::string &root = wine.root, &home = wine.home, &prefix = wine.prefix;
};

// Written the way Wine writes them: doubled backslashes, \x escapes for anything above 127,
// timestamps after section names, hex data wrapped over lines.
const char* userReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Valve\\Steam] 1700000000
#time=1da1b2c3d4e5f60
@="the default"
"SteamPath"="c:/program files (x86)/steam"
"Language"="english"
"Expand"=str(2):"%SystemRoot%\\system32"
"Multi"=str(7):"a\0b\0"
"Num"=dword:00000001
"Bin"=hex:01,02,03
"Wrapped"=hex(2):57,00,72,00,61,00,70,00,70,00,65,00,64,00,20,00,74,00,65,00,78,00,\
  74,00,00,00
"Quoted"="say \"hi\"\n\\ end"
"Nul"="abc\0def"
"Name with \"quotes\""="quoted name"

[Software\\Valve\\Steam\\Apps] 1700000000
"Language"="not this one"

[Software\\D\x00fcsseldorf] 1700000000
"Stadt"="K\x00f6ln \x4e2d"
)";

const char* systemReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

[Software\\Wow6432Node\\Valve\\Steam] 1700000000
"InstallPath"="C:\\Program Files (x86)\\Steam"

[Software\\Maker\\Game] 1700000000
"Dir"="D:\\Games\\Game"
"Plain"="/opt/game"
)";

TEST_F(Registry, ValuesOfWineRegistryFiles) {
  write(prefix + "/user.reg", userReg);
  write(prefix + "/system.reg", systemReg);
  const std::string steam = prefix + "/drive_c/Program Files (x86)/Steam";
  struct Case { const char* path; std::string want; } cases[] = {
      {"HKCU\\Software\\Valve\\Steam\\Language", "english"},
      {"HKCU\\software\\VALVE\\steam\\language", "english"},          // keys and names ignore case
      {"HKCU\\Software\\Valve\\Steam\\Apps\\Language", "not this one"},
      {"HKCU\\Software\\Valve\\Steam\\", "the default"},             // empty name: the @ value
      {"HKCU\\Software\\Valve\\Steam\\Expand", "%SystemRoot%\\system32"},  // left unexpanded
      {"HKCU\\Software\\Valve\\Steam\\Wrapped", "Wrapped text"},     // REG_EXPAND_SZ kept as hex
      {"HKCU\\Software\\Valve\\Steam\\Quoted", "say \"hi\"\n\\ end"},
      {"HKCU\\Software\\Valve\\Steam\\Nul", "abc"},                  // up to the first NUL
      {"HKCU\\Software\\Valve\\Steam\\Name with \"quotes\"", "quoted name"},
      {"HKCU\\Software\\Düsseldorf\\Stadt", "Köln 中"},
      {"HKCU\\Software\\DÜSSELDORF\\Stadt", "Köln 中"},
      {"HKCU\\Software\\Valve\\Steam\\SteamPath", steam},           // drive path mapped
      {"HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam\\InstallPath", steam},
      {"HKLM\\Software\\Maker\\Game\\Dir", root + "/disk2/Games/Game"},
      {"HKLM\\Software\\Maker\\Game\\Plain", "/opt/game"},
      // Not strings, not there, or not a path this layer knows.
      {"HKCU\\Software\\Valve\\Steam\\Num", ""},
      {"HKCU\\Software\\Valve\\Steam\\Bin", ""},
      {"HKCU\\Software\\Valve\\Steam\\Multi", ""},
      {"HKCU\\Software\\Valve\\Steam\\Missing", ""},
      {"HKCU\\Software\\Valve\\Missing\\Language", ""},
      {"HKLM\\SOFTWARE\\Valve\\Steam\\InstallPath", ""},             // 32-bit view only by name
      {"HKCU\\Software\\Valve\\Steam\\InstallPath", ""},             // HKCU is user.reg alone
      {"HKCU", ""},
      {"", ""},
      {"HKCU\\Language", ""},                                        // the root key has no values
      {"hkcu\\Software\\Valve\\Steam\\Language", ""},
      {"HKEY_CURRENT_USER\\Software\\Valve\\Steam\\Language", ""},
      {"HKCR\\Software\\Valve\\Steam\\Language", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(regValue(c.path), c.want) << c.path;
}

TEST_F(Registry, PrefixDefaultsToDotWineAndMayBeMissing) {
  EXPECT_EQ(regValue("HKLM\\Software\\Maker\\Game\\Plain"), "");  // no registry files at all
  unsetenv("WINEPREFIX");
  write(home + "/.wine/system.reg", systemReg);
  EXPECT_EQ(regValue("HKLM\\Software\\Maker\\Game\\Plain"), "/opt/game");
}

TEST_F(Registry, DrivePathsMapThroughDosdevices) {
  fs::create_symlink("/", prefix + "/dosdevices/z:");
  fs::create_directories(root + "/disk2/Games/Lib");
  const std::string c = prefix + "/drive_c";
  struct Case { const char* in; std::string want; } cases[] = {
      {"C:\\Program Files (x86)\\Steam", c + "/Program Files (x86)/Steam"},
      {"c:/PROGRAM FILES (X86)/steam/", c + "/Program Files (x86)/Steam"},  // Wine ignores case
      {"C:\\Missing\\Deeper", c + "/Missing/Deeper"},
      {"C:", c},
      {"C:\\..\\..\\etc", c + "/etc"},                   // ".." stops at the drive's root
      {"d:\\games\\LIB", root + "/disk2/Games/Lib"},     // absolute link target
      {"Z:\\usr\\bin", "/usr/bin"},
      {"Q:\\x", prefix + "/dosdevices/q:/x"},            // no such drive: a path that is not there
      {"/home/u/games", "/home/u/games"},
      {"relative\\path", "relative\\path"},
      {"C:relative", "C:relative"},
      {"1:\\x", "1:\\x"},
      {"", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(hostPath(k.in), k.want) << k.in;
}

}  // namespace
