// The drawing kit: colours and the palette, text faces and text layout, shapes, buttons, cards
// and the clickable areas a frame registers, all in window units times the scale k. Drawing
// records a display list; a frame is rasterised (cairo, HarfBuzz) only where it differs.
//
//   colours ....... Rgba, rgb, lighten, the palette, readAccent
//   pictures ...... Picture, readPng
//   areas ......... IRect, hit, IPoint, logicalPoint
//   told .......... Role, Told: what a screen reader is told of a frame
//   text faces .... regular/bold/mono, TextFace
//   Canvas ........ frame, text layout, shapes, buttons and cards, clip, raster
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "draw/face.h"

// ---- colours ----------------------------------------------------------------------------------

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// 0xrrggbb as an opaque colour.
constexpr Rgba rgb(uint32_t v) { return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255}; }

// Each of red, green and blue moved by d and held within 0..255; the result is opaque.
constexpr Rgba lighten(Rgba c, int d) {
  auto ch = [d](uint8_t v) {
    int n = int(v) + d;
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
  };
  return Rgba{ch(c.r), ch(c.g), ch(c.b), 255};
}

inline constexpr Rgba bg = rgb(0x10131a);
inline constexpr Rgba panel = rgb(0x1a1f2b);
inline constexpr Rgba edge = rgb(0x2a3142);
inline constexpr Rgba ink = rgb(0xe8eaf0);
inline constexpr Rgba dim = rgb(0x9aa3b5);
inline constexpr Rgba good = rgb(0x4cc38a);
inline constexpr Rgba warn = rgb(0xe5b450);
inline constexpr Rgba bad = rgb(0xff6b6b);
inline constexpr Rgba white = rgb(0xffffff);
inline constexpr Rgba defaultAccent{208, 52, 44, 255};

// The accent colour of "#rrggbb" (the "#" optional, at most 32 bits); nothing when it does not read.
std::optional<Rgba> readAccent(std::string_view accent);

// ---- pictures ---------------------------------------------------------------------------------

// A PNG's pixels as straight (not premultiplied) 0xAARRGGBB, row by row.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> argb;
};
Result<Picture> readPng(std::string_view png);

// ---- areas ------------------------------------------------------------------------------------

struct IRect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(int64_t x, int64_t y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  // The common part; empty (all zero) when there is none.
  IRect intersect(const IRect& o) const;
  bool operator==(const IRect&) const = default;
};

// A clickable rectangle of the last drawn frame, its label and what a click on it does. The
// label is what the thing says (a button's text, a card's title): a literal, frame text or a
// string of the record, so it holds until the next frame is drawn, and costs nothing to keep.
struct hit {
  IRect r;
  std::string_view label;
  std::function<void()> fn;
};

struct IPoint {
  int64_t x = 0, y = 0;
  bool operator==(const IPoint&) const = default;
};

// ---- told ------------------------------------------------------------------------------------

// What a thing of a frame is to a screen reader. `unsaid` is a text that a control's name
// already says (a card's title drawn beside its box): drawn, not told twice.
enum class Role : uint8_t { label, heading, status, button, toggle, tab, progress, unsaid };

// One thing of a frame as a screen reader is told it, in drawing order. The name is frame text
// or a string of the record, as a hit's label is (texts and bars are told in frame text of their
// own, since what they show may be state that other threads share).
struct Told {
  Role role = Role::label;
  std::string_view name;
  IRect r;
  int64_t hit = -1;        // its index among the frame's clickable areas, when it is pressable
  bool enabled = true;
  bool checked = false;    // a ticked card, the shown tab
  double value = 0, max = 0;  // a progress bar's
  bool operator==(const Told&) const = default;
};

// What one pressable thing is in the frame that draws it.
struct Pressable {
  bool hovered = false;  // the pointer is over it
  bool focused = false;  // the keyboard's focus is on it: it draws a ring around itself
};

// A button's options, by name: button(…, {.primary = true, .enabled = ready}, fn).
struct ButtonOpts {
  bool primary = false;  // the accent fill and a bold label
  bool enabled = true;   // a disabled button is drawn dim and is neither lit nor pressable
  Role role = Role::button;  // a tab that shows its page: Role::tab, checked when it is shown
  bool checked = false;
};

