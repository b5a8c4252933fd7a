// The data compiled into the program: the game manifest, the catalog and the three faces.
#pragma once

#include <string_view>

namespace embedded {
std::string_view manifestJSON();  // game/launcher.json
std::string_view catalogJSON();   // catalog.json
std::string_view fontRegular();
std::string_view fontBold();
std::string_view fontMono();
}  // namespace embedded
