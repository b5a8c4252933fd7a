// What the canvas's two halves share: the display list, its commands and the cairo and
// HarfBuzz objects behind a canvas. Not part of the room's header.
#pragma once

#include <deque>
#include <cairo.h>
#include <hb.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "draw/draw.h"
#include "draw/script.h"

enum class Op : uint8_t { fill, rect, round, circle, line, text, clip, unclip };

// One drawing command with its coordinates already in device pixels. Plain data, so that two
// frames compare member by member.
struct Cmd {
  Op o = Op::fill;
  Rgba c{};
  uint32_t s0 = 0, sn = 0;          // text: bytes in the frame's text pool
  const TextFace* f = nullptr;      // text: the face (faces are never removed)
  double v[5] = {0, 0, 0, 0, 0};    // x, y, w, h, radius / x0, y0, x1, y1, width
  bool operator==(const Cmd&) const = default;
};

// A face's shaping font, cairo's glyph cache for it, the same for the system faces that drew
// what its own source lacks, and the advances of the texts measured with it.
struct TextFace::Engine {
  hb_font_t* hb = nullptr;
  cairo_scaled_font_t* glyphs = nullptr;
  // A system face at this size. Its shaping font is scaled to the own source's units per em,
  // so that every run's advances add up in one unit.
  struct Extra {
    const FaceSource* src = nullptr;
    hb_font_t* hb = nullptr;
    cairo_scaled_font_t* glyphs = nullptr;
  };
  std::vector<Extra> extras;  // in the order first met; a run's face n > 0 is extras[n - 1]

  // Shaping is most of what an unchanged frame costs: the same labels, paths and notes are
  // measured every frame. Advances in font units by text; emptied when it grows too large.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>> advances;
  static constexpr size_t maxAdvances = 2048;

  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() {
    if (hb) hb_font_destroy(hb);
    if (glyphs) cairo_scaled_font_destroy(glyphs);
    for (Extra& e : extras) {
      hb_font_destroy(e.hb);
      cairo_scaled_font_destroy(e.glyphs);
    }
  }
};

// One run of a laid-out text: bytes [start, end) of one face and one direction.
struct TextRun {
  uint32_t start = 0, end = 0;
  uint8_t level = 0;  // odd: right to left
  uint16_t face = 0;  // 0: the text face's own source; n: its engine's extras[n - 1]
};

// Glyphs [first, first + n) of a laid-out text, drawn with one scaled font.
struct GlyphSpan {
  cairo_scaled_font_t* font = nullptr;
  uint32_t first = 0, n = 0;
};

// Where a command may change pixels: its box in device pixels (anti-aliased edges and glyph
// ink included, cut to the clip and the image; empty for the clip commands), and the clip it is
// drawn under (the whole image when none).
struct Extent {
  IRect box, clip;
};

struct Canvas::impl {
  std::vector<Cmd> cur, last;        // this frame's commands, the last rasterised frame's
  std::string curText, lastText;     // the texts they draw
  std::vector<Extent> curExt, lastExt;  // their extents, one per command
  std::vector<IRect> damage;         // what the last endFrame rasterised, device pixels
  std::vector<uint8_t> picked;       // the commands that one piece of the damage replays
  int w = 0, h = 0;                  // this frame's image size

  cairo_surface_t* surf = nullptr;
  cairo_t* cr = nullptr;
  int sw = 0, sh = 0;                // the image's size

  hb_buffer_t* buf = nullptr;        // reused by every shaping call
  std::vector<cairo_glyph_t> glyphs; // reused by every text drawn
  std::vector<GlyphSpan> spans;      // layOut: glyphs by scaled font, in drawing order
  // itemise: the text's characters, where each starts (and its end), their levels and faces,
  // and its runs in visual order. Storage kept, as the glyphs'.
  std::vector<char32_t> chars;
  std::vector<uint32_t> starts;
  std::vector<uint8_t> levels;
  std::vector<uint16_t> faceOf;
  std::vector<TextRun> runs;
  Fallback fallback;                 // system faces for what the compiled-in ones lack
  std::vector<uint32_t> cuts;        // fit: byte offsets of the first characters
  std::vector<uint32_t> tailCuts;    // fit: byte offsets of the last characters
  // Frame text: the strings and line lists handed out since beginFrame are the first `used`.
  std::deque<std::string> strings;
  size_t stringsUsed = 0;
  std::deque<std::vector<std::string>> lineLists;
  size_t lineListsUsed = 0;

  impl();
  ~impl();
  void resize(int w, int h);
  // Splits s into runs of one face and one direction, in the order they are drawn.
  void itemise(const TextFace& f, std::string_view s);
  // Shapes run r of s into buf.
  void shape(const TextFace& f, std::string_view s, const TextRun& r);
  // The sum of s's advances in f's units.
  int64_t measure(const TextFace& f, std::string_view s);
  // Shapes a text command into glyphs, placed.
  void layOut(const Cmd& m, std::string_view text);
  // The box of cur[i] under clip; a text is laid out (into glyphs) to find its ink.
  IRect box(size_t i, const IRect& clip);
  // Compares cur with last and puts the boxes of the commands that differ into damage, with
  // every extent of cur filled in. False when the frames cannot be compared (no extents kept).
  bool diff();
  // Replays cur into the image: everything (and every extent found on the way) when only is
  // null, else what falls in that rectangle.
  void rasterise(const IRect* only);
};
