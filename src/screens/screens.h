// The screen bodies under the window frame: start, choose, work, done, fail (and the picker).
// Each draws from the App record and registers its buttons' actions; none starts work itself.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

// "Play " and the launch script's name without its extension and a closing "(vesk)".
std::string playLabel(std::string_view path);

// The last `most` lines of the setup output that hold visible text, oldest first, each without
// its trailing blanks.
std::vector<std::string> outputTail(const std::deque<std::string>& lines, size_t most);
