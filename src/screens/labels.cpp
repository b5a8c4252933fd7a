// The screens' small text rules that need no drawing: a launch script's button label and the
// fail screen's lines of the setup output.
#include <algorithm>

#include "screens/screens.h"

#include "base/text.h"

std::string playLabel(std::string_view path) {
  std::string_view name = path;
  if (auto s = name.find_last_of("/\\"); s != std::string_view::npos) name.remove_prefix(s + 1);
  // The extension counts only when no separator follows its dot, so it always lies in the name.
  if (auto dot = path.rfind('.'); dot != std::string_view::npos && path.find_first_of("/\\", dot) == std::string_view::npos) {
    std::string_view ext = path.substr(dot);
    if (name.ends_with(ext)) name.remove_suffix(ext.size());
  }
  constexpr std::string_view mark = "(vesk)";
  if (name.ends_with(mark)) name.remove_suffix(mark.size());
  return "Play " + std::string(trimSpace(name));
}

std::string_view tailLine(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return trimSpace(line).empty() ? std::string_view() : line;
}