// A pointer position in device pixels as the window unit it falls in: each coordinate divided
// by k with the fraction dropped. Clicks and hover use the same rule.
IPoint logicalPoint(int64_t devX, int64_t devY, double k);

// ---- text faces -------------------------------------------------------------------------------

// Text kinds: the index into the canvas's face sources.
inline constexpr int regular = 0, bold = 1, mono = 2;

// One face source at one size in device pixels. Its shaping font, glyph cache and measured
// advances are the draw room's own (draw/internal.h).
struct TextFace {
  const FaceSource* src = nullptr;
  int kind = regular;
  double px = 0;      // the em size in device pixels
  double ascent = 0;  // top of the line box to the baseline, device pixels
  struct Engine;
  std::unique_ptr<Engine> engine;

  TextFace();
  ~TextFace();
  TextFace(const TextFace&) = delete;
  TextFace& operator=(const TextFace&) = delete;
};

// ---- canvas -----------------------------------------------------------------------------------

// The kit's state for one window: scale, faces, the clickable areas of the frame being drawn,
// hover, clip and the pointer, and the display lists and image of the frames. UI thread only.
//
// A frame: beginFrame, drawing calls, endFrame. endFrame rasterises only when the frame's
// commands differ from the last rasterised ones (or a raster was asked for); an unchanged
// frame costs its recording and one comparison, and allocates nothing.
class Canvas {
 public:
  Canvas();
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  double k = 1;  // device pixels per window unit
  std::array<std::shared_ptr<const FaceSource>, 3> srcs;  // regular, bold, mono
  // Key: (device size in quarter pixels with the fraction dropped, kind). Entries stay.
  std::map<std::pair<int64_t, int64_t>, TextFace> faces;
  Rgba accent = defaultAccent;  // primary buttons' fill
  // The areas of the frame being drawn, in drawing order. The owner swaps them into its own
  // list of the last frame's areas between frames; beginFrame empties whatever it swapped back.
  std::vector<hit> nextHits;
  bool hover = false;           // the pointer is over an enabled clickable area of this frame
  IRect clip;                   // when not empty, buttons cut their areas to it
  // The keyboard's focus: the index of a clickable area in drawing order, -1 for none. The
  // control registered at that index draws a ring around itself.
  int64_t focus = -1;
  // While a screen reader listens, the frame also records what it is told (`told`, in drawing
  // order, emptied by beginFrame, its storage kept); otherwise nothing of it is made.
  bool telling = false;
  std::vector<Told> told;

  // ---- pointer ----
  // The pointer in device pixels, kept as the window unit it falls in (at the k of this call)
  // for the hover tests of the frames that follow.
  void setPointer(int64_t devX, int64_t devY) { pointer_ = logicalPoint(devX, devY, k); }
  // The pointer left the window: nothing is hovered.
  void clearPointer() { pointer_.reset(); }
  std::optional<IPoint> pointer() const { return pointer_; }

  // ---- frame ----
  // Starts a frame on an image of w × h device pixels: empties the display list and nextHits,
  // turns hover off.
  void beginFrame(int w, int h);
  // Ends the frame: rasterises it when its commands differ from the last rasterised frame's,
  // when the image size changed, or after forceRaster. Returns whether the image changed (the
  // shell presents only then). Only the pixels of the commands that differ are rasterised
  // again; a new size or forceRaster rasterises the whole image.
  bool endFrame();
  // The rectangles of the image, in device pixels, that the last endFrame rasterised: the whole
  // image after a full raster, a few small pieces when a bar moved, none when nothing changed.
  // Pixels outside them are as they were.
  const std::vector<IRect>& damage() const;
  // The next endFrame rasterises whatever it holds (an expose, a lost surface).
  void forceRaster() { force_ = true; }

  // ---- the image of the last rasterised frame (RGB24: 0x00rrggbb per 32-bit pixel) ----
  int imageW() const;
  int imageH() const;
  int stride() const;
  const uint8_t* pixels() const;
  Rgba pixel(int x, int y) const;
  // The image encoded as PNG.
  Result<std::string> png() const;

