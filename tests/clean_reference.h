// The definition of console output cleaning, for tests and the fuzz target only: the three
// patterns compiled by RE2 and applied literally, which the fast term::Clean must equal.
#pragma once

#include <string>
#include <string_view>

namespace cleanref {

// Cursor-forward to spaces, cursor-to-column-1 to LF, every other escape sequence removed, then
// CR LF to LF, then backspaces applied as a terminal does; each pass on the previous one's output.
std::string CleanByPatterns(std::string_view text);
// Its two halves: the four passes of the patterns, and the backspaces on their output.
std::string CleanPasses(std::string_view text);
std::string ApplyBackspaces(std::string_view passed);

// Cleaned text as its reader sees it: a lone CR starts its line again, so what it ended is gone.
// Streamed and whole cleaning agree on this where a backspace reached into text already given.
std::string Shown(std::string_view cleaned);

}  // namespace cleanref
