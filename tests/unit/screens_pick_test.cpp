// The game picker as the frame loop meets it: tabs in count order, the three columns, rows cut
// to the view (drawn and clickable), the scroll bar, the wheel, the built marks, and the typed
// filter with its keys.
#include <gtest/gtest.h>

#include "by_label.h"
#include "draw_fonts.h"

namespace {

// Draws a frame and lets the next tick take its areas, with the given input.
void tick(App& a, shell::Input in = {}) {
  Draw(a, 900, 580);
  a.Update(in);
}

// A picker over n games: "Game i" on platform "P" + (i % platforms), none built.
App& picker(App& a, int n, int platformCount = 1) {
  setUpFaces(a.kit);
  a.screens = screenTable();
  a.games.emplace();
  for (int i = 0; i < n; ++i)
    a.games->push_back({"o/g" + std::to_string(i), "Game " + std::to_string(i), "P" + std::to_string(i % platformCount)});
  a.picker.isBuilt.assign(size_t(n), false);
  a.scr = scPick;
  return a;
}

}  // namespace

TEST(PickScreen, TabsThenThreeColumnsOfGames) {
  App a;
  picker(a, 7, 2);  // P0 has four games, P1 three
  tick(a);
  ASSERT_EQ(a.hits.size(), 3u + 7u);
  const double allW = a.kit.width("All games", 15, regular) + 28;
  EXPECT_EQ(a.hits[0].r, Canvas::area(36, 110, allW, 32));
  const double p0W = a.kit.width("P0", 15, regular) + 28;
  EXPECT_EQ(a.hits[1].r, Canvas::area(36 + allW + 8, 110, p0W, 32));
  EXPECT_EQ(a.hits[3].r, (IRect{36, 158, 304, 190}));
  EXPECT_EQ(a.hits[5].r, (IRect{596, 158, 864, 190}));
  EXPECT_EQ(a.hits[6].r, (IRect{36, 196, 304, 228}));  // the fourth game starts the second row
  // The selected tab is drawn primary: its fill is the accent.
  EXPECT_EQ(a.kit.pixel(40, 126), a.accent);
  EXPECT_NE(a.kit.pixel(int(36 + allW + 8 + 4), 126), a.accent);

  ASSERT_TRUE(press(a, "P0"));
  EXPECT_EQ(a.picker.plat, "P0");
  tick(a);
  EXPECT_EQ(a.hits.size(), 3u + 4u);
}

TEST(PickScreen, WheelScrollsAndRowsAreCutToTheView) {
  App a;
  picker(a, 66);
  a.picker.isBuilt[3] = true;  // the first game of the second row
  tick(a);
  // Ten whole rows fit; the eleventh starts at 538 and is clickable in the two units shown.
  EXPECT_EQ(a.hits.size(), 2u + 33u);
  // The scroll bar's thumb: 382 * 382 / 830 units from the top of the view.
  EXPECT_EQ(a.kit.pixel(874, 160), edge);
  EXPECT_EQ(a.kit.pixel(874, 158 + 174), edge);
  EXPECT_NE(a.kit.pixel(874, 158 + 178), edge);
  // The built mark: a good dot inside the button's left margin.
  EXPECT_EQ(a.kit.pixel(36 + 14, 196 + 16), good);
  EXPECT_NE(a.kit.pixel(36 + 14, 158 + 16), good);

  shell::Input wheel;
  wheel.wheel = -0.5;  // half a notch towards the user: 19 units down
  tick(a, wheel);
  EXPECT_EQ(a.picker.scroll, 19);
  tick(a);
  // The first row now spans 139..171: only 158..171 is drawn and clickable, under the tabs
  // nothing of it is.
  const hit* first = hitAt(a, 40, 160);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->r, (IRect{36, 158, 304, 171}));
  const hit* tab = hitAt(a, 40, 140);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->r.y0, 110);  // the "All games" tab, not the row behind it
  const hit* bottom = hitAt(a, 40, 530);  // the eleventh row, 519..551, cut at the view's bottom
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->r, (IRect{36, 519, 304, 540}));

  wheel.wheel = -100;
  tick(a, wheel);
  tick(a);
  EXPECT_EQ(a.picker.scroll, 448);  // brought back to the list's end
  const hit* last = hitAt(a, 40, 530);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->r, (IRect{36, 508, 304, 540}));  // the last row meets the view's bottom
  EXPECT_EQ(hitAt(a, 40, 545), nullptr);
}

