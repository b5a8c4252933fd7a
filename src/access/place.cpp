// Screen rectangles, the node under a point and the nodes' ids, for the readers that ask of the
// screen rather than of the window.
#include "access/place.h"

#include <cmath>

namespace readers {

ScreenRect onScreen(const IRect& r, double scale, int originX, int originY) {
  // The edges are rounded as the frame's pixels are, so a rectangle lies on what it names.
  const double x0 = std::round(double(r.x0) * scale), y0 = std::round(double(r.y0) * scale);
  const double x1 = std::round(double(r.x1) * scale), y1 = std::round(double(r.y1) * scale);
  return {.left = originX + x0, .top = originY + y0, .width = x1 - x0, .height = y1 - y0};
}

int64_t nodeAt(const Tree& t, int originX, int originY, double x, double y) {
  if (t.scale <= 0) return -1;
  const double ux = (x - originX) / t.scale, uy = (y - originY) / t.scale;
  for (size_t i = t.nodes.size(); i-- > 0;) {
    const IRect& r = t.nodes[i].r;
    if (double(r.x0) <= ux && ux < double(r.x1) && double(r.y0) <= uy && uy < double(r.y1)) return int64_t(i);
  }
  return -1;
}

std::array<int32_t, 3> runtimeId(uint64_t born, size_t index) {
  // UiaAppendRuntimeId: the system puts the window's id in front of the rest.
  constexpr int32_t appendToWindow = 3;
  return {appendToWindow, int32_t(born & 0x7fffffff), int32_t(index & 0x7fffffff)};
}

}  // namespace readers
