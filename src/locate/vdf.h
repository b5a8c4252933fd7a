// Library folders named in Steam's "libraryfolders.vdf", read with one regular expression
// rather than a parser (any quoted "path" key counts, wherever it sits). Needs only RE2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Group 1 of every non-overlapping match in order, each with its doubled backslashes undone.
std::vector<std::string> vdfLibraries(std::string_view text);