TEST(PickScreen, SwitchingTabsAndShortListsGoToTheTop) {
  App a;
  picker(a, 40, 10);  // four games on each platform
  a.picker.scroll = 200;
  tick(a);
  EXPECT_EQ(a.picker.scroll, 144);  // all 40 need 14 rows, 526 units: scroll range 0 to 144
  a.picker.scroll = 100;
  tick(a);
  EXPECT_EQ(a.picker.scroll, 100);
  ASSERT_TRUE(press(a, "P0"));
  EXPECT_EQ(a.picker.scroll, 0);
  EXPECT_EQ(a.picker.plat, "P0");
  a.picker.scroll = 50;
  tick(a);
  EXPECT_EQ(a.picker.scroll, 0);  // two rows fit: always at the top
  EXPECT_NE(a.kit.pixel(874, 170), edge);  // and no scroll bar
}

TEST(PickScreen, TypingFiltersTheList) {
  App a;
  picker(a, 66);
  shell::Input typed;
  typed.text = "game 1";
  typed.keys = {{shell::Key::space}};  // Space types here; it presses nothing
  a.picker.scroll = 100;
  tick(a, typed);
  EXPECT_EQ(a.picker.filter, "game 1");
  EXPECT_EQ(a.picker.scroll, 0);
  tick(a);
  // "Game 1" and "Game 10" .. "Game 19": eleven games after the tabs left of the filter box.
  size_t rows = 0;
  for (const auto& h : a.hits) rows += h.r.y0 >= 158;
  EXPECT_EQ(rows, 11u);
  for (const auto& h : a.hits) {
    if (h.r.y0 == 110) {
      EXPECT_LT(h.r.x1, 864 - a.kit.width("Filter: game 1", 15, regular) - 28) << "a tab under the filter box";
    }
  }

  shell::Input keys;
  keys.keys = {{shell::Key::backspace}, {shell::Key::backspace}};
  tick(a, keys);
  EXPECT_EQ(a.picker.filter, "game");
  keys.keys = {{shell::Key::end}};
  tick(a, keys);
  tick(a);
  EXPECT_EQ(a.picker.scroll, 448);
  keys.keys = {{shell::Key::pageUp}, {shell::Key::up}};
  tick(a, keys);
  tick(a);
  EXPECT_EQ(a.picker.scroll, 448 - 9 * 38 - 38);
  keys.keys = {{shell::Key::escape}};
  tick(a, keys);
  EXPECT_EQ(a.picker.filter, "");
  EXPECT_EQ(a.picker.scroll, 0);  // the whole list again, from its top
  keys.keys = {{shell::Key::end}, {shell::Key::home}};
  tick(a, keys);
  EXPECT_EQ(a.picker.scroll, 0);
}

TEST(PickScreen, AFilterThatMatchesNothingSaysSo) {
  App a;
  picker(a, 6);
  auto dimPixels = [&a] {
    int n = 0;
    for (int y = 160; y < 190; ++y)
      for (int x = 36; x < 400; ++x) n += a.kit.pixel(x, y) == dim;
    return n;
  };
  shell::Input typed;
  typed.text = "zz";
  tick(a, typed);
  tick(a);
  for (const auto& h : a.hits) EXPECT_LT(h.r.y0, 158) << "a game shown for a filter that matches none";
  EXPECT_GT(dimPixels(), 20) << "no words where the list would be";
  typed.text = "";
  typed.keys = {{shell::Key::escape}};
  tick(a, typed);
  tick(a);
  EXPECT_EQ(dimPixels(), 0);
}

// The shoulders step through the tabs in their order, round either end, each to the top of its list.
TEST(PickScreen, ShouldersStepThroughTheTabs) {
  App a;
  picker(a, 7, 3);  // tabs: All games, P0, P1, P2
  a.picker.scroll = 100;
  std::vector<std::string> seen;
  for (auto b : {shell::PadButton::rightShoulder, shell::PadButton::rightShoulder, shell::PadButton::rightShoulder,
                 shell::PadButton::rightShoulder, shell::PadButton::leftShoulder, shell::PadButton::leftShoulder}) {
    shell::Input in;
    in.pad = {b};
    tick(a, in);
    seen.push_back(a.picker.plat);
    EXPECT_EQ(a.picker.scroll, 0);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"P0", "P1", "P2", "", "P2", "P1"}));
  // The tab stepped to is the one drawn primary.
  tick(a);
  const double x = 36 + (a.kit.width("All games", 15, regular) + 28 + 8) + (a.kit.width("P0", 15, regular) + 28 + 8);
  EXPECT_EQ(a.kit.pixel(int(x) + 4, 126), a.accent);
}
