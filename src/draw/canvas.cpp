// The canvas's frame: recording shapes, buttons, cards and clips into the display list, keeping
// the clickable areas, and replaying a changed list into the cairo image.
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
  hover = false;
}

bool Canvas::endFrame() {
  impl& p = *p_;
  bool same = p.surf && p.w == p.sw && p.h == p.sh && p.cur == p.last && p.curText == p.lastText;
  if (same && !force_) return false;
  p.resize(p.w, p.h);
  p.rasterise();
  // The rasterised frame becomes the one to compare with; the old list's storage is reused.
  std::swap(p.cur, p.last);
  std::swap(p.curText, p.lastText);
  force_ = false;
  return true;
}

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
}  // namespace

void Canvas::impl::rasterise() {
  cairo_reset_clip(cr);
  cairo_new_path(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // A frame that does not paint everything itself starts from black, not from the last frame.
  if (cur.empty() || cur.front().o != Op::fill || cur.front().c.a != 255) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  // Consecutive opaque fills of one colour go into one path and one fill: with the winding rule
  // their union is filled once, so the overlapping pieces of a rounded box leave no seams.
  bool pending = false;
  Rgba pendingColour;
  auto flush = [&] {
    if (!pending) return;
    source(cr, pendingColour);
    cairo_fill(cr);
    pending = false;
  };
  for (const Cmd& m : cur) {
    const double* v = m.v;
    switch (m.o) {
      case Op::rect:
      case Op::round:
      case Op::circle: {
        if (!pending || pendingColour != m.c || m.c.a != 255) {
          flush();
          pending = true;
          pendingColour = m.c;
        }
        if (m.o == Op::rect) {
          cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
        } else if (m.o == Op::circle) {
          addCircle(cr, v[0], v[1], v[2]);
        } else {
          addRound(cr, v[0], v[1], v[2], v[3], v[4]);
        }
        if (m.c.a != 255) flush();
        break;
      }
      case Op::fill:
        flush();
        source(cr, m.c);
        cairo_paint(cr);
        break;
      case Op::line:
        flush();
        cairo_move_to(cr, v[0], v[1]);
        cairo_line_to(cr, v[2], v[3]);
        cairo_set_line_width(cr, v[4]);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        source(cr, m.c);
        cairo_stroke(cr);
        break;
      case Op::text: {
        flush();
        const TextFace& f = *m.f;
        shape(f, std::string_view(curText).substr(m.s0, m.sn));
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        const double scale = f.px / f.src->unitsPerEm();
        glyphs.resize(n);
        int64_t pen = 0;
        for (unsigned i = 0; i < n; ++i) {
          glyphs[i].index = info[i].codepoint;
          glyphs[i].x = v[0] + double(pen + pos[i].x_offset) * scale;
          glyphs[i].y = v[1] - double(pos[i].y_offset) * scale;
          pen += pos[i].x_advance;
        }
        cairo_set_scaled_font(cr, f.engine->glyphs);
        source(cr, m.c);
        cairo_show_glyphs(cr, glyphs.data(), int(n));
        break;
      }
      case Op::clip:
        flush();
        cairo_reset_clip(cr);
        cairo_rectangle(cr, v[0], v[1], v[2] - v[0], v[3] - v[1]);
        cairo_clip(cr);
        break;
      case Op::unclip:
        flush();
        cairo_reset_clip(cr);
        break;
    }
  }
  flush();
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

Pressable Canvas::clickable(IRect r, std::function<void()> fn) {
  if (!clip.empty()) r = r.intersect(clip);
  if (r.empty()) return {};
  const Pressable p{over(r), focus >= 0 && size_t(focus) == nextHits.size()};
  if (p.hovered) hover = true;
  nextHits.push_back({r, std::move(fn)});
  return p;
}

void Canvas::button(double x, double y, double w, double h, std::string_view label, ButtonOpts o,
                    std::function<void()> fn) {
  Rgba fillC = o.primary ? accent : edge;
  Rgba labelC = o.primary ? white : ink;
  const Pressable p = o.enabled ? clickable(area(x, y, w, h), std::move(fn)) : Pressable{};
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
  text(label, x + (w - tw) / 2, y + (h - 1.25 * size) / 2, size, kind, labelC);
}

void Canvas::card(double y, double h, std::string_view label) {
  round(36, y, 828, h, 10, panel);
  text(label, 56, y + 16, 12, bold, dim);
}
