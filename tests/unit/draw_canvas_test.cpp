// Shapes, buttons, cards and clips: the areas a frame registers, hover, the skip of unchanged
// frames, and pixels read back from the rasterised image.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "draw_fonts.h"

namespace {

// A canvas of the whole window at scale k, with the faces and a pointer position in device
// pixels (none when absent).
class CanvasKit : public ::testing::Test {
 protected:
  void SetUp() override { setUpFaces(cv); }
  void frameAt(double k) {
    cv.k = k;
    cv.beginFrame(int(900 * k), int(580 * k));
    cv.fill(bg);
  }
  Canvas cv;
};

std::vector<uint8_t> imageBytes(const Canvas& cv) {
  std::vector<uint8_t> out;
  for (int y = 0; y < cv.imageH(); ++y) {
    const uint8_t* row = cv.pixels() + size_t(y) * size_t(cv.stride());
    for (int x = 0; x < cv.imageW() * 4; ++x) out.push_back((x % 4 == 3) ? 0 : row[x]);
  }
  return out;
}

}  // namespace

// ---- colours and areas ------------------------------------------------------------------------

TEST(Colour, LightenSaturates) {
  struct Case { Rgba in; int d; Rgba want; } cases[] = {
      {rgb(0xf0f0f0), 24, Rgba{255, 255, 255, 255}},     // 264 is held at 255, not wrapped to 8
      {rgb(0x2a3142), 24, Rgba{66, 73, 90, 255}},
      {Rgba{250, 10, 128, 255}, 12, Rgba{255, 22, 140, 255}},
      {Rgba{5, 200, 0, 255}, -10, Rgba{0, 190, 0, 255}},  // and 0 below
      {Rgba{1, 2, 3, 40}, 0, Rgba{1, 2, 3, 255}},         // always opaque
  };
  for (auto& c : cases) EXPECT_EQ(lighten(c.in, c.d), c.want) << int(c.in.r) << " " << c.d;
  EXPECT_EQ(rgb(0x10131a), (Rgba{0x10, 0x13, 0x1a, 255}));
}

TEST(Area, PointerPositionsAndBoxesDropFractions) {
  EXPECT_EQ(logicalPoint(151, 76, 1.5), (IPoint{100, 50}));
  EXPECT_EQ(logicalPoint(599, 179, 2), (IPoint{299, 89}));
  EXPECT_EQ(logicalPoint(600, 180, 2), (IPoint{300, 90}));
  EXPECT_EQ(logicalPoint(7, 9, 1), (IPoint{7, 9}));
  struct Case { double x, y, w, h; IRect want; } cases[] = {
      {100, 50, 200, 40, {100, 50, 300, 90}},
      {10.7, 20.2, 5.6, 30.9, {10, 20, 16, 51}},
      {10.7, 20.2, -5, -30, {5, -9, 10, 20}},  // corners put in order
      {0.5, 0.5, 0.4, 0.4, {0, 0, 0, 0}},      // empty
  };
  for (auto& c : cases) EXPECT_EQ(Canvas::area(c.x, c.y, c.w, c.h), c.want) << c.x << "," << c.y;
  EXPECT_EQ((IRect{0, 0, 10, 10}).intersect({5, 5, 20, 20}), (IRect{5, 5, 10, 10}));
  EXPECT_EQ((IRect{0, 0, 10, 10}).intersect({10, 0, 20, 10}), IRect{});
}

// ---- buttons: hover and hit areas ---------------------------------------------------------------

