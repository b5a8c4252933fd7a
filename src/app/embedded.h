// The data compiled into the program: the game manifest, the catalog, the three faces and the
// window's icon.
#pragma once

#include <string_view>

#include "window/window.h"

namespace embedded {
std::string_view manifestJSON();  // game/launcher.json
std::string_view catalogJSON();   // catalog.json
std::string_view fontRegular();
std::string_view fontBold();
std::string_view fontMono();
std::string_view iconPng();  // the program's icon, made from packaging/vesk.svg
// The icon as the window shell takes it; none when it does not read.
shell::Icon windowIcon();
}  // namespace embedded
