// Text faces and layout: the face cache's keys, measuring through the shaper, wrap and fit.
#include <gtest/gtest.h>

#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "draw/internal.h"
#include "draw_fonts.h"

namespace {

class Text : public ::testing::Test {
 protected:
  void SetUp() override { setUpFaces(cv); }
  Canvas cv;
};

size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += std::max<size_t>(1, utf8Len(s, i));
  return n;
}

std::vector<std::string> asVector(std::span<const std::string> lines) { return {lines.begin(), lines.end()}; }

}  // namespace

// ---- face cache -------------------------------------------------------------------------------

TEST_F(Text, FaceCacheKeysOnQuarterDevicePixelsAndKind) {
  struct Use { double k, size; int kind; };
  struct Case {
    const char* name;
    std::vector<Use> uses;
    size_t entries;
    std::pair<int64_t, int64_t> key;  // the key the last use lands on
    double px;                        // and that face's size in device pixels
  } cases[] = {
      {"one use", {{1, 15, regular}}, 1, {60, regular}, 15},
      {"kinds are apart", {{1, 12, regular}, {1, 12, bold}, {1, 12, mono}}, 3, {48, mono}, 12},
      {"same quarter pixel shares the first face", {{1, 12.3, bold}, {1, 12.31, bold}}, 1, {49, bold}, 12.3},
      {"another quarter pixel is a new face", {{1, 12.3, bold}, {1, 12.2, bold}}, 2, {48, bold}, 12.2},
      {"quarter pixel boundary", {{1, 12.24, bold}, {1, 12.25, bold}}, 2, {49, bold}, 12.25},
      {"scale change adds a face", {{1, 15, regular}, {2, 15, regular}}, 2, {120, regular}, 30},
      {"scale 1.5", {{1.5, 15, regular}}, 1, {90, regular}, 22.5},
      {"same device size at two scales", {{1, 30, regular}, {2, 15, regular}}, 1, {120, regular}, 30},
  };
  for (auto& c : cases) {
    Canvas fresh;
    setUpFaces(fresh);
    const TextFace* last = nullptr;
    for (auto& u : c.uses) {
      fresh.k = u.k;
      last = &fresh.face(u.size, u.kind);
    }
    EXPECT_EQ(fresh.faces.size(), c.entries) << c.name;
    ASSERT_TRUE(fresh.faces.contains(c.key)) << c.name;
    EXPECT_EQ(&fresh.faces.at(c.key), last) << c.name;
    EXPECT_DOUBLE_EQ(last->px, c.px) << c.name;
    EXPECT_EQ(last->src, fresh.srcs[size_t(c.key.second)].get()) << c.name;
  }
}

TEST_F(Text, UnknownKindIsAProgrammingError) {
  EXPECT_THROW(cv.face(15, 3), std::invalid_argument);
  EXPECT_THROW(cv.width("x", 15, -1), std::invalid_argument);
  EXPECT_TRUE(cv.faces.empty());
}

// ---- width ------------------------------------------------------------------------------------

TEST_F(Text, WidthIsShapedPerFaceAndScaleFree) {
  EXPECT_EQ(cv.width("", 15, regular), 0);
  // Shaped, not summed per character: the pair kerns.
  EXPECT_LT(cv.width("AV", 28, regular), cv.width("A", 28, regular) + cv.width("V", 28, regular));
  // The mono face, not the proportional one, for kind mono.
  EXPECT_DOUBLE_EQ(cv.width("iiii", 13, mono), cv.width("WWWW", 13, mono));
  EXPECT_LT(cv.width("iiii", 13, regular), cv.width("WWWW", 13, regular));
  EXPECT_GT(cv.width("Build", 18, bold), cv.width("Build", 18, regular));
  // Logical units whatever the scale.
  double at1 = cv.width("Build my vesk", 18, bold);
  for (double k : {1.25, 1.5, 2.0}) {
    cv.k = k;
    EXPECT_NEAR(cv.width("Build my vesk", 18, bold), at1, 1e-9) << k;
  }
  EXPECT_GT(at1, 18 * 5);  // not device pixels of a tiny face, nor zero
  EXPECT_LT(at1, 18 * 13);
}