TEST_F(CanvasKit, ButtonHoverEdges) {
  struct Case { const char* name; double k; int64_t px, py; bool over; } cases[] = {
      {"left top corner", 1, 100, 50, true},
      {"inside", 1, 299, 89, true},
      {"right edge", 1, 300, 60, false},
      {"bottom edge", 1, 150, 90, false},
      {"left of it", 1, 99, 60, false},
      {"k 2, last device pixel inside", 2, 599, 179, true},
      {"k 2, right edge", 2, 600, 100, false},
      {"k 1.5, drops to the bottom edge", 1.5, 160, 135, false},
      {"k 1.5, inside", 1.5, 151, 76, true},
  };
  for (auto& c : cases) {
    frameAt(c.k);
    cv.setPointer(c.px, c.py);
    int clicked = 0;
    cv.button(100, 50, 200, 40, "Open", {}, [&] { ++clicked; });
    EXPECT_EQ(cv.hover, c.over) << c.name;
    ASSERT_EQ(cv.nextHits.size(), 1u) << c.name;
    EXPECT_EQ(cv.nextHits[0].r, (IRect{100, 50, 300, 90})) << c.name;
    cv.nextHits[0].fn();
    EXPECT_EQ(clicked, 1) << c.name;
    cv.endFrame();
  }
}

TEST_F(CanvasKit, FramesStartWithoutHitsOrHover) {
  frameAt(1);
  cv.setPointer(120, 60);
  cv.button(100, 50, 200, 40, "Open", {}, [] {});
  ASSERT_TRUE(cv.hover);
  cv.endFrame();
  cv.beginFrame(900, 580);
  EXPECT_FALSE(cv.hover);
  EXPECT_TRUE(cv.nextHits.empty());
  cv.clearPointer();
  cv.button(100, 50, 200, 40, "Open", {}, [] {});
  EXPECT_FALSE(cv.hover);
}

