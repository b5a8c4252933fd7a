// Colours read from text (the manifest's accent), and the integer geometry of clickable areas.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "draw/draw.h"

std::optional<Rgba> readAccent(std::string_view accent) {
  if (!accent.empty() && accent.front() == '#') accent.remove_prefix(1);
  if (accent.empty() || accent.front() == '+' || accent.front() == '-') return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(accent.data(), accent.data() + accent.size(), n, 16);
  if (ec != std::errc() || end != accent.data() + accent.size()) return std::nullopt;
  return Rgba{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 255};
}

IRect IRect::intersect(const IRect& o) const {
  IRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  return r.empty() ? IRect{} : r;
}

namespace {
// Drops the fraction; a position far outside any window (or not a number) must not be
// undefined behaviour when converted.
int64_t dropFraction(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lim = 4e18;
  return int64_t(std::clamp(v, -lim, lim));
}
}  // namespace

IPoint logicalPoint(int64_t devX, int64_t devY, double k) {
  return {dropFraction(double(devX) / k), dropFraction(double(devY) / k)};
}

IRect Canvas::area(double x, double y, double w, double h) {
  int64_t ax = dropFraction(x), ay = dropFraction(y), bx = dropFraction(x + w),
          by = dropFraction(y + h);
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}