// ---- wrap -------------------------------------------------------------------------------------

TEST_F(Text, WrapTable) {
  const double wide = 10000;
  struct Case {
    const char* name;
    std::string text;
    std::string widthOf;  // w is the width of this text (regular 15), plus delta
    double delta;
    std::vector<std::string> want;
  } cases[] = {
      {"empty", "", "", wide, {""}},
      {"blank", "   \t ", "", wide, {""}},
      {"two line feeds between words", "one\n\ntwo", "", wide, {"one", "", "two"}},
      {"trailing line feed", "one\n", "", wide, {"one", ""}},
      {"only a line feed", "\n", "", wide, {"", ""}},
      {"runs of white space collapse", "  alpha   beta\t\tgamma  ", "", wide, {"alpha beta gamma"}},
      {"unicode spaces break too", "a\u00a0b\u2003c", "", wide, {"a b c"}},
      {"exactly w still fits", "alpha beta gamma", "alpha beta", 0, {"alpha beta", "gamma"}},
      {"a hair less breaks", "alpha beta", "alpha beta", -0.001, {"alpha", "beta"}},
      {"a wide word stands alone", "a supercalifragilistic b c", "a b c", 0,
       {"a", "supercalifragilistic", "b c"}},
      {"a wide first word", "supercalifragilistic b", "b", 0, {"supercalifragilistic", "b"}},
      {"zero width: a word per line", "x y z", "", 0, {"x", "y", "z"}},
      {"multi-byte words", "h\u00e9llo w\u00f6rld \u00f1", "w\u00f6rld \u00f1", 0,
       {"h\u00e9llo", "w\u00f6rld \u00f1"}},
      {"paragraphs wrap apart", "alpha beta\nalpha beta gamma", "alpha beta", 0,
       {"alpha beta", "alpha beta", "gamma"}},
  };
  for (auto& c : cases) {
    double w = (c.widthOf.empty() ? 0 : cv.width(c.widthOf, 15, regular)) + c.delta;
    EXPECT_EQ(asVector(cv.wrap(c.text, 15, regular, w)), c.want) << c.name;
  }
}

// Lines are built from word widths; each line, measured whole, must agree with that: it fits,
// and the next line's first word would not have.
TEST_F(Text, WrappedLinesFitAndAreFull) {
  const std::string note =
      "Installs the port next to your game. The first build downloads its own toolchain, which "
      "takes a while; later builds reuse it. Your game folder is only ever read, never changed. "
      "AVAVA To Ty We Yo LT fi ffl \u00c5ngstr\u00f6m na\u00efve caf\u00e9.";
  for (int kind : {regular, bold, mono}) {
    for (double w : {90.0, 150.0, 233.3, 400.0, 828.0}) {
      auto lines = cv.wrap(note, 15, kind, w);
      ASSERT_GT(lines.size(), 0u);
      for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " w " << w << " line " << i);
        if (lines[i].find(' ') != std::string::npos) {
          EXPECT_LE(cv.width(lines[i], 15, kind), w);
        }
        if (i + 1 < lines.size()) {
          std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
          EXPECT_GT(cv.width(lines[i] + " " + next, 15, kind), w);
        }
      }
    }
  }
}

