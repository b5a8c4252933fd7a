// A scratch home with a Wine prefix in it, laid out as Wine lays one out: drive_c, and dosdevices/
// with c: linked relatively to ../drive_c and d: linked absolutely to a folder outside the prefix.
#pragma once

#include <filesystem>
#include <string>

#include "scratch.h"

// HOME=<root>/home, WINEPREFIX=<root>/wine (as in scratchHome), and <root>/disk2 behind d:.
struct winePrefixHome : scratchHome {
  const std::string root = dir.path();
  const std::string home = dir / "home";
  const std::string prefix = dir / "wine";

  winePrefixHome() {
    namespace fs = std::filesystem;
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directories(prefix + "/drive_c");
    fs::create_directories(root + "/disk2");
    fs::create_symlink("../drive_c", prefix + "/dosdevices/c:");
    fs::create_symlink(root + "/disk2", prefix + "/dosdevices/d:");
  }
};
