// The canvas's frame: recording shapes, buttons, cards and clips into the display list, keeping
// the clickable areas, finding where a changed list differs from the last (its damage), and
// replaying it into the cairo image there.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "draw/internal.h"

Canvas::impl::impl() : buf(hb_buffer_create()) {}

Canvas::impl::~impl() {
  if (cr) cairo_destroy(cr);
  if (surf) cairo_surface_destroy(surf);
  hb_buffer_destroy(buf);
}

void Canvas::impl::resize(int nw, int nh) {
  if (surf && nw == sw && nh == sh) return;
  if (cr) cairo_destroy(cr);
  if (surf) cairo_surface_destroy(surf);
  cr = nullptr;
  surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, nw, nh);
  if (cairo_status_t st = cairo_surface_status(surf); st != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surf);
    surf = nullptr;
    sw = sh = 0;
    throw std::runtime_error(fmt::format("drawing image {}x{}: {}", nw, nh, cairo_status_to_string(st)));
  }
  cr = cairo_create(surf);
  sw = nw;
  sh = nh;
}

Canvas::Canvas() : p_(std::make_unique<impl>()) {}
Canvas::~Canvas() = default;

// ---- frame ------------------------------------------------------------------------------------

void Canvas::beginFrame(int w, int h) {
  p_->cur.clear();
  p_->curText.clear();
  p_->stringsUsed = 0;
  p_->lineListsUsed = 0;
  p_->w = std::max(w, 0);
  p_->h = std::max(h, 0);
  nextHits.clear();
  told.clear();
  hover = false;
}

bool Canvas::endFrame() {
  impl& p = *p_;
  const bool sized = p.surf && p.w == p.sw && p.h == p.sh;
  if (sized && !force_ && p.cur == p.last && p.curText == p.lastText) {
    p.damage.clear();
    return false;
  }
  p.resize(p.w, p.h);
  const bool whole = !sized || force_ || !p.diff();
  if (whole) {
    p.damage.clear();
    if (p.w > 0 && p.h > 0) p.damage.push_back(IRect{0, 0, p.w, p.h});
  }
  if (whole) {
    p.rasterise(nullptr);
  } else {
    // One piece at a time: under a clip of several boxes cairo takes another way to the coverage
    // of an edge that crosses a pixel, and the result may differ from a whole raster's by one
    // level. Under one box it does not.
    for (const IRect& d : p.damage) p.rasterise(&d);
  }
  // The rasterised frame becomes the one to compare with; the old list's storage is reused.
  std::swap(p.cur, p.last);
  std::swap(p.curText, p.lastText);
  std::swap(p.curExt, p.lastExt);
  force_ = false;
  return whole || !p.damage.empty();
}

const std::vector<IRect>& Canvas::damage() const { return p_->damage; }