  // ---- text faces and layout (sizes are em sizes in window units) ----
  // The scaled face for size and kind (a kind other than regular, bold or mono throws).
  const TextFace& face(double size, int kind);
  // Draws a single line with its line box's top left corner at (x, y); a screen reader is told
  // it in the role given.
  void text(std::string_view s, double x, double y, double size, int kind, Rgba c, Role role = Role::label);
  double width(std::string_view s, double size, int kind);
  // What drawing s takes: its runs in the order they are drawn, each with the family of the
  // face that draws it, its text and whether it runs right to left; and how many glyphs no
  // font had (drawn as a box). Characters the compiled-in face lacks come from the system's
  // fonts, at the same size and on the same baseline.
  struct Makeup {
    struct Run {
      std::string family, text;
      bool rtl = false;
    };
    std::vector<Run> runs;
    size_t missing = 0;
  };
  Makeup makeup(std::string_view s, double size, int kind);

  // ---- frame text ----
  // Text made while drawing (fitted, wrapped or printed) lives in the canvas until the next
  // beginFrame, in storage kept from frame to frame: a frame that makes the same texts as the
  // last one allocates nothing. Views and spans of it go with the next beginFrame.
  //
  // s itself when it fits in w, else its middle cut out for " … ", in whole code points.
  std::string_view fit(std::string_view s, double size, int kind, double w);
  // The lines of s set in a column w wide: paragraphs at line feeds, words at white space.
  std::span<const std::string> wrap(std::string_view s, double size, int kind, double w);
  // fmt's format into frame text.
  template <class... T>
  std::string_view print(fmt::format_string<T...> f, T&&... args) {
    std::string& out = frameString();
    fmt::format_to(std::back_inserter(out), f, std::forward<T>(args)...);
    return out;
  }

  // ---- shapes ----
  // Fills the whole image (inside the drawing clip, if any).
  void fill(Rgba c);
  void rect(double x, double y, double w, double h, Rgba c);
  void round(double x, double y, double w, double h, double r, Rgba c);
  void circle(double x, double y, double r, Rgba c);
  void dot(double x, double y, Rgba c) { circle(x, y, 5, c); }
  // A straight stroke with round ends.
  void line(double x0, double y0, double x1, double y1, double width, Rgba c);

  // ---- clickable areas ----
  // The integer rectangle of a box: fractions dropped, corners in order.
  static IRect area(double x, double y, double w, double h);
  // The pointer is inside r (left and top edges in, right and bottom out).
  bool over(const IRect& r) const { return pointer_ && r.contains(pointer_->x, pointer_->y); }
  // Every pressable thing of a frame (buttons, cards, list rows) registers here, so that click
  // order, focus order and hover agree: r is cut to clip, and when anything of it is left it
  // joins nextHits and a pointer over it sets hover. An area cut away to nothing is neither
  // hovered nor focused, and Tab passes it by. The label names it (see hit).
  // A screen reader is told it as a thing of `role` (`checked` for a ticked card).
  Pressable clickable(IRect r, std::string_view label, std::function<void()> fn, Role role = Role::button,
                      bool checked = false);
  // Tells a screen reader of a progress bar drawn in r: value of max, and its text.
  void progress(IRect r, double value, double max, std::string_view name);

  // ---- widgets ----
  // A button: drawn, lit when hovered, ringed when focused, and pressable when enabled.
  void button(double x, double y, double w, double h, std::string_view label, ButtonOpts o,
              std::function<void()> fn);
  // A content card across x 36..864 with a small label at its top left.
  void card(double y, double h, std::string_view label);

  // ---- clip ----
  // Limits drawing to the device pixels of r (each edge's position times k, fraction dropped)
  // and sets clip, so that buttons register only their visible part.
  void beginClip(const IRect& r);
  // Draws everywhere again and empties clip.
  void endClip();

 private:
  struct impl;
  std::unique_ptr<impl> p_;
  std::optional<IPoint> pointer_;
  bool force_ = true;

  int64_t advance(const TextFace& f, std::string_view s);  // font units
  // The frame's next unused string or list of lines, emptied; their storage stays.
  std::string& frameString();
  std::vector<std::string>& frameLines();
  double toUnits(const TextFace& f, int64_t adv) const;
};
