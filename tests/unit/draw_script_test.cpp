// Text in other scripts: characters the compiled-in faces lack drawn from the system's fonts
// (fonts-noto-cjk and fonts-noto-core here), counted by width, fit and wrap, on the baseline;
// right-to-left runs put in visual order; the box only where no font has the character.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw_fonts.h"

namespace {

class Script : public ::testing::Test {
 protected:
  void SetUp() override { setUpFaces(cv); }
  Canvas cv;

  // The image of s drawn alone, white on black, at (4, 4).
  std::vector<uint32_t> image(const std::string& s, double size = 24) {
    cv.beginFrame(360, 48);
    cv.fill(rgb(0));
    cv.text(s, 4, 4, size, regular, white);
    cv.endFrame();
    std::vector<uint32_t> px;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 360; ++x) {
        Rgba c = cv.pixel(x, y);
        px.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
      }
    return px;
  }
  // The lowest row with ink in image(s).
  int lowestInk(const std::string& s, double size) {
    auto px = image(s, size);
    int low = -1;
    for (size_t i = 0; i < px.size(); ++i)
      if (px[i] != 0) low = int(i / 360);
    return low;
  }
};

bool inks(const std::vector<uint32_t>& px) {
  for (uint32_t p : px)
    if (p != 0) return true;
  return false;
}

std::string runsOf(const Canvas::Makeup& m) {
  std::string out;
  for (const auto& r : m.runs) out += (out.empty() ? "" : "|") + r.text + (r.rtl ? "<" : ">");
  return out;
}

}  // namespace

#ifndef _WIN32
// The system fonts these draw with are Debian's; under Wine, tests/windows/fonts_test.sh puts a
// face into the Fonts folder and reads the start screen.

// Two names of one length in a script: neither has a box, and they do not look alike (as two
// rows of boxes would).
TEST_F(Script, EveryScriptDrawsItsOwnLetters) {
  struct Case {
    const char* script;
    std::string a, b;
    bool system;  // the compiled-in face lacks the script: a system face draws it
  } cases[] = {
      {"Japanese", "ゲーム", "ひらが", true},
      {"Chinese", "游戏", "中文", true},
      {"Korean", "게임", "한국", true},
      {"Greek", "Παιχνίδι", "Ελληνικά", false},
      {"Cyrillic", "Игры", "Папа", false},
      {"Arabic", "العربية", "ألعابنا", false},
      {"Hebrew", "משחקים", "ישראלי", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    for (const std::string* s : {&c.a, &c.b}) {
      const Canvas::Makeup m = cv.makeup(*s, 24, regular);
      EXPECT_EQ(m.missing, 0u) << *s;
      ASSERT_FALSE(m.runs.empty());
      EXPECT_EQ(m.runs[0].family != "DejaVu Sans", c.system) << m.runs[0].family;
    }
    const auto a = image(c.a), b = image(c.b);
    EXPECT_TRUE(inks(a));
    EXPECT_NE(a, b);
  }
}

#endif

TEST_F(Script, ACharacterNoFontHasIsTheBoxAsBefore) {
  // A private-use character of plane 16: no font gives it a glyph.
  const Canvas::Makeup m = cv.makeup("a\U0010FFFDb", 24, regular);
  EXPECT_EQ(m.missing, 1u);
  ASSERT_EQ(m.runs.size(), 1u);
  EXPECT_EQ(m.runs[0].family, "DejaVu Sans");
  EXPECT_TRUE(inks(image("\U0010FFFD")));
}

#ifndef _WIN32
// A path mixes faces in one line: the system face's run sits between the compiled-in face's.
TEST_F(Script, APathMixesFacesInOneLine) {
  const Canvas::Makeup m = cv.makeup("/home/ゲーム/x", 15, bold);
  EXPECT_EQ(m.missing, 0u);
  ASSERT_EQ(m.runs.size(), 3u);
  EXPECT_EQ(runsOf(m), "/home/>|ゲーム>|/x>");
  EXPECT_EQ(m.runs[0].family, m.runs[2].family);
  EXPECT_NE(m.runs[1].family, m.runs[0].family);
}

#endif

// Runs in the order the bidirectional algorithm puts them in a left-to-right paragraph.
TEST_F(Script, RightToLeftRunsAreInVisualOrder) {
  struct Case {
    std::string text, runs;
  } cases[] = {
      {"/home/العربية/x", "/home/>|العربية<|/x>"},
      {"ab/עברית/cd", "ab/>|עברית<|/cd>"},
      // Numbers inside a right-to-left stretch stay left to right, the stretch turns round.
      {"ab עברית 123 שלום cd", "ab >| שלום<|123>|עברית <| cd>"},
      {"plain latin", "plain latin>"},
  };
  for (const Case& c : cases) EXPECT_EQ(runsOf(cv.makeup(c.text, 15, regular)), c.runs) << c.text;
}

TEST_F(Script, HebrewReadsRightToLeftInPixels) {
  // A left-to-right override draws the letters in the order given: the word reversed under it
  // must look like the word itself, and the word under it must not.
  const std::string word = "עברית", reversed = "תירבע";
  const auto drawn = image(word);
  EXPECT_EQ(drawn, image("\u202D" + reversed + "\u202C"));
  EXPECT_NE(drawn, image("\u202D" + word + "\u202C"));
}

#ifndef _WIN32
// Widths, fit and wrap count the system face's glyphs (a CJK glyph is an em wide, the box of
// the compiled-in face well under one).
TEST_F(Script, WidthFitAndWrapCountSystemGlyphs) {
  EXPECT_NEAR(cv.width("日本語", 20, regular), 60, 1.5);
  EXPECT_EQ(cv.wrap("日本語 日本語", 20, regular, 100).size(), 2u);
  std::string longPath = "/home/";
  for (int i = 0; i < 30; ++i) longPath += "ゲーム";
  longPath += "/x";
  const std::string fitted(cv.fit(longPath, 14, regular, 200));
  EXPECT_LE(cv.width(fitted, 14, regular), 200);
  EXPECT_GT(cv.width(fitted, 14, regular), 170);
  EXPECT_NE(fitted.find("\u2026"), std::string::npos);
  EXPECT_EQ(fitted.substr(0, 6), "/home/");
  EXPECT_EQ(fitted.substr(fitted.size() - 2), "/x");
}

TEST_F(Script, SystemGlyphsSitOnTheSameBaseline) {
  // The ideograph dips a little below the baseline in its design; a face placed by its own
  // ascent would sit a fifth of an em off.
  const double size = 40;
  EXPECT_NEAR(lowestInk("日", size), lowestInk("H", size), 0.1 * size);
  EXPECT_NEAR(lowestInk("日H", size), lowestInk("H日", size), 0);
}

// An emoji the compiled-in face lacks (a fox), from a colour font (fonts-noto-color-emoji), comes
// out in its colours, whatever the
// text's own colour: such a font has no outlines, only colour images, which a face loaded
// without bitmaps would leave blank.
TEST_F(Script, EmojiAreInColour) {
  const Canvas::Makeup m = cv.makeup("ok \U0001F98A", 24, regular);
  EXPECT_EQ(m.missing, 0u);
  ASSERT_EQ(m.runs.size(), 2u);
  EXPECT_EQ(m.runs[1].family, "Noto Color Emoji");
  size_t coloured = 0;
  for (uint32_t p : image("\U0001F98A")) {
    const int r = int(p >> 16), g = int(p >> 8 & 255), b = int(p & 255);
    coloured += std::max({r, g, b}) - std::min({r, g, b}) > 64;
  }
  EXPECT_GT(coloured, 100u);
}
#endif
