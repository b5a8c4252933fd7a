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

// A face's shaping font, cairo's glyph cache for it, and the advances of the texts measured
// with it.
struct TextFace::Engine {
  hb_font_t* hb = nullptr;
  cairo_scaled_font_t* glyphs = nullptr;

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
  }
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
  // Shapes s with f into buf.
  void shape(const TextFace& f, std::string_view s);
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