namespace {
// <numbers> rather than M_PI, which strict C++ leaves out on some systems.
constexpr double pi = std::numbers::pi;

void source(cairo_t* cr, Rgba c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}
void addCircle(cairo_t* cr, double x, double y, double r) {
  if (r <= 0) return;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * pi);
}
// The union of the two crossed rectangles and the four corner circles that make a rounded box,
// as its one outline: the same area, with half the edges for the scan converter.
void addRound(cairo_t* cr, double x, double y, double w, double h, double r) {
  if (r <= 0 || w <= 0 || h <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
  cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

bool overlaps(const IRect& a, const IRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
// Overlapping or side by side: one rectangle covers both with nothing left over on their common
// edge, and two damaged pieces of one bar become one.
bool touches(const IRect& a, const IRect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
// All of inner lies in outer.
bool within(const IRect& outer, const IRect& inner) {
  return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}
IRect join(const IRect& a, const IRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// More pieces than this and the damage becomes the one rectangle around them all: each piece
// costs a pass over the display list's boxes and a request to the window system.
constexpr size_t maxPieces = 8;

// The box from (x0, y0) to (x1, y1), corners in any order, grown by pad and widened to whole
// pixels, within clip. A coordinate that is not a number or not finite gives the whole clip.
IRect spanOf(double x0, double y0, double x1, double y1, double pad, const IRect& clip) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(pad))
    return clip;
  auto lo = [](double v, const int64_t a, const int64_t b) {
    return std::clamp(std::floor(v), double(a), double(b));
  };
  auto hi = [](double v, const int64_t a, const int64_t b) {
    return std::clamp(std::ceil(v), double(a), double(b));
  };
  IRect r{int64_t(lo(std::min(x0, x1) - pad, clip.x0, clip.x1)), int64_t(lo(std::min(y0, y1) - pad, clip.y0, clip.y1)),
          int64_t(hi(std::max(x0, x1) + pad, clip.x0, clip.x1)), int64_t(hi(std::max(y0, y1) + pad, clip.y0, clip.y1))};
  return r.empty() ? IRect{} : r;
}

bool isShape(const Cmd& m) { return m.o == Op::rect || m.o == Op::round || m.o == Op::circle; }

// l[i] is filled in one path with the shape before it: consecutive opaque shapes of one colour
// are (see rasterise), and a path comes out differently as a whole than its shapes one by one.
bool joinsGroup(const std::vector<Cmd>& l, size_t i) {
  return i > 0 && i < l.size() && isShape(l[i]) && isShape(l[i - 1]) && l[i].c == l[i - 1].c && l[i].c.a == 255;
}

// The end of the group that begins at s.
size_t groupEnd(const std::vector<Cmd>& l, size_t s) {
  size_t e = s + 1;
  while (e < l.size() && joinsGroup(l, e)) ++e;
  return e;
}

// Drawn with edges that a clip across them changes: anything but a straight box or a paint.
bool curved(const Cmd& m) {
  if (m.o == Op::round) return m.v[4] > 0 && m.v[2] > 0 && m.v[3] > 0;
  return m.o == Op::circle || m.o == Op::line || m.o == Op::text;
}

// r lies in the whole pixels that a rounded box covers fully: its two crossed straight bands.
bool insideSolid(const Cmd& m, const IRect& r) {
  if (m.o != Op::round) return false;
  const double* v = m.v;
  const double x0 = std::min(v[0], v[0] + v[2]), x1 = std::max(v[0], v[0] + v[2]);
  const double y0 = std::min(v[1], v[1] + v[3]), y1 = std::max(v[1], v[1] + v[3]), rad = std::max(v[4], 0.0);
  auto band = [&](double a0, double b0, double a1, double b1) {
    return double(r.x0) >= std::ceil(a0) && double(r.y0) >= std::ceil(b0) && double(r.x1) <= std::floor(a1) &&
           double(r.y1) <= std::floor(b1);
  };
  return band(x0, y0 + rad, x1, y1 - rad) || band(x0 + rad, y0, x1 - rad, y1);
}

// The clip that a clip command sets, within the image.
IRect clipOf(const Cmd& m, const IRect& image) {
  return spanOf(m.v[0], m.v[1], m.v[2], m.v[3], 0, image);
}

}  // namespace

IRect Canvas::impl::box(size_t i, const IRect& clip) {
  const Cmd& m = cur[i];
  const double* v = m.v;
  switch (m.o) {
    case Op::fill: return clip;
    // Anti-aliasing touches the pixels that an edge passes through; a pixel more on each side
    // keeps the box whole whatever the rounding.
    case Op::rect:
    case Op::round: return spanOf(v[0], v[1], v[0] + v[2], v[1] + v[3], 1, clip);
    case Op::circle:
      if (!(v[2] > 0)) return {};
      return spanOf(v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2], 1, clip);
    case Op::line: return spanOf(v[0], v[1], v[2], v[3], std::abs(v[4]) / 2 + 1, clip);
    case Op::text: {
      layOut(m, std::string_view(curText).substr(m.s0, m.sn));
      // The ink's box is measured from each span's first glyph origin. Hinting may move an
      // outline by up to a pixel from where the unhinted metrics put it, and glyph origins are
      // rounded.
      IRect ink;
      for (const GlyphSpan& g : spans) {
        if (g.n == 0) continue;
        cairo_text_extents_t e{};
        cairo_scaled_font_glyph_extents(g.font, glyphs.data() + g.first, int(g.n), &e);
        if (!(e.width > 0 && e.height > 0)) continue;
        const double x = glyphs[g.first].x + e.x_bearing, y = glyphs[g.first].y + e.y_bearing;
        const IRect r = spanOf(x, y, x + e.width, y + e.height, 2, clip);
        if (r.empty()) continue;
        ink = ink.empty() ? r : join(ink, r);
      }
      return ink;
    }
    case Op::clip:
    case Op::unclip: return {};
  }
  return clip;
}

bool Canvas::impl::diff() {
  if (lastExt.size() != last.size()) return false;
  const size_t n = cur.size(), m = last.size();
  curExt.resize(n);
  const IRect image{0, 0, w, h};
  IRect clip = image;
  for (size_t i = 0; i < n; ++i) {
    if (cur[i].o == Op::clip) clip = clipOf(cur[i], image);
    if (cur[i].o == Op::unclip) clip = image;
    curExt[i].clip = clip;
  }
  // Texts are compared by what they say: an earlier text of another length moves the others in
  // the pool.
  auto same = [&](size_t i, size_t j) {
    const Cmd &a = cur[i], &b = last[j];
    if (a.o != b.o || a.c != b.c || a.f != b.f || a.sn != b.sn || !std::equal(a.v, a.v + 5, b.v)) return false;
    return a.o != Op::text ||
           std::string_view(curText).substr(a.s0, a.sn) == std::string_view(lastText).substr(b.s0, b.sn);
  };
  damage.clear();
  auto add = [&](IRect r) {
    if (r.empty()) return;
    for (size_t d = 0; d < damage.size();) {
      if (!touches(damage[d], r)) {
        ++d;
        continue;
      }
      r = join(r, damage[d]);
      damage[d] = damage.back();
      damage.pop_back();
      d = 0;
    }
    damage.push_back(r);
    if (damage.size() > maxPieces) {
      IRect all = damage[0];
      for (const IRect& d : damage) all = join(all, d);
      damage.assign(1, all);
    }
  };
  // The frames share a run of commands at their start and one at their end; a pixel that no
  // command between those runs touches, in either frame, is drawn by the same commands in the
  // same order and under the same clip in both, so it stays as it is.
  size_t head = 0;
  while (head < n && head < m && same(head, head)) {
    curExt[head].box = lastExt[head].box;
    ++head;
  }
  size_t tail = 0;
  while (tail < n - head && tail < m - head && same(n - 1 - tail, m - 1 - tail) &&
         curExt[n - 1 - tail].clip == lastExt[m - 1 - tail].clip) {
    curExt[n - 1 - tail].box = lastExt[m - 1 - tail].box;
    ++tail;
  }
  // A shape filled in one path with a changed one comes out anew with it, so whole groups count
  // as changed.
  while (head > 0 && (joinsGroup(cur, head) || joinsGroup(last, head))) --head;
  while (tail > 0 && (joinsGroup(cur, n - tail) || joinsGroup(last, m - tail))) --tail;
  for (size_t j = head; j < m - tail; ++j) add(lastExt[j].box);
  for (size_t i = head; i < n - tail; ++i) {
    curExt[i].box = box(i, curExt[i].clip);
    add(curExt[i].box);
  }
  // A piece must not cut through the anti-aliased edge of a rounded box, a circle, a line or a
  // run of glyphs: where it does, cairo takes another way to their coverage than it takes for a
  // whole raster, and pixels along the edge may come out a level apart (the hinted tip of a
  // glyph may even be lost). So a piece grows until each such group of commands that it
  // touches lies inside it, or it lies inside the solid middle of a rounded box drawn alone,
  // which comes out the same either way (as do straight boxes and paints).
  for (bool grown = true; grown;) {
    grown = false;
    for (size_t s = 0, e = 0; s < n && !grown; s = e) {
      e = groupEnd(cur, s);
      IRect g{};
      bool bends = false;
      for (size_t k = s; k < e; ++k) {
        const IRect& b = curExt[k].box;
        if (!b.empty()) g = g.empty() ? b : join(g, b);
        bends = bends || curved(cur[k]);
      }
      if (!bends || g.empty()) continue;
      for (size_t d = 0; d < damage.size(); ++d) {
        const IRect piece = damage[d];
        bool touched = false;
        for (size_t k = s; k < e && !touched; ++k) touched = overlaps(curExt[k].box, piece);
        if (!touched || within(piece, g) || (e - s == 1 && insideSolid(cur[s], piece))) continue;
        damage[d] = damage.back();
        damage.pop_back();
        add(join(piece, g));
        grown = true;
        break;
      }
    }
  }
  return true;
}

void Canvas::impl::rasterise(const IRect* only) {
  const bool whole = !only;
  const IRect image{0, 0, w, h};
  // Drawing is limited to the piece; a clip command narrows that further.
  auto baseClip = [&] {
    cairo_reset_clip(cr);
    if (whole) return;
    cairo_rectangle(cr, double(only->x0), double(only->y0), double(only->x1 - only->x0), double(only->y1 - only->y0));
    cairo_clip(cr);
  };
  if (whole) curExt.resize(cur.size());
  // A piece replays each group of shapes that fill one path whole, or not at all.
  if (!whole) {
    picked.assign(cur.size(), 0);
    for (size_t s = 0, e = 0; s < cur.size(); s = e) {
      e = groupEnd(cur, s);
      bool touched = false;
      for (size_t k = s; k < e && !touched; ++k) touched = overlaps(curExt[k].box, *only);
      std::fill(picked.begin() + std::ptrdiff_t(s), picked.begin() + std::ptrdiff_t(e), uint8_t(touched));
    }
  }
  IRect clip = image;
  baseClip();
  cairo_new_path(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // A frame that does not paint everything itself starts from black, not from the last frame.
  if (cur.empty() || cur.front().o != Op::fill || cur.front().c.a != 255) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  // Consecutive opaque fills of one colour go into one path and one fill: with the winding rule
  // their union is filled once, so the overlapping pieces of a rounded box leave no seams. A
  // group left out of a piece still ends the path before it, as in a whole raster.
  bool pending = false;
  Rgba pendingColour;
  auto flush = [&] {
    if (!pending) return;
    source(cr, pendingColour);
    cairo_fill(cr);
    pending = false;
  };
  for (size_t i = 0; i < cur.size(); ++i) {
    const Cmd& m = cur[i];
    const double* v = m.v;
    if (whole) {
      if (m.o == Op::clip) clip = clipOf(m, image);
      if (m.o == Op::unclip) clip = image;
      curExt[i] = Extent{box(i, clip), clip};  // a text is laid out here, ready to draw
    }
    const bool draw = whole || picked[i];
    switch (m.o) {
      case Op::rect:
      case Op::round:
      case Op::circle: {
        if (!pending || pendingColour != m.c || m.c.a != 255) {
          flush();
          pending = true;
          pendingColour = m.c;
        }
        if (draw && m.o == Op::rect) cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
        if (draw && m.o == Op::circle) addCircle(cr, v[0], v[1], v[2]);
        if (draw && m.o == Op::round) addRound(cr, v[0], v[1], v[2], v[3], v[4]);
        if (m.c.a != 255) flush();
        break;
      }
      case Op::fill:
        flush();
        if (!draw) break;
        source(cr, m.c);
        cairo_paint(cr);
        break;
      case Op::line:
        flush();
        if (!draw) break;
        cairo_move_to(cr, v[0], v[1]);
        cairo_line_to(cr, v[2], v[3]);
        cairo_set_line_width(cr, v[4]);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        source(cr, m.c);
        cairo_stroke(cr);
        break;
      case Op::text: {
        flush();
        if (!draw) break;
        if (!whole) layOut(m, std::string_view(curText).substr(m.s0, m.sn));
        source(cr, m.c);
        for (const GlyphSpan& g : spans) {
          cairo_set_scaled_font(cr, g.font);
          cairo_show_glyphs(cr, glyphs.data() + g.first, int(g.n));
        }
        break;
      }
      case Op::clip:
        flush();
        baseClip();
        cairo_rectangle(cr, v[0], v[1], v[2] - v[0], v[3] - v[1]);
        cairo_clip(cr);
        break;
      case Op::unclip:
        flush();
        baseClip();
        break;
    }
  }
  flush();
  cairo_reset_clip(cr);
  cairo_surface_flush(surf);
}

// ---- the image --------------------------------------------------------------------------------

int Canvas::imageW() const { return p_->sw; }
int Canvas::imageH() const { return p_->sh; }
int Canvas::stride() const { return p_->surf ? cairo_image_surface_get_stride(p_->surf) : 0; }
const uint8_t* Canvas::pixels() const {
  return p_->surf ? cairo_image_surface_get_data(p_->surf) : nullptr;
}

Rgba Canvas::pixel(int x, int y) const {
  if (!p_->surf || x < 0 || y < 0 || x >= p_->sw || y >= p_->sh)
    throw std::out_of_range(fmt::format("pixel ({}, {}) outside the {}x{} image", x, y, p_->sw, p_->sh));
  uint32_t v;
  std::memcpy(&v, pixels() + size_t(y) * size_t(stride()) + size_t(x) * 4, 4);
  return rgb(v & 0xffffff);
}

Result<std::string> Canvas::png() const {
  if (!p_->surf) return fail(Error("png: nothing drawn yet"));
  std::string out;
  auto put = [](void* to, const unsigned char* data, unsigned n) {
    static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(data), n);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_status_t st = cairo_surface_write_to_png_stream(p_->surf, put, &out);
      st != CAIRO_STATUS_SUCCESS)
    return fail(errorf("png: {}", cairo_status_to_string(st)));
  return out;
}

// ---- shapes -----------------------------------------------------------------------------------

void Canvas::fill(Rgba c) { p_->cur.push_back(Cmd{.o = Op::fill, .c = c}); }

void Canvas::rect(double x, double y, double w, double h, Rgba c) {
  p_->cur.push_back(Cmd{.o = Op::rect, .c = c, .v = {x * k, y * k, w * k, h * k, 0}});
}

void Canvas::round(double x, double y, double w, double h, double r, Rgba c) {
  r = std::max(0.0, std::min({r, h / 2, w / 2}));
  p_->cur.push_back(Cmd{.o = Op::round, .c = c, .v = {x * k, y * k, w * k, h * k, r * k}});
}

void Canvas::circle(double x, double y, double r, Rgba c) {
  p_->cur.push_back(Cmd{.o = Op::circle, .c = c, .v = {x * k, y * k, r * k, 0, 0}});
}

void Canvas::line(double x0, double y0, double x1, double y1, double width, Rgba c) {
  p_->cur.push_back(Cmd{.o = Op::line, .c = c, .v = {x0 * k, y0 * k, x1 * k, y1 * k, width * k}});
}

// ---- clip -------------------------------------------------------------------------------------

void Canvas::beginClip(const IRect& r) {
  clip = r;
  auto dev = [this](int64_t v) { return std::trunc(double(v) * k); };
  p_->cur.push_back(Cmd{.o = Op::clip, .v = {dev(r.x0), dev(r.y0), dev(r.x1), dev(r.y1), 0}});
}

void Canvas::endClip() {
  clip = {};
  p_->cur.push_back(Cmd{.o = Op::unclip});
}

// ---- widgets ----------------------------------------------------------------------------------

Pressable Canvas::clickable(IRect r, std::string_view label, std::function<void()> fn, Role role, bool checked) {
  if (!clip.empty()) r = r.intersect(clip);
  if (r.empty()) return {};
  const Pressable p{over(r), focus >= 0 && size_t(focus) == nextHits.size()};
  if (p.hovered) hover = true;
  if (telling) told.push_back({.role = role, .name = label, .r = r, .hit = int64_t(nextHits.size()), .checked = checked});
  nextHits.push_back({r, label, std::move(fn)});
  return p;
}

void Canvas::progress(IRect r, double value, double max, std::string_view name) {
  if (!telling) return;
  std::string& own = frameString();  // as text's: the name may be shared state
  own.assign(name);
  told.push_back({.role = Role::progress, .name = own, .r = r, .value = value, .max = max});
}

void Canvas::button(double x, double y, double w, double h, std::string_view label, ButtonOpts o,
                    std::function<void()> fn) {
  Rgba fillC = o.primary ? accent : edge;
  Rgba labelC = o.primary ? white : ink;
  Pressable p;
  if (o.enabled) {
    p = clickable(area(x, y, w, h), label, std::move(fn), o.role, o.checked);
  } else if (telling) {
    // Not pressable, but a reader still tells of it, as dimmed.
    IRect r = area(x, y, w, h);
    if (!clip.empty()) r = r.intersect(clip);
    if (!r.empty()) told.push_back({.role = o.role, .name = label, .r = r, .enabled = false, .checked = o.checked});
  }
  if (p.focused) round(x - 3, y - 3, w + 6, h + 6, 11, accent);
  if (!o.enabled) {
    fillC = panel;
    labelC = dim;
  } else if (p.hovered) {
    fillC = lighten(fillC, 24);
  }
  round(x, y, w, h, 8, fillC);
  const double size = h >= 50 ? 18 : 15;
  const int kind = o.primary ? bold : regular;
  const double tw = width(label, size, kind);
  text(label, x + (w - tw) / 2, y + (h - 1.25 * size) / 2, size, kind, labelC, Role::unsaid);
}

void Canvas::card(double y, double h, std::string_view label) {
  round(36, y, 828, h, 10, panel);
  text(label, 56, y + 16, 12, bold, dim, Role::heading);
}
