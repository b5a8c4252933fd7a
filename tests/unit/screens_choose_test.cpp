// The choose screen as the frame loop meets it: one card per choice in three columns, the ticks
// from Picked, the buttons' labels and states, and a click on a card toggling its choice.
#include <gtest/gtest.h>

#include "draw_fonts.h"
#include "screens/screens.h"

namespace {

// The label-less view of a frame: the rectangles it registered, in drawing order.
std::vector<IRect> areas(const App& a) {
  std::vector<IRect> out;
  for (const auto& h : a.hits) out.push_back(h.r);
  return out;
}

// Draws a frame and lets the next tick take its areas; clicks at (x, y) when asked.
void tick(App& a, int x = -1, int y = -1) {
  Draw(a, 900, 580);
  shell::Input in;
  in.x = x;
  in.y = y;
  in.press = x >= 0 ? 1 : 0;
  a.Update(in);
}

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

  tick(a, 40, 190);  // the first card: c0 unticked
  EXPECT_EQ(a.st.Picked, (std::vector<std::string>{"gone", "c4"}));
  tick(a, 40, 320);  // the seventh card: c6 ticked at the end
  EXPECT_EQ(a.st.Picked, (std::vector<std::string>{"gone", "c4", "c6"}));

  tick(a, 210, 530);  // "Select all": every choice in manifest order, the stale one gone
  EXPECT_EQ(a.st.Picked.size(), 7u);
  EXPECT_EQ(a.st.Picked.front(), "c0");
  tick(a, 210, 530);  // now "Select none"
  EXPECT_TRUE(a.st.Picked.empty());
  tick(a);
  EXPECT_EQ(areas(a).size(), 9u);  // "Build" disabled: no area
  tick(a, 40, 530);  // Back
  EXPECT_EQ(a.scr, scStart);
}
