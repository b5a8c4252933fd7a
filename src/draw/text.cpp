// Text faces and text layout: the face cache, measuring with HarfBuzz, breaking a text into lines
// and cutting out the middle of a line that is too wide. Widths are summed in font units and
// converted once, so a line measured in pieces and the same line measured whole agree exactly.
#include <cairo-ft.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/text.h"
#include "draw/internal.h"

TextFace::TextFace() : engine(std::make_unique<Engine>()) {}
TextFace::~TextFace() = default;

const TextFace& Canvas::face(double size, int kind) {
  if (kind < regular || kind > mono) throw std::invalid_argument(fmt::format("text kind {}", kind));
  const FaceSource* src = srcs[size_t(kind)].get();
  if (!src) throw std::logic_error(fmt::format("text kind {}: no face source", kind));
  auto [it, added] = faces.try_emplace({int64_t(k * size * 4), kind});
  TextFace& f = it->second;
  if (!added) return f;

  f.src = src;
  f.px = k * size;
  TextFace::Engine& e = *f.engine;
  e.hb = hb_font_create(src->shaping());  // scaled in font units: advances stay integers
  hb_font_extents_t ext{};
  hb_font_get_h_extents(e.hb, &ext);
  f.ascent = ext.ascender * f.px / src->unitsPerEm();

  cairo_matrix_t em, ctm;
  cairo_matrix_init_scale(&em, f.px, f.px);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  // Advances come from HarfBuzz; cairo's hinted metrics would not match them.
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  e.glyphs = cairo_scaled_font_create(src->glyphs(), &em, &ctm, o);
  cairo_font_options_destroy(o);
  if (cairo_status_t st = cairo_scaled_font_status(e.glyphs); st != CAIRO_STATUS_SUCCESS) {
    faces.erase(it);
    throw std::runtime_error(fmt::format("text face at {} px: {}", k * size, cairo_status_to_string(st)));
  }
  return f;
}

void Canvas::impl::shape(const TextFace& f, std::string_view s) {
  hb_buffer_clear_contents(buf);
  hb_buffer_add_utf8(buf, s.data(), int(s.size()), 0, int(s.size()));
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(f.engine->hb, buf, nullptr, 0);
}

int64_t Canvas::advance(const TextFace& f, std::string_view s) {
  if (s.empty()) return 0;
  auto& known = f.engine->advances;
  if (auto it = known.find(s); it != known.end()) return it->second;
  p_->shape(f, s);
  unsigned n = 0;
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(p_->buf, &n);
  int64_t sum = 0;
  for (unsigned i = 0; i < n; ++i) sum += pos[i].x_advance;
  if (known.size() >= TextFace::Engine::maxAdvances) known.clear();
  known.emplace(s, sum);
  return sum;
}

double Canvas::toUnits(const TextFace& f, int64_t adv) const {
  return double(adv) * f.px / f.src->unitsPerEm() / k;
}

double Canvas::width(std::string_view s, double size, int kind) {
  const TextFace& f = face(size, kind);
  return toUnits(f, advance(f, s));
}

void Canvas::text(std::string_view s, double x, double y, double size, int kind, Rgba c) {
  const TextFace& f = face(size, kind);
  if (s.empty() || c.a == 0) return;
  Cmd m{.o = Op::text, .c = c};
  m.s0 = uint32_t(p_->curText.size());
  m.sn = uint32_t(s.size());
  m.f = &f;
  m.v[0] = x * k;
  m.v[1] = y * k + f.ascent;
  p_->curText.append(s);
  p_->cur.push_back(m);
}

namespace {

// White space as word breaks know it: the ASCII controls and the Unicode space separators.
bool isSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The length of the character at s[i]; a byte that starts no well-formed character counts as
// one character of its own, so malformed text is never split inside a sequence it does have.
size_t charLen(std::string_view s, size_t i, char32_t* cp) {
  size_t n = utf8Len(s, i, cp);
  if (n == 0) {
    if (cp) *cp = 0xFFFD;
    return 1;
  }
  return n;
}

}  // namespace

std::string& Canvas::frameString() {
  impl& p = *p_;
  if (p.stringsUsed == p.strings.size()) p.strings.emplace_back();
  std::string& s = p.strings[p.stringsUsed++];
  s.clear();
  return s;
}

std::vector<std::string>& Canvas::frameLines() {
  impl& p = *p_;
  if (p.lineListsUsed == p.lineLists.size()) p.lineLists.emplace_back();
  return p.lineLists[p.lineListsUsed++];
}

std::span<const std::string> Canvas::wrap(std::string_view s, double size, int kind, double w) {
  // The list keeps its strings past its end, so that a frame with fewer lines than the last
  // one and then more again reuses their storage too; `lines` is the part in use.
  std::vector<std::string>& out = frameLines();
  const TextFace& f = face(size, kind);
  const int64_t space = advance(f, " ");
  size_t lines = 0;
  auto newLine = [&]() -> size_t {
    if (lines == out.size()) out.emplace_back();
    else out[lines].clear();
    return lines++;
  };
  for (size_t start = 0;;) {
    size_t nl = s.find('\n', start);
    std::string_view para = s.substr(start, nl == s.npos ? s.npos : nl - start);
    size_t line = newLine();
    int64_t lineAdv = 0;
    for (size_t i = 0; i < para.size();) {
      char32_t c;
      size_t n = charLen(para, i, &c);
      if (isSpace(c)) {
        i += n;
        continue;
      }
      size_t j = i + n;
      while (j < para.size()) {
        size_t m = charLen(para, j, &c);
        if (isSpace(c)) break;
        j += m;
      }
      std::string_view word = para.substr(i, j - i);
      i = j;
      int64_t wordAdv = advance(f, word);
      if (!out[line].empty() && toUnits(f, lineAdv + space + wordAdv) > w) {
        line = newLine();
        lineAdv = 0;
      } else if (!out[line].empty()) {
        out[line] += ' ';
        lineAdv += space;
      }
      out[line].append(word);
      lineAdv += wordAdv;
    }
    if (nl == s.npos) break;
    start = nl + 1;
  }
  return {out.data(), lines};
}

std::string_view Canvas::fit(std::string_view s, double size, int kind, double w) {
  std::string& out = frameString();
  const TextFace& f = face(size, kind);
  // A kept line may be long (a setup that never ends its line), while a cut keeps no more of each
  // end than fits in w. So only the first and last `span` characters are ever measured: the
  // frame's cost follows what it draws, not what the text holds.
  constexpr size_t span = 512;
  auto& head = p_->cuts;  // head[i]: the byte where character i starts, for i <= span
  auto& tail = p_->tailCuts;  // tail[i % span]: the same for the last span characters
  head.clear();
  tail.assign(span, 0);
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += charLen(s, i, nullptr), ++n) {
    if (n <= span) head.push_back(uint32_t(i));
    tail[n % span] = uint32_t(i);
  }
  auto at = [&](size_t i) -> size_t {
    if (i == n) return s.size();
    return i <= span ? head[i] : tail[i % span];
  };
  if (n <= 4 || (n <= 2 * span && toUnits(f, advance(f, s)) <= w)) {
    out.assign(s);
    return out;
  }
  auto cut = [&](size_t c) {
    out.assign(s.substr(0, at((c + 1) / 2)));
    out.append(" \u2026 ");
    out.append(s.substr(at(n - c / 2)));
  };
  size_t lo = 4, hi = std::min(n - 1, 2 * span);
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    cut(mid);
    if (toUnits(f, advance(f, out)) <= w) lo = mid;
    else hi = mid - 1;
  }
  cut(lo);
  return out;
}
