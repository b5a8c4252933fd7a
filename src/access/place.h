// Where a reader that asks in screen pixels (UI Automation) finds a told thing, which thing is
// under a point, and the ids that tell one tree's things from another's: plain arithmetic on a
// Tree, the same on every system, so it is tested without a reader.
#pragma once

#include <array>
#include <cstdint>

#include "access/access.h"

namespace readers {

struct ScreenRect {
  double left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// A rectangle of window units on the screen: its device pixels (`scale` a unit) from the
// window's inside, whose top left is at (originX, originY) on the screen.
ScreenRect onScreen(const IRect& r, double scale, int originX, int originY);

// The node under a point of the screen, for a window whose inside starts at (originX, originY):
// the last drawn that holds it (what is drawn later lies on top), or -1.
int64_t nodeAt(const Tree& t, int originX, int originY, double x, double y);

// A node's id for as long as it lives (Node::born): the marker that asks for the window's own
// id in front, then the serial of the tree it was born in and its place. A thing of another
// screen has another id, so a reader never takes the new screen's button for the old one's.
std::array<int32_t, 3> runtimeId(uint64_t born, size_t index);

}  // namespace readers
