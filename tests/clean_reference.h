// The definition of console output cleaning, for tests and the fuzz target only: the three
// patterns compiled by RE2 and applied literally, which the fast term::Clean must equal.
#pragma once

#include <string>
#include <string_view>

namespace cleanref {

// Cursor-forward to spaces, cursor-to-column-1 to LF, every other escape sequence removed, then
// CR LF to LF; each pass on the previous one's output.
std::string CleanByPatterns(std::string_view text);

}  // namespace cleanref
