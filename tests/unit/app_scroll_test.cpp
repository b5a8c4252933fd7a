// The output panel's view at its edges: rest, the ends, new output below a moved view, the wheel
// inside and outside the panel; and the text a build log puts on the clipboard.
#include <gtest/gtest.h>

#include "app/app.h"

namespace {

const IRect panelArea{36, 256, 864, 506};

// A work-screen view over `rows` rows (14 shown), `ended` lines ended so far.
int64_t work(OutputView& v, int64_t rows, int64_t ended) { return v.layout(scWork, rows, 14, 0, ended, panelArea); }

}  // namespace

TEST(OutputView, MovesStopAtTheEnds) {
  struct Case {
    const char* name;
    int64_t rows;
    Scroll move;
    int64_t wantFirst;
    bool wantMoved;
  } cases[] = {
      {"at rest: the newest 14", 100, {}, 86, false},
      {"fewer rows than fit: nothing moves", 5, {.rows = -3}, 0, false},
      {"exactly the rows that fit", 14, {.pages = -1}, 0, false},
      {"one row up", 100, {.rows = -1}, 85, true},
      {"down past the end stays at the end", 100, {.rows = 5}, 86, false},
      {"a page is the rows shown but one", 100, {.pages = -1}, 73, true},
      {"two pages", 100, {.pages = -2}, 60, true},
      {"up past the start stays at the start", 100, {.rows = -500}, 0, true},
      {"home", 100, {.pages = -wholeList}, 0, true},
      {"end", 100, {.pages = wholeList}, 86, false},
      {"a wheel notch is three rows", 100, {.notches = -1}, 83, true},
      {"the kept lines' most", 5000, {.pages = -wholeList}, 0, true},
  };
  for (const auto& c : cases) {
    OutputView v;
    work(v, c.rows, c.rows - 1);
    EXPECT_TRUE(v.move(c.move)) << c.name;
    EXPECT_EQ(work(v, c.rows, c.rows - 1), c.wantFirst) << c.name;
    EXPECT_EQ(v.moved, c.wantMoved) << c.name;
    EXPECT_EQ(v.showsBar(), c.wantMoved) << c.name;
  }
}

TEST(OutputView, NewOutputMovesTheViewOnlyAtTheEnd) {
  OutputView v;
  EXPECT_EQ(work(v, 100, 99), 86);
  EXPECT_EQ(work(v, 103, 102), 89);  // at the end: it follows
  v.move({.rows = -10});
  EXPECT_EQ(work(v, 103, 102), 79);
  EXPECT_EQ(work(v, 110, 109), 79);  // moved: it keeps its rows
  // At the kept-lines cap the oldest go as new ones come: the same text is six rows higher.
  OutputView w;
  work(w, 5000, 6000);
  w.move({.rows = -100});
  EXPECT_EQ(work(w, 5000, 6000), 4886);
  EXPECT_EQ(work(w, 5000, 6006), 4880);  // six dropped at the top, six added at the bottom
  w.move({.pages = -wholeList});
  EXPECT_EQ(work(w, 5000, 6100), 0);     // at the oldest kept line it stays there
  // Back at the end it follows again.
  w.move({.pages = wholeList});
  EXPECT_EQ(work(w, 5000, 6200), 4986);
  EXPECT_FALSE(w.moved);
}

TEST(OutputView, AnotherScreenANewBuildOrAHiddenPanelStartAtRest) {
  OutputView v;
  work(v, 100, 99);
  v.move({.rows = -20});
  EXPECT_EQ(work(v, 100, 99), 66);
  EXPECT_EQ(work(v, 3, 2), 0);  // a new build's output: fewer lines than seen
  EXPECT_FALSE(v.moved);

  work(v, 100, 99);
  v.move({.rows = -20});
  v.hide();  // details hidden: they come back showing the newest lines
  EXPECT_FALSE(v.move({.rows = -1}));
  EXPECT_EQ(work(v, 100, 99), 86);

  v.move({.rows = -20});
  // The fail screen: 30 lines with text, 8 fit below a long reason; at rest the first 8 of the
  // last 12 (rest is 4 rows above the newest view).
  EXPECT_EQ(v.layout(scFail, 30, 8, 4, 99, panelArea), 18);
  EXPECT_FALSE(v.moved);
  v.move({.pages = wholeList});
  EXPECT_EQ(v.layout(scFail, 30, 8, 4, 99, panelArea), 22);  // the newest lines can be reached
  EXPECT_TRUE(v.showsBar());
  v.move({.rows = -4});
  EXPECT_EQ(v.layout(scFail, 30, 8, 4, 99, panelArea), 18);
  EXPECT_FALSE(v.showsBar());  // back at rest: the picture is the usual one
}

TEST(OutputView, TheWheelCountsOnlyOverThePanelAndKeepsParts) {
  OutputView v;
  work(v, 100, 99);
  EXPECT_FALSE(v.move({.notches = -1, .at = IPoint{450, 200}}));  // above the panel
  EXPECT_FALSE(v.move({.notches = -1, .at = IPoint{864, 300}}));  // its right edge is out
  EXPECT_EQ(work(v, 100, 99), 86);
  EXPECT_TRUE(v.move({.notches = -0.5, .at = IPoint{36, 256}}));  // 1.5 rows: one now
  EXPECT_EQ(work(v, 100, 99), 85);
  EXPECT_TRUE(v.move({.notches = -0.5, .at = IPoint{863, 505}}));  // and the half left over
  EXPECT_EQ(work(v, 100, 99), 83);
  v.move({.rows = 1});  // a key moves whole rows; the wheel's part is dropped
  EXPECT_EQ(work(v, 100, 99), 84);
}

TEST(OutputView, TheThumbSpansTheTrack) {
  OutputView v;
  work(v, 140, 139);  // 14 of 140 shown: a tenth of the track
  EXPECT_DOUBLE_EQ(v.thumbLength(200, 16), 20);
  EXPECT_DOUBLE_EQ(v.thumbTop(200, 16), 180);  // at the end
  v.move({.pages = -wholeList});
  work(v, 140, 139);
  EXPECT_DOUBLE_EQ(v.thumbTop(200, 16), 0);
  work(v, 5000, 4999);
  EXPECT_DOUBLE_EQ(v.thumbLength(200, 16), 16);  // never thinner than the least
}

TEST(ClipboardLog, CutAtTheCapFromALineAndValidUtf8) {
  struct Case {
    const char* name;
    std::string text;
    size_t cap;
    std::string want;
  } cases[] = {
      {"within the cap: as it is", "a\nb\n", 10, "a\nb\n"},
      {"exactly the cap: as it is", "ab\ncd\n", 6, "ab\ncd\n"},
      {"longer: from the first whole line", "first\nsecond\nthird\n", 12, "third\n"},
      {"the cut falls on a line's start", "first\nsecond\n", 7, "second\n"},
      {"no line starts inside: from a whole character", "xx\xc3\xa9\xc3\xa9", 3, "\xc3\xa9"},
      {"malformed bytes become U+FFFD", "a\xff" "b\xc3", 10, "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
      {"a NUL would end the clipboard's text", std::string("a\0b", 3), 10, "a\xef\xbf\xbd" "b"},
      {"an empty log", "", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clipboardLog(c.text, c.cap), c.want) << c.name;
}
