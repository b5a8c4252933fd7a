// Registry values: the real registry on Windows, a Wine prefix's registry files elsewhere.
#pragma once

#include <string>
#include <string_view>

// String data of "HKLM\\key\\path\\value" (or HKCU); empty when missing or not a string.
std::string regValue(std::string_view path);
