// The scale rules every system shares: the environment's scale variables and the number reader
// behind them, the window fitted to the screen, and the frame centred in a full-screen window.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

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

namespace {

// Device pixels of `units` at scale k. Products that should be whole (900 × 1.25) are kept
// whole against the last bit of a quotient such as 800 / 580.
int pixels(int units, double k) { return int(units * k + 1e-9); }

}  // namespace

Placement fitWindow(double k, int w, int h, Box area, Borders b) {
  const int roomW = area.w - b.left - b.right, roomH = area.h - b.top - b.bottom;
  if (roomW <= 0 || roomH <= 0 || w <= 0 || h <= 0)
    return {k, {area.x + b.left, area.y + b.top, pixels(w, k), pixels(h, k)}};
  const double most = std::min(double(roomW) / w, double(roomH) / h);
  Placement p;
  p.k = k <= most ? k : std::max(std::min(1.0, k), most);
  p.window.w = pixels(w, p.k);
  p.window.h = pixels(h, p.k);
  if (p.window.w <= roomW && p.window.h <= roomH) {
    p.window.x = area.x + b.left + (roomW - p.window.w) / 2;
    p.window.y = area.y + b.top + (roomH - p.window.h) / 2;
  } else {
    p.window.x = area.x + b.left;
    p.window.y = area.y + b.top;
  }
  return p;
}

Placement letterbox(int w, int h, int outW, int outH) {
  if (w <= 0 || h <= 0 || outW <= 0 || outH <= 0) return {1, {0, 0, std::max(outW, 0), std::max(outH, 0)}};
  Placement p;
  p.k = std::min(double(outW) / w, double(outH) / h);
  p.window.w = std::min(outW, pixels(w, p.k));
  p.window.h = std::min(outH, pixels(h, p.k));
  p.window.x = (outW - p.window.w) / 2;
  p.window.y = (outH - p.window.h) / 2;
  return p;
}

bool gamescopeSession(const char* gamescopeWaylandDisplay, const char* xdgCurrentDesktop) {
  if (gamescopeWaylandDisplay && *gamescopeWaylandDisplay) return true;
  std::string_view desktops = xdgCurrentDesktop ? xdgCurrentDesktop : "";
  while (!desktops.empty()) {
    const size_t colon = desktops.find(':');
    const std::string_view name = desktops.substr(0, colon);
    if (name.size() == 9 && std::equal(name.begin(), name.end(), "gamescope", [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
        }))
      return true;
    if (colon == std::string_view::npos) break;
    desktops.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace shell
