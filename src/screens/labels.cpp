// The screens' small text rules that need no drawing: a launch script's button label and the
// fail screen's tail of the setup output.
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

OutputTail outputTail(const std::deque<std::string>& lines, size_t most) {
  OutputTail tail;
  most = std::min(most, OutputTail::most);
  for (auto it = lines.rbegin(); it != lines.rend() && tail.n_ < most; ++it) {
    std::string_view l = *it;
    while (!l.empty() && l.back() == ' ') l.remove_suffix(1);
    if (trimSpace(l).empty()) continue;
    tail.line_[--tail.first_] = l;
    ++tail.n_;
  }
  return tail;
}