// Each area keeps the label it was drawn with: a literal, frame text, or a card's own title.
TEST_F(CanvasKit, HitsKeepDrawingOrderAndLabels) {
  frameAt(1);
  std::vector<int> order;
  const std::string title = "Extra voices";
  cv.button(734, 50, 130, 30, "All games", {}, [&] { order.push_back(1); });
  cv.button(600, 40, 200, 54, cv.print("Build {}", 2), {.primary = true}, [&] { order.push_back(2); });
  cv.clickable(Canvas::area(36, 180, 266, 56), title, [&] { order.push_back(3); });
  ASSERT_EQ(cv.nextHits.size(), 3u);
  std::vector<std::string> labels;
  for (auto& h : cv.nextHits) {
    h.fn();
    labels.emplace_back(h.label);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(labels, (std::vector<std::string>{"All games", "Build 2", "Extra voices"}));
}

// Buttons, cards and rows take their places in one order: the focus index counts them all, and
// a thing cut away by the clip is skipped, neither focused nor hovered.
TEST_F(CanvasKit, ClickablesShareOneFocusOrder) {
  struct Case {
    const char* name;
    int64_t focus;
    bool ringed;             // the button draws its focus ring
    std::vector<bool> want;  // focused: the card, the clipped row, the last card
  } cases[] = {
      {"none", -1, false, {false, false, false}},
      {"the button", 0, true, {false, false, false}},
      {"the card", 1, false, {true, false, false}},
      {"after the clipped row", 2, false, {false, false, true}},
  };
  for (const auto& c : cases) {
    frameAt(1);
    cv.focus = c.focus;
    cv.setPointer(40, 300);  // over the clipped row's place only
    std::vector<bool> got;
    cv.button(100, 50, 200, 40, "", {}, [] {});
    got.push_back(cv.clickable(Canvas::area(36, 180, 266, 56), "card", [] {}).focused);
    cv.beginClip({0, 400, 900, 500});
    const Pressable row = cv.clickable(Canvas::area(36, 290, 266, 32), "row", [] {});
    cv.endClip();
    EXPECT_FALSE(row.hovered) << c.name;
    got.push_back(row.focused);
    got.push_back(cv.clickable(Canvas::area(300, 180, 266, 56), "last card", [] {}).focused);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(cv.nextHits.size(), 3u) << c.name;
    EXPECT_FALSE(cv.hover) << c.name;
    cv.endFrame();
    EXPECT_EQ(cv.pixel(98, 70) == cv.accent, c.ringed) << c.name;
  }
}

// (The label keeps its kind: bold on a primary button, enabled or not.)
TEST_F(CanvasKit, DisabledButtonNeverLightsNorRegisters) {
  for (bool primary : {false, true}) {
    frameAt(1);
    cv.setPointer(150, 70);
    cv.button(100, 50, 200, 40, "", {.primary = primary, .enabled = false}, [] { FAIL() << "disabled button ran"; });
    EXPECT_FALSE(cv.hover);
    EXPECT_TRUE(cv.nextHits.empty());
    // The primary one draws exactly what the plain one drew: its frame is not even rasterised.
    EXPECT_EQ(cv.endFrame(), !primary) << primary;
    EXPECT_EQ(cv.pixel(110, 70), panel);
  }
}

TEST_F(CanvasKit, ClipCutsAreasAndDrawing) {
  const IRect view{0, 158, 900, 540};
  struct Case {
    const char* name;
    double y;
    int64_t py;  // pointer at x 100
    bool over;
    std::optional<IRect> area;
  } cases[] = {
      {"half under the top, pointer on the hidden part", 140, 150, false, IRect{36, 158, 302, 172}},
      {"half under the top, pointer on the visible part", 140, 160, true, IRect{36, 158, 302, 172}},
      {"half under the bottom", 520, 530, true, IRect{36, 520, 302, 540}},
      {"below the bottom edge", 530, 539, true, IRect{36, 530, 302, 540}},
      {"wholly above", 100, 110, false, std::nullopt},
      {"touching the top edge from above", 126, 150, false, std::nullopt},
  };
  for (auto& c : cases) {
    frameAt(1);
    cv.setPointer(100, c.py);
    cv.beginClip(view);
    EXPECT_EQ(cv.clip, view);
    cv.button(36, c.y, 266, 32, "", {}, [] {});
    cv.endClip();
    EXPECT_TRUE(cv.clip.empty()) << c.name;
    EXPECT_EQ(cv.hover, c.over) << c.name;
    if (c.area) {
      ASSERT_EQ(cv.nextHits.size(), 1u) << c.name;
      EXPECT_EQ(cv.nextHits[0].r, *c.area) << c.name;
    } else {
      EXPECT_TRUE(cv.nextHits.empty()) << c.name;
    }
    // Outside the clip nothing of the button is drawn.
    cv.endFrame();
    if (c.y < 158) {
      EXPECT_EQ(cv.pixel(100, int(c.y) + 2), bg) << c.name;
    }
  }
  // Unclipped again after endClip: the same button draws and registers whole.
  cv.clearPointer();
  frameAt(1);
  cv.button(36, 140, 266, 32, "", {}, [] {});
  cv.endFrame();
  EXPECT_EQ(cv.nextHits.at(0).r, (IRect{36, 140, 302, 172}));
  EXPECT_EQ(cv.pixel(100, 142), edge);
}

TEST_F(CanvasKit, ClipInDevicePixelsAtFractionalScale) {
  frameAt(1.5);
  cv.beginClip({0, 158, 900, 540});
  cv.fill(good);
  cv.endClip();
  cv.endFrame();
  // 158 × 1.5 = 237 and 540 × 1.5 = 810: the rows from 237 up to, not including, 810.
  EXPECT_EQ(cv.pixel(10, 236), bg);
  EXPECT_EQ(cv.pixel(10, 237), good);
  EXPECT_EQ(cv.pixel(1349, 809), good);
  EXPECT_EQ(cv.pixel(10, 810), bg);
}

TEST_F(CanvasKit, ButtonLabelSizeFollowsHeight) {
  struct Case { double h; bool primary; std::pair<int64_t, int64_t> key; } cases[] = {
      {54, false, {72, regular}}, {50, false, {72, regular}}, {49.9, false, {60, regular}},
      {40, false, {60, regular}}, {54, true, {72, bold}},     {30, true, {60, bold}},
  };
  for (auto& c : cases) {
    Canvas fresh;
    setUpFaces(fresh);
    fresh.beginFrame(900, 580);
    fresh.button(100, 100, 200, c.h, "Label", {.primary = c.primary}, [] {});
    EXPECT_EQ(fresh.faces.size(), 1u) << c.h;
    EXPECT_TRUE(fresh.faces.contains(c.key)) << c.h << " " << c.primary;
  }
}

// ---- pixels -----------------------------------------------------------------------------------

TEST_F(CanvasKit, ButtonFillsAtEveryScale) {
  struct Case { bool primary, hovered; Rgba want; } cases[] = {
      {false, false, edge},
      {false, true, lighten(edge, 24)},
      {true, false, defaultAccent},
      {true, true, lighten(defaultAccent, 24)},
  };
  for (double k : {1.0, 1.5, 2.0}) {
    for (auto& c : cases) {
      frameAt(k);
      if (c.hovered) cv.setPointer(int64_t(150 * k), int64_t(120 * k));
      else cv.clearPointer();
      cv.button(100, 100, 200, 40, "", {.primary = c.primary}, [] {});
      cv.endFrame();
      EXPECT_EQ(cv.pixel(int(200 * k), int(120 * k)), c.want) << k << " " << c.primary << c.hovered;
      EXPECT_EQ(cv.pixel(int(110 * k), int(120 * k)), c.want);
      EXPECT_EQ(cv.pixel(int(95 * k), int(120 * k)), bg);
      EXPECT_EQ(cv.pixel(int(200 * k), int(145 * k)), bg);
    }
  }
}

TEST_F(CanvasKit, AccentFillsPrimaryButtons) {
  frameAt(1);
  cv.accent = rgb(0x2060c0);
  cv.button(100, 100, 200, 54, "", {.primary = true}, [] {});
  cv.endFrame();
  EXPECT_EQ(cv.pixel(150, 127), rgb(0x2060c0));
}

// Text ink lies inside the text's line box and scales with k.
TEST_F(CanvasKit, TextInkInsideItsBox) {
  size_t inked[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    double k = i + 1;
    frameAt(k);
    const double x = 50, y = 40, size = 28;
    double w = cv.width("Quorvale", size, bold);
    cv.text("Quorvale", x, y, size, bold, ink);
    ASSERT_TRUE(cv.endFrame());
    for (int py = 0; py < int(120 * k); ++py) {
      for (int px = 0; px < int(400 * k); ++px) {
        if (cv.pixel(px, py) == bg) continue;
        bool inBox = px >= int(x * k) - 1 && px <= int((x + w) * k) + 1 && py >= int(y * k) &&
                     py < int((y + 1.25 * size) * k);
        EXPECT_TRUE(inBox) << "ink at " << px << "," << py << " k " << k;
        if (!inBox) return;
        ++inked[i];
      }
    }
  }
  EXPECT_GT(inked[0], 200u);
  EXPECT_GT(inked[1], 3 * inked[0]);  // four times the area, give or take the edges
  EXPECT_LT(inked[1], 5 * inked[0]);
}

TEST_F(CanvasKit, TextColourAndBaseline) {
  frameAt(1);
  cv.rect(0, 0, 300, 100, rgb(0x000000));
  cv.text("\u2588", 10, 10, 40, mono, good);  // a full block: solid from ascent to descent
  cv.endFrame();
  const double ascent = cv.face(40, mono).ascent;
  // Solid ink just above the baseline, in the glyph's own colour.
  EXPECT_EQ(cv.pixel(20, int(10 + ascent) - 3), good);
  EXPECT_EQ(cv.pixel(20, 8), rgb(0x000000));
}

TEST_F(CanvasKit, RoundedBoxRadiusIsLimitedByItsSize) {
  std::vector<uint8_t> img[3];
  double radii[3] = {8, 7, 5};
  for (int i = 0; i < 3; ++i) {
    frameAt(1);
    cv.round(20.3, 20.6, 120, 14, radii[i], edge);
    cv.endFrame();
    img[i] = imageBytes(cv);
  }
  EXPECT_EQ(img[0], img[1]) << "radius 8 on a box 14 high is radius 7";
  EXPECT_NE(img[1], img[2]);
  // The pill's ends are round: the corner pixel is background, the middle of the end is not.
  frameAt(1);
  cv.round(20, 20, 120, 14, 8, edge);
  cv.endFrame();
  EXPECT_EQ(cv.pixel(20, 20), bg);
  EXPECT_EQ(cv.pixel(25, 27), edge);
}

TEST_F(CanvasKit, DotsAndLinesScale) {
  frameAt(2);
  cv.dot(100, 100, good);
  cv.line(200, 100, 300, 100, 2.5, white);
  cv.card(300, 100, "GAME");
  cv.endFrame();
  EXPECT_EQ(cv.pixel(200, 200), good);
  EXPECT_EQ(cv.pixel(200 + 8, 200), good);   // 4 units from the centre
  EXPECT_EQ(cv.pixel(200 + 12, 200), bg);    // 6 units
  EXPECT_EQ(cv.pixel(500, 200), white);
  EXPECT_EQ(cv.pixel(500, 204), bg);         // the stroke is 2.5 units wide around y 100
  EXPECT_EQ(cv.pixel(2 * 40, 2 * 380), panel);
  EXPECT_EQ(cv.pixel(2 * 30, 2 * 380), bg);  // cards start at x 36
  EXPECT_EQ(cv.pixel(2 * 870, 2 * 380), bg);  // and end at 864
}

// ---- unchanged frames -------------------------------------------------------------------------

TEST_F(CanvasKit, UnchangedFramesAreNotRasterised) {
  auto draw = [&](Rgba c, std::string_view label, int w = 900) {
    cv.beginFrame(w, 580);
    cv.fill(bg);
    cv.button(100, 100, 200, 40, label, {}, [] {});
    cv.rect(10, 10, 20, 20, c);
    return cv.endFrame();
  };
  struct Step { const char* name; Rgba c; const char* label; int w; bool force; bool drawn; } steps[] = {
      {"first frame", good, "Open", 900, false, true},
      {"same again", good, "Open", 900, false, false},
      {"and again", good, "Open", 900, false, false},
      {"a colour changes", warn, "Open", 900, false, true},
      {"back to the first", good, "Open", 900, false, true},
      {"a label of the same length", good, "Opem", 900, false, true},
      {"same as the last", good, "Opem", 900, false, false},
      {"asked to", good, "Opem", 900, true, true},
      {"after the forced one", good, "Opem", 900, false, false},
      {"a new size", good, "Opem", 800, false, true},
  };
  for (auto& s : steps) {
    if (s.force) cv.forceRaster();
    EXPECT_EQ(draw(s.c, s.label, s.w), s.drawn) << s.name;
    EXPECT_EQ(cv.imageW(), s.w) << s.name;
  }
  // The skipped frames left the image as the last raster made it.
  EXPECT_EQ(cv.pixel(15, 15), good);
}

TEST_F(CanvasKit, HoverChangesTheFrame) {
  cv.setPointer(5, 5);
  frameAt(1);
  cv.button(100, 100, 200, 40, "Open", {}, [] {});
  EXPECT_TRUE(cv.endFrame());
  cv.setPointer(150, 120);
  frameAt(1);
  cv.button(100, 100, 200, 40, "Open", {}, [] {});
  EXPECT_TRUE(cv.endFrame());
  EXPECT_EQ(cv.pixel(110, 120), lighten(edge, 24));
  frameAt(1);
  cv.button(100, 100, 200, 40, "Open", {}, [] {});
  EXPECT_FALSE(cv.endFrame());
}

TEST_F(CanvasKit, ScaleChangeRedrawsWithOtherFaces) {
  frameAt(1);
  cv.text("Build", 10, 10, 15, regular, ink);
  EXPECT_TRUE(cv.endFrame());
  // Same image size, another scale: the text's face differs, so the frame does.
  cv.k = 2;
  cv.beginFrame(900, 580);
  cv.fill(bg);
  cv.text("Build", 5, 5, 15, regular, ink);
  EXPECT_TRUE(cv.endFrame());
}

TEST_F(CanvasKit, PngOfTheImage) {
  EXPECT_FALSE(cv.png());
  frameAt(1);
  cv.endFrame();
  auto png = cv.png();
  ASSERT_TRUE(png) << png.error().text();
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// ---- damage: only what changed is rasterised again --------------------------------------------

namespace {

// A work screen in miniature: a bar whose highlight moves, the time so far, a panel that comes
// and goes between them and the rest, a clipped list that scrolls, buttons after it.
struct Scene {
  double glow = 36;          // the highlight's left edge
  std::string took = "12s";  // the time so far
  bool details = false;      // the panel between the bar and the list
  double scroll = 0;         // the list's rows move up by this
  int64_t clipBottom = 400;  // where the list is cut
  bool dot = false;          // a dot over the seam below
  Rgba back = bg;
};

void drawScene(Canvas& cv, const Scene& s) {
  cv.beginFrame(int(900 * cv.k), int(580 * cv.k));
  cv.fill(s.back);
  cv.rect(0, 0, 900, 96, rgb(0x0b0e14));
  cv.text("Building your vesk", 36, 120, 24, bold, ink);
  cv.round(36, 196, 828, 14, 7, panel);
  cv.round(36, 196, 400, 14, 7, cv.accent);
  cv.round(s.glow, 196, 60, 14, 7, lighten(cv.accent, 50));
  cv.text(s.took + " so far. The first build is long; you can leave it running.", 36, 222, 14, regular, dim);
  if (s.details) {
    cv.round(36, 256, 828, 30, 8, rgb(0x0a0c11));
    cv.text("[3/60] step three", 52, 262, 12, mono, dim);
  }
  cv.beginClip({36, 300, 864, s.clipBottom});
  for (int i = 0; i < 6; ++i) {
    const double y = 300 + 24 * i - s.scroll;
    cv.round(36, y, 828, 20, 6, i % 2 ? panel : edge);
    cv.text("Row " + std::to_string(i), 48, y + 2, 13, regular, ink);
  }
  cv.endClip();
  // Two boxes of one colour that meet inside a pixel, with another colour drawn between them:
  // each is filled on its own, so the pixel they share is covered twice.
  cv.rect(36, 430.5, 100.5, 10, panel);
  cv.rect(700, 430, 10, 10, warn);
  cv.rect(136.5, 430.5, 50, 10, panel);
  if (s.dot) cv.circle(139, 436, 2, good);
  cv.line(40, 470, 860, 470, 1.5, edge);
  cv.button(36, 518, 160, 40, "Show details", {}, [] {});
  cv.button(704, 518, 160, 40, "Cancel", {}, [] {});
}

// Where two images of one size differ: how many pixels, the box around them and one pair of
// values; empty when they agree.
std::string differences(const Canvas& a, const Canvas& b) {
  if (imageBytes(a) == imageBytes(b)) return "";
  int64_t n = 0;
  IRect around{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  std::string first;
  for (int y = 0; y < a.imageH(); ++y)
    for (int x = 0; x < a.imageW(); ++x) {
      const Rgba p = a.pixel(x, y), q = b.pixel(x, y);
      if (p == q) continue;
      if (n++ == 0)
        first = testing::PrintToString(std::vector<int>{p.r, p.g, p.b}) + " against " +
                testing::PrintToString(std::vector<int>{q.r, q.g, q.b});
      around = {std::min<int64_t>(around.x0, x), std::min<int64_t>(around.y0, y), std::max<int64_t>(around.x1, x + 1),
                std::max<int64_t>(around.y1, y + 1)};
    }
  return std::to_string(n) + " pixels in " + std::to_string(around.x0) + "," + std::to_string(around.y0) + " " +
         std::to_string(around.x1) + "," + std::to_string(around.y1) + ", first " + first;
}

IRect scaled(IRect r, double k) {
  // Window units to device pixels, with the boxes' anti-aliased edges and glyph ink.
  return {int64_t(std::floor(double(r.x0) * k)) - 3, int64_t(std::floor(double(r.y0) * k)) - 3,
          int64_t(std::ceil(double(r.x1) * k)) + 3, int64_t(std::ceil(double(r.y1) * k)) + 3};
}

bool inside(const IRect& r, const IRect& in) {
  return r.x0 >= in.x0 && r.y0 >= in.y0 && r.x1 <= in.x1 && r.y1 <= in.y1;
}

}  // namespace

// Each frame of a run drawn on one canvas, which rasterises only the damage, and on another that
// is made to rasterise everything: the images agree pixel for pixel, and the damage stays where
// the change was.
TEST(Damage, OnlyTheChangedPartsAreRasterisedAndTheImageIsWhole) {
  const IRect bar{36, 196, 864, 210}, took{36, 222, 864, 242}, details{36, 256, 864, 286},
      list{36, 300, 864, 420}, whole{-100, -100, 10000, 10000};
  struct Step {
    const char* name;
    Scene s;
    bool drawn;
    IRect within;      // every piece of the damage lies here (window units)
    size_t pieces;     // how many pieces, 0 for any
  } steps[] = {
      {"first frame", {}, true, whole, 1},
      {"nothing moved", {}, false, {}, 0},
      {"the highlight moves", {.glow = 40}, true, bar, 1},
      {"it moves on", {.glow = 44}, true, bar, 1},
      {"it jumps along the bar", {.glow = 800}, true, bar, 1},
      {"and wraps round", {.glow = 36}, true, bar, 1},
      {"a second passes", {.took = "13s"}, true, took, 1},
      {"a longer time", {.took = "1m0s"}, true, took, 1},
      {"the panel comes", {.took = "1m0s", .details = true}, true, details, 1},
      {"and goes", {.took = "1m0s"}, true, details, 1},
      {"the list scrolls", {.took = "1m0s", .scroll = 7}, true, list, 1},
      {"its clip grows", {.took = "1m0s", .scroll = 7, .clipBottom = 420}, true, list, 0},
      {"the highlight and the time together", {.glow = 90, .took = "1m1s", .scroll = 7, .clipBottom = 420}, true,
       {36, 196, 864, 242}, 0},
      {"a dot by the seam", {.glow = 90, .took = "1m1s", .scroll = 7, .clipBottom = 420, .dot = true}, true,
       {130, 428, 146, 444}, 1},
      {"a new background", {.back = panel}, true, whole, 1},
  };
  for (double k : {1.0, 1.5}) {
    Canvas cv, full;
    setUpFaces(cv, k);
    setUpFaces(full, k);
    for (const Step& st : steps) {
      SCOPED_TRACE(testing::Message() << "k=" << k << ": " << st.name);
      drawScene(cv, st.s);
      EXPECT_EQ(cv.endFrame(), st.drawn);
      full.forceRaster();
      drawScene(full, st.s);
      full.endFrame();
      EXPECT_EQ(imageBytes(cv), imageBytes(full));
      if (!st.drawn) {
        EXPECT_TRUE(cv.damage().empty());
        continue;
      }
      ASSERT_FALSE(cv.damage().empty());
      if (st.pieces) {
        EXPECT_EQ(cv.damage().size(), st.pieces);
      }
      const IRect in = scaled(st.within, k);
      for (const IRect& d : cv.damage()) {
        EXPECT_TRUE(inside(d, in)) << d.x0 << "," << d.y0 << " " << d.x1 << "," << d.y1;
        EXPECT_FALSE(d.empty());
      }
    }
    EXPECT_EQ(full.damage(), (std::vector<IRect>{IRect{0, 0, int64_t(900 * k), int64_t(580 * k)}}));
  }
}

// Where the highlight moved from and to is damaged, and nothing above or below the bar's row: a
// piece that reaches the bar's rounded track takes in all of it, since cutting through its
// rounded ends would change how cairo covers their edge pixels.
TEST(Damage, CoversTheOldAndTheNewPlaceOfAMovedBox) {
  Canvas cv;
  setUpFaces(cv);
  drawScene(cv, {.glow = 700});
  cv.endFrame();
  drawScene(cv, {.glow = 100});
  ASSERT_TRUE(cv.endFrame());
  auto damaged = [&](int64_t x, int64_t y) {
    for (const IRect& d : cv.damage())
      if (d.contains(x, y)) return true;
    return false;
  };
  for (int64_t x : {36, 100, 130, 159, 700, 730, 759, 863}) EXPECT_TRUE(damaged(x, 203)) << x;
  for (int64_t y : {130, 190, 230, 320, 530}) EXPECT_FALSE(damaged(300, y)) << y;
}

// Runs of random frames, each a small edit of the one before (a box moved or resized, a colour or
// text changed, a command added or taken out, a clip moved), at a fractional scale: the canvas
// that rasterises only its damage always holds the image of a whole raster.
TEST(Damage, RandomEditsAgreeWithWholeRasters) {
  enum Kind { box, roundBox, dot, stroke, label, glass, clipped, kinds };
  struct Item {
    int kind = box;
    double x = 0, y = 0, w = 0, h = 0;
    Rgba c;
    std::string s;
  };
  std::mt19937 rng;
  std::vector<Item> items;
  auto num = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
  const Rgba colours[] = {bg, panel, edge, ink, good, warn, rgb(0x0b0e14)};
  // Also letters from the system's faces (CJK, a colour emoji) and a right-to-left word.
  const char* words[] = {"Step", "Åg", "jÉ|", "so far", "…", "Wq", "x", "日本", "عربي", "\U0001F98A"};
  auto randomItem = [&] {
    Item it;
    it.kind = int(pick(kinds));
    it.x = num(-20, 300);
    it.y = num(-20, 200);
    it.w = num(-5, 120);
    it.h = num(-5, 60);
    it.c = colours[pick(std::size(colours))];
    for (size_t n = pick(3) + 1; n > 0; --n) it.s += words[pick(std::size(words))];
    return it;
  };
  auto draw = [](Canvas& cv, const std::vector<Item>& items, bool filled) {
    cv.beginFrame(int(320 * cv.k), int(220 * cv.k));
    if (filled) cv.fill(bg);
    for (const Item& it : items) {
      switch (it.kind) {
        case box: cv.rect(it.x, it.y, it.w, it.h, it.c); break;
        case roundBox: cv.round(it.x, it.y, it.w, it.h, 9, it.c); break;
        case dot: cv.circle(it.x, it.y, std::abs(it.h) / 4, it.c); break;
        case stroke: cv.line(it.x, it.y, it.x + it.w, it.y + it.h, 2.5, it.c); break;
        case label: cv.text(it.s, it.x, it.y, 9 + std::abs(it.h) / 3, int(it.s.size() % 3), it.c); break;
        case glass: cv.rect(it.x, it.y, it.w, it.h, Rgba{it.c.r, it.c.g, it.c.b, 128}); break;
        case clipped:
          cv.beginClip(Canvas::area(it.x, it.y, std::abs(it.w), std::abs(it.h)));
          cv.round(it.x - 10, it.y + 5, 80, 20, 6, it.c);
          cv.text(it.s, it.x + 2, it.y + 2, 13, regular, ink);
          cv.endClip();
          break;
      }
    }
  };
  for (auto [seed, k] : {std::pair{1u, 1.0}, {2u, 1.25}, {3u, 1.5}, {4u, 2.0}}) {
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", k=" << k);
  rng.seed(seed);
  Canvas cv, full;
  setUpFaces(cv, k);
  setUpFaces(full, k);
  items.clear();
  for (int i = 0; i < 12; ++i) items.push_back(randomItem());
  bool filled = true;
  for (int step = 0; step < 200; ++step) {
    if (!items.empty()) {
      Item& it = items[pick(items.size())];
      switch (pick(9)) {
        case 0: it.x += num(-30, 30); break;
        case 1: it.y += num(-2, 2); break;
        case 2: it.w = num(-5, 120); break;
        case 3: it.c = colours[pick(std::size(colours))]; break;
        case 4: it.s = words[pick(std::size(words))]; break;
        case 5: items.insert(items.begin() + std::ptrdiff_t(pick(items.size() + 1)), randomItem()); break;
        case 6: items.erase(items.begin() + std::ptrdiff_t(pick(items.size()))); break;
        case 7: filled = pick(10) != 0; break;  // now and then a frame that leaves black under it
        case 8: break;                          // nothing changes
      }
    } else {
      items.push_back(randomItem());
    }
    draw(cv, items, filled);
    cv.endFrame();
    full.forceRaster();
    draw(full, items, filled);
    full.endFrame();
    ASSERT_EQ(differences(cv, full), "") << "step " << step;
  }
  }
}
