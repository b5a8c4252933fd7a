// The drawing kit's shared types: colours, the accent colour a manifest names, rectangles in
// window units and the clickable areas a frame registers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

struct rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const rgba&) const = default;
};
inline constexpr rgba defaultAccent{208, 52, 44, 255};

// The accent colour of "#rrggbb" (the "#" optional, at most 32 bits); nothing when it does not read.
std::optional<rgba> readAccent(std::string_view accent);

struct irect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(int64_t x, int64_t y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  bool operator==(const irect&) const = default;
};

// A clickable rectangle of the last drawn frame and what a click on it does.
struct hit {
  irect r;
  std::function<void()> fn;
};
