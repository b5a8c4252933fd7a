// The scale rules every system shares: the environment's scale variables and the number reader
// behind them.
#include <charconv>
#include <cmath>

#include "window/system.h"
#include "window/window.h"

namespace shell {

std::optional<double> numberIn(std::string_view text, double lo, double hi) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  // from_chars ignores the locale, so "1.5" means the same under a decimal-comma locale.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(v) || v < lo || v > hi) return std::nullopt;
  return v;
}

std::optional<double> envScale(const char* gdkScale, const char* qtScaleFactor) {
  for (const char* v : {gdkScale, qtScaleFactor}) {
    if (!v) continue;
    if (auto k = numberIn(v, 0.5, 8)) return k;
  }
  return std::nullopt;
}

}  // namespace shell
