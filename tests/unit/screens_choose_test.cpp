// The choose screen as the frame loop meets it: one card per choice in three columns, the ticks
// from Picked, the buttons' labels and states, and a click on a card toggling its choice.
#include <gtest/gtest.h>

#include "by_label.h"
#include "draw_fonts.h"

namespace {

// The label-less view of a frame: the rectangles it registered, in drawing order.
std::vector<IRect> areas(const App& a) {
  std::vector<IRect> out;
  for (const auto& h : a.hits) out.push_back(h.r);
  return out;
}

// Draws a frame and lets the next tick take its areas.
void tick(App& a) {
  Draw(a, 900, 580);
  a.Update({});
}

using labels = std::vector<std::string>;

}  // namespace

TEST(ChooseScreen, CardsTicksAndButtons) {
  App a;
  setUpFaces(a.kit);
  a.scr = scChoose;
  a.st.Game = "/nowhere";  // a build would not start: the game is not there
  for (int i = 0; i < 7; ++i) a.m.Choices.push_back({"c" + std::to_string(i), "Choice " + std::to_string(i), i % 2 ? "" : "a note"});
  a.st.Picked = {"gone", "c0", "c4"};
  tick(a);

  auto r = areas(a);
  ASSERT_EQ(r.size(), 10u);  // seven cards, then Back, Select all, Build 2
  EXPECT_EQ(r[0], (IRect{36, 180, 302, 236}));
  EXPECT_EQ(r[2], (IRect{590, 180, 856, 236}));
  EXPECT_EQ(r[6], (IRect{36, 308, 302, 364}));  // the seventh card alone on the third row
  EXPECT_EQ(r[7], (IRect{36, 518, 196, 558}));
  EXPECT_EQ(r[9], (IRect{664, 510, 864, 564}));  // "Build 2" is enabled

  EXPECT_EQ(offered(a), (labels{"Choice 0", "Choice 1", "Choice 2", "Choice 3", "Choice 4", "Choice 5",
                                 "Choice 6", "Back", "Select all", "Build 2"}));

  ASSERT_TRUE(press(a, "Choice 0"));  // c0 unticked
  EXPECT_EQ(a.st.Picked, (labels{"gone", "c4"}));
  ASSERT_TRUE(press(a, "Choice 6"));  // the seventh card: c6 ticked at the end
  EXPECT_EQ(a.st.Picked, (labels{"gone", "c4", "c6"}));

  ASSERT_TRUE(press(a, "Select all"));  // every choice in manifest order, the stale one gone
  EXPECT_EQ(a.st.Picked.size(), 7u);
  EXPECT_EQ(a.st.Picked.front(), "c0");
  ASSERT_TRUE(press(a, "Select none"));
  EXPECT_TRUE(a.st.Picked.empty());
  EXPECT_EQ(offered(a), (labels{"Choice 0", "Choice 1", "Choice 2", "Choice 3", "Choice 4", "Choice 5",
                                 "Choice 6", "Back", "Select all"}));  // "Build" disabled: no area
  EXPECT_FALSE(press(a, "Build"));
  ASSERT_TRUE(press(a, "Back"));
  EXPECT_EQ(a.scr, scStart);
}
