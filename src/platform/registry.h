// Registry values: the real registry on Windows, a Wine prefix's registry files elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A value path "ROOT\\key\\path\\value" taken apart: the root name, the key path (empty for
// the root key itself) and the value name. Nothing when the path has no backslash.
struct RegPath {
  std::string_view root, key, name;
};
std::optional<RegPath> splitRegPath(std::string_view path);

// String data of "HKLM\\key\\path\\value" (or HKCU); empty when missing or not a string.
// On Windows an expandable string (REG_EXPAND_SZ) comes back with its %VARIABLES% filled in.
// Elsewhere than Windows a drive-letter path in the data comes back as hostPath maps it.
std::string regValue(std::string_view path);

// A path as this system sees it. Windows: unchanged. Elsewhere: a drive-letter path
// ("C:\\Games\\X", "c:/games/x") becomes the Linux path inside the Wine prefix ($WINEPREFIX,
// else ~/.wine): the drive's dosdevices/ link resolved, backslashes made slashes, and each
// level found without regard to letter case as Wine would; anything else is unchanged.
std::string hostPath(std::string_view path);
