// Measuring through each face's memory of advances: what a canvas that has measured a great deal
// (and emptied its memory on the way) reports is what a fresh canvas reports, and the memory
// stays within its bound however many texts a long build shows.
#include <gtest/gtest.h>
#include <hb.h>

#include <string>
#include <vector>

#include "draw/internal.h"
#include "draw_fonts.h"

namespace {

struct Use {
  double size;
  int kind;
};
const Use uses[] = {{15, regular}, {18, bold}, {12, mono}, {13, mono}, {16, regular}};

const std::vector<std::string> texts = {
    "Build my vesk",
    "v0.1.0",
    "/home/player/.local/share/Steam/steamapps/common/Lantern Harbor/LanternHarbor.exe",
    "The port runs only on Windows so far: its renderer still calls the game's Direct3D code.",
    "[4/11] Analysing the game's program (this takes about ten minutes)",
    "\u00fcbersetzung \u2026 \U0001F600",
};

// Everything a screen measures: widths, wrapped lines and fitted lines, per face and scale.
struct measured {
  std::vector<double> widths;
  std::vector<std::vector<std::string>> wrapped;
  std::vector<std::string> fitted;
  bool operator==(const measured&) const = default;
};

measured measureAll(Canvas& cv) {
  measured m;
  for (const Use& u : uses) {
    for (const std::string& t : texts) {
      m.widths.push_back(cv.width(t, u.size, u.kind));
      {
        auto lines = cv.wrap(t, u.size, u.kind, 240);
        m.wrapped.emplace_back(lines.begin(), lines.end());
      }
      m.fitted.emplace_back(cv.fit(t, u.size, u.kind, 200));
    }
  }
  return m;
}

// The width in window units as the shaper gives it, with nothing remembered anywhere. A text with
// characters the face lacks takes system faces too: then a fresh canvas measures it.
double shapedWidth(Canvas& cv, const std::string& t, Use u) {
  const Canvas::Makeup parts = cv.makeup(t, u.size, u.kind);
  if (parts.runs.size() != 1 || parts.runs[0].family != cv.srcs[size_t(u.kind)]->family()) {
    Canvas fresh;
    setUpFaces(fresh, cv.k);
    return fresh.width(t, u.size, u.kind);
  }
  const FaceSource& src = *cv.srcs[size_t(u.kind)];
  hb_font_t* font = hb_font_create(src.shaping());
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, t.data(), int(t.size()), 0, int(t.size()));
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  int64_t sum = 0;
  for (unsigned i = 0; i < n; ++i) sum += pos[i].x_advance;
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  return double(sum) * (cv.k * u.size) / src.unitsPerEm() / cv.k;
}

// Enough distinct texts in every face to empty each face's memory at least twice.
void measureMany(Canvas& cv) {
  for (const Use& u : uses)
    for (size_t i = 0; i < 2 * TextFace::Engine::maxAdvances + 7; ++i)
      (void)cv.width("line " + std::to_string(i), u.size, u.kind);
}

}  // namespace

TEST(Measure, RememberedAdvancesAgreeWithAFreshCanvas) {
  for (double k : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(testing::Message() << "k " << k);
    Canvas fresh;
    setUpFaces(fresh, k);
    const measured want = measureAll(fresh);

    Canvas busy;
    setUpFaces(busy, k);
    // The same texts measured again from memory, after its memory was emptied, and once more.
    EXPECT_EQ(measureAll(busy), want);
    EXPECT_EQ(measureAll(busy), want);
    measureMany(busy);
    EXPECT_EQ(measureAll(busy), want);
    EXPECT_EQ(measureAll(busy), want);
  }
}

// One text in several faces, each width as the shaper gives it for that face, however often
// and in whatever order the faces measured it.
TEST(Measure, EachFaceKeepsItsOwnWidths) {
  Canvas cv;
  setUpFaces(cv, 1.5);
  for (int round = 0; round < 3; ++round) {
    for (const Use& u : uses) {
      for (const std::string& t : texts) {
        SCOPED_TRACE(testing::Message() << "round " << round << " size " << u.size << " kind " << u.kind << " " << t);
        EXPECT_EQ(cv.width(t, u.size, u.kind), shapedWidth(cv, t, u));
      }
    }
    if (round == 1) measureMany(cv);
  }
}

TEST(Measure, MemoryStaysWithinItsBound) {
  Canvas cv;
  setUpFaces(cv);
  measureMany(cv);
  ASSERT_FALSE(cv.faces.empty());
  for (const auto& [key, f] : cv.faces) {
    EXPECT_LE(f.engine->advances.size(), TextFace::Engine::maxAdvances) << key.first << " " << key.second;
    EXPECT_FALSE(f.engine->advances.empty()) << key.first << " " << key.second;
  }
}
