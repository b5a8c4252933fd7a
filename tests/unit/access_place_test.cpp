// Where a reader that asks in screen pixels finds the told things: their rectangles on the
// screen at the window's scale, the node under a point, and ids that differ from tree to tree.
#include <gtest/gtest.h>

#include <set>

#include "access/place.h"

namespace {

using readers::Node;
using readers::ScreenRect;
using readers::Tree;

TEST(Place, RectanglesAreTheFramesPixelsFromTheWindowsInside) {
  struct Case {
    IRect r;
    double k;
    int ox, oy;
    ScreenRect want;
  } cases[] = {
      {{36, 196, 864, 210}, 1, 0, 0, {36, 196, 828, 14}},
      // 150 %: odd units fall on half pixels, and both edges round alike, so two things side by
      // side share their edge rather than overlap or leave a gap.
      {{36, 196, 864, 210}, 1.5, 120, 80, {120 + 54, 80 + 294, 1242, 21}},
      {{35, 195, 37, 197}, 1.5, 0, 0, {53, 293, 3, 3}},
      {{37, 197, 39, 199}, 1.5, 0, 0, {56, 296, 3, 3}},
      {{10, 10, 20, 20}, 2, -1920, 0, {-1900, 20, 20, 20}},  // a monitor left of the main one
  };
  for (const Case& c : cases)
    EXPECT_EQ(readers::onScreen(c.r, c.k, c.ox, c.oy), c.want) << c.r.x0 << "," << c.r.y0 << " at " << c.k;
  const ScreenRect a = readers::onScreen({35, 0, 37, 1}, 1.5, 0, 0), b = readers::onScreen({37, 0, 39, 1}, 1.5, 0, 0);
  EXPECT_EQ(a.left + a.width, b.left) << "neighbours meet";
}

TEST(Place, TheNodeUnderAPointIsTheLastDrawnThere) {
  Tree t;
  t.scale = 1.5;
  t.nodes = {Node{.role = Role::label, .name = "panel", .r = {0, 0, 900, 580}},
             Node{.role = Role::button, .name = "Build", .r = {664, 518, 864, 558}, .hit = 0}};
  const int ox = 100, oy = 40;
  auto at = [&](double ux, double uy) { return readers::nodeAt(t, ox, oy, ox + ux * 1.5, oy + uy * 1.5); };
  EXPECT_EQ(at(700, 530), 1) << "the button lies on the panel";
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(664, 518), 1) << "the top left corner is inside";
  EXPECT_EQ(at(864, 530), 0) << "the right edge is the next thing's";
  EXPECT_EQ(at(-1, 10), -1) << "left of the window";
  EXPECT_EQ(at(10, 580), -1) << "below it";
  EXPECT_EQ(readers::nodeAt(Tree{}, 0, 0, 5, 5), -1) << "a tree that tells nothing";
}

TEST(Place, IdsDifferFromTreeToTreeAndAskForTheWindowsInFront) {
  std::set<std::array<int32_t, 3>> seen;
  for (uint64_t serial : {1ull, 2ull, 0x7fffffffull, 0x80000005ull})
    for (size_t i : {0u, 1u, 40u}) {
      const auto id = readers::runtimeId(serial, i);
      EXPECT_EQ(id[0], 3) << "UiaAppendRuntimeId";
      EXPECT_GE(id[1], 0) << "a serial past 2^31 stays a positive number";
      seen.insert(id);
    }
  EXPECT_EQ(seen.size(), 12u) << "every node of every tree its own id";
}

}  // namespace