// Frame text lives until the next frame and is then reused: a frame with fewer lines than the
// last one shows only its own, and texts of one frame do not overwrite each other.
TEST_F(Text, FrameTextLastsTheFrame) {
  cv.beginFrame(10, 10);
  auto five = cv.wrap("a\nb\nc\nd\ne", 15, regular, 500);
  std::string_view first = cv.fit("first", 14, regular, 1000);
  std::string_view second = cv.print("{} and {}", "second", 2);
  EXPECT_EQ(asVector(five), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(first, "first");
  EXPECT_EQ(second, "second and 2");
  cv.endFrame();
  cv.beginFrame(10, 10);
  EXPECT_EQ(asVector(cv.wrap("only this", 15, regular, 500)), std::vector<std::string>{"only this"});
  EXPECT_EQ(cv.fit("short", 14, regular, 1000), "short");
  cv.endFrame();
}

// ---- fit --------------------------------------------------------------------------------------

TEST_F(Text, FitTable) {
  struct Case { const char* name; std::string text; double w; std::string want; } cases[] = {
      {"four characters stay however wide", "WWWW", 1, "WWWW"},
      {"four multi-byte characters stay", "\u00e9\u00e9\u00e9\u00e9", 0, "\u00e9\u00e9\u00e9\u00e9"},
      {"fits", "abcdef", 1000, "abcdef"},
      {"five that do not fit", "abcde", 1, "ab \u2026 de"},
      {"nothing fits: cut(4) all the same", "abcdefghijklmnop", 1, "ab \u2026 op"},
      {"cuts whole code points", "\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4", 1,
       "\u00e9\u00e8 \u2026 \u00e2\u00e4"},
      {"four-byte characters", "\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604", 1,
       "\U0001F600\U0001F601 \u2026 \U0001F603\U0001F604"},
      {"a malformed byte is one character", "ab\xff" "cdef", 1, "ab \u2026 ef"},
  };
  for (auto& c : cases) EXPECT_EQ(cv.fit(c.text, 14, regular, c.w), c.want) << c.name;
}

// A long path: the kept characters are the most that fit, split evenly with the head one
// longer when odd, and the result is no wider than w.
TEST_F(Text, FitKeepsTheMostThatFit) {
  const std::string path =
      "/home/player/.local/share/Steam/steamapps/common/Quorvale/\u00fcbersetzung/data/levels.pak";
  const size_t n = codePoints(path);
  for (int kind : {regular, mono}) {
    for (double w : {60.0, 121.0, 200.0, 333.0}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " w " << w);
      std::string got(cv.fit(path, 14, kind, w));
      size_t mark = got.find(" \u2026 ");
      ASSERT_NE(mark, std::string::npos) << got;
      std::string head = got.substr(0, mark), tail = got.substr(mark + 5);
      size_t h = codePoints(head), t = codePoints(tail);
      EXPECT_TRUE(h == t || h == t + 1) << got;
      EXPECT_EQ(path.substr(0, head.size()), head);
      EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
      EXPECT_LE(cv.width(got, 14, kind), w);
      // One character more, taken where the split puts it, no longer fits.
      size_t c = h + t + 1;
      ASSERT_LT(c, n);
      size_t hb = 0, tb = path.size();
      for (size_t i = 0; i < (c + 1) / 2; ++i) hb += utf8Len(path, hb);
      for (size_t i = 0; i < c / 2; ++i) {
        do --tb;
        while ((path[tb] & 0xC0) == 0x80);
      }
      std::string more = path.substr(0, hb) + " \u2026 " + path.substr(tb);
      EXPECT_GT(cv.width(more, 14, kind), w) << more;
    }
  }
}

// A line of a megabyte costs what its cut costs: only its two ends are measured (the face's
// measured texts show what was shaped), and the cut is the one its ends alone would give.
TEST_F(Text, FitMeasuresOnlyTheEndsOfAHugeText) {
  std::string huge = "head:";
  for (int i = 0; i < 100000; ++i) huge += "0123456789";
  huge += ":tail";
  const TextFace& f = cv.face(12, mono);
  f.engine->advances.clear();
  const std::string got(cv.fit(huge, 12, mono, 796));
  EXPECT_TRUE(got.starts_with("head:0123")) << got;
  EXPECT_TRUE(got.ends_with("6789:tail")) << got;
  EXPECT_LE(cv.width(got, 12, mono), 796);
  size_t longest = 0;
  for (const auto& [text, adv] : f.engine->advances) longest = std::max(longest, text.size());
  EXPECT_LE(longest, 2 * 512 + 5u);
  EXPECT_EQ(got, cv.fit(huge.substr(0, 600) + huge.substr(huge.size() - 600), 12, mono, 796));
}
