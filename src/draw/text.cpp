// Text faces and text layout: the face cache, measuring with HarfBuzz, breaking a text into lines
// and cutting out the middle of a line that is too wide. Widths are summed in font units and
// converted once, so a line measured in pieces and the same line measured whole agree exactly.
#include <cairo-ft.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/text.h"
#include "draw/internal.h"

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

TextFace::TextFace() : engine(std::make_unique<Engine>()) {}
TextFace::~TextFace() = default;

namespace {

// cairo's glyph cache for src at px device pixels; null when cairo cannot make it.
cairo_scaled_font_t* sized(const FaceSource* src, double px) {
  cairo_matrix_t em, ctm;
  cairo_matrix_init_scale(&em, px, px);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  // Advances come from HarfBuzz; cairo's hinted metrics would not match them.
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* g = cairo_scaled_font_create(src->glyphs(), &em, &ctm, o);
  cairo_font_options_destroy(o);
  return g;
}

// Characters that belong to the one before them: marks, joiners and the other invisible format
// characters, variation selectors, emoji modifiers and tags. They stay in its run, whichever face has them.
bool attaches(char32_t c) {
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0020 && c <= 0xE007F) ||
      (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF))
    return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT: return true;
    default: return false;
  }
}

// Characters worth asking the system's fonts for: not controls, and neither unassigned nor
// private (no font's glyph for those means anything here).
bool wanted(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
    case HB_UNICODE_GENERAL_CATEGORY_PRIVATE_USE:
    case HB_UNICODE_GENERAL_CATEGORY_SURROGATE: return false;
    default: return true;
  }
}

// Characters that may take a level other than 0 in a left-to-right paragraph: the right-to-left
// scripts' blocks and the explicit direction marks, embeddings, overrides and isolates.
bool mayTurn(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// The hb font and glyph cache that draw a run's face.
hb_font_t* shaperOf(const TextFace& f, uint16_t face) {
  return face == 0 ? f.engine->hb : f.engine->extras[face - 1].hb;
}
cairo_scaled_font_t* glyphsOf(const TextFace& f, uint16_t face) {
  return face == 0 ? f.engine->glyphs : f.engine->extras[face - 1].glyphs;
}
std::string_view familyOf(const TextFace& f, uint16_t face) {
  return face == 0 ? f.src->family() : f.engine->extras[face - 1].src->family();
}

// The run face number of a system face in f, sized on first use; 0 (the own source, whose
// box then stands for the character) when cairo cannot size it.
uint16_t extraOf(const TextFace& f, const FaceSource* src) {
  auto& extras = f.engine->extras;
  for (size_t i = 0; i < extras.size(); ++i)
    if (extras[i].src == src) return uint16_t(i + 1);
  if (extras.size() >= 0xFFFE) return 0;
  cairo_scaled_font_t* g = sized(src, f.px);
  if (cairo_scaled_font_status(g) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(g);
    return 0;
  }
  hb_font_t* hb = hb_font_create(src->shaping());
  const int upem = int(f.src->unitsPerEm());
  hb_font_set_scale(hb, upem, upem);
  extras.push_back({src, hb, g});
  return uint16_t(extras.size());
}

}  // namespace

const TextFace& Canvas::face(double size, int kind) {
  if (kind < regular || kind > mono) throw std::invalid_argument(fmt::format("text kind {}", kind));
  const FaceSource* src = srcs[size_t(kind)].get();
  if (!src) throw std::logic_error(fmt::format("text kind {}: no face source", kind));
  auto [it, added] = faces.try_emplace({int64_t(k * size * 4), kind});
  TextFace& f = it->second;
  if (!added) return f;

  f.src = src;
  f.kind = kind;
  f.px = k * size;
  TextFace::Engine& e = *f.engine;
  e.hb = hb_font_create(src->shaping());  // scaled in font units: advances stay integers
  hb_font_extents_t ext{};
  hb_font_get_h_extents(e.hb, &ext);
  f.ascent = ext.ascender * f.px / src->unitsPerEm();

  e.glyphs = sized(src, f.px);
  if (cairo_status_t st = cairo_scaled_font_status(e.glyphs); st != CAIRO_STATUS_SUCCESS) {
    faces.erase(it);
    throw std::runtime_error(fmt::format("text face at {} px: {}", k * size, cairo_status_to_string(st)));
  }
  return f;
}

void Canvas::impl::itemise(const TextFace& f, std::string_view s) {
  runs.clear();
  if (s.empty()) return;
  // Most texts are ASCII, which the compiled-in faces have, left to right: one run, no look-up.
  if (std::all_of(s.begin(), s.end(), [](char ch) { return uint8_t(ch) < 0x80; })) {
    runs.push_back({0, uint32_t(s.size()), 0, 0});
    return;
  }
  chars.clear();
  starts.clear();
  bool turns = false;
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t n = charLen(s, i, &c);
    chars.push_back(c);
    starts.push_back(uint32_t(i));
    turns = turns || mayTurn(c);
    i += n;
  }
  starts.push_back(uint32_t(s.size()));
  const size_t n = chars.size();
  faceOf.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = chars[i];
    if (attaches(c)) faceOf[i] = i > 0 ? faceOf[i - 1] : 0;
    else if (!f.src->has(c) && wanted(c))
      if (const FaceSource* sys = fallback.find(c, f.kind)) faceOf[i] = extraOf(f, sys);
  }
  if (turns) bidiLevels(chars, levels);
  else levels.assign(n, 0);
  uint8_t top = 0, lowOdd = 0xFF;
  for (size_t i = 0; i < n; ++i) {
    if (runs.empty() || runs.back().level != levels[i] || runs.back().face != faceOf[i])
      runs.push_back({starts[i], starts[i + 1], levels[i], faceOf[i]});
    else runs.back().end = starts[i + 1];
    top = std::max(top, levels[i]);
    if (levels[i] % 2) lowOdd = std::min(lowOdd, levels[i]);
  }
  // From the highest level down to the lowest odd one, every stretch of runs at that level or
  // above turns round: the bidirectional algorithm's reordering of a line (L2).
  for (int lv = top; lv >= int(lowOdd) && lv > 0; --lv)
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < lv) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= lv) ++j;
      std::reverse(runs.begin() + ptrdiff_t(i), runs.begin() + ptrdiff_t(j));
      i = j;
    }
}

void Canvas::impl::shape(const TextFace& f, std::string_view s, const TextRun& r) {
  hb_buffer_clear_contents(buf);
  hb_buffer_add_utf8(buf, s.data(), int(s.size()), r.start, int(r.end - r.start));
  hb_buffer_set_direction(buf, r.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(shaperOf(f, r.face), buf, nullptr, 0);
}

int64_t Canvas::impl::measure(const TextFace& f, std::string_view s) {
  itemise(f, s);
  int64_t sum = 0;
  for (const TextRun& r : runs) {
    shape(f, s, r);
    unsigned n = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    for (unsigned i = 0; i < n; ++i) sum += pos[i].x_advance;
  }
  return sum;
}

void Canvas::impl::layOut(const Cmd& m, std::string_view text) {
  const TextFace& f = *m.f;
  const double scale = f.px / f.src->unitsPerEm();
  itemise(f, text);
  glyphs.clear();
  spans.clear();
  int64_t pen = 0;
  for (const TextRun& r : runs) {
    shape(f, text, r);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    cairo_scaled_font_t* font = glyphsOf(f, r.face);
    if (spans.empty() || spans.back().font != font) spans.push_back({font, uint32_t(glyphs.size()), 0});
    spans.back().n += n;
    for (unsigned i = 0; i < n; ++i) {
      glyphs.push_back({info[i].codepoint, m.v[0] + double(pen + pos[i].x_offset) * scale,
                        m.v[1] - double(pos[i].y_offset) * scale});
      pen += pos[i].x_advance;
    }
  }
}

Canvas::Makeup Canvas::makeup(std::string_view s, double size, int kind) {
  const TextFace& f = face(size, kind);
  Makeup out;
  p_->itemise(f, s);
  const std::vector<TextRun> runs = p_->runs;
  for (const TextRun& r : runs) {
    out.runs.push_back({std::string(familyOf(f, r.face)), std::string(s.substr(r.start, r.end - r.start)),
                        r.level % 2 == 1});
    p_->shape(f, s, r);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(p_->buf, &n);
    for (unsigned i = 0; i < n; ++i) out.missing += info[i].codepoint == 0;
  }
  return out;
}

int64_t Canvas::advance(const TextFace& f, std::string_view s) {
  if (s.empty()) return 0;
  auto& known = f.engine->advances;
  if (auto it = known.find(s); it != known.end()) return it->second;
  const int64_t sum = p_->measure(f, s);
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

void Canvas::text(std::string_view s, double x, double y, double size, int kind, Rgba c, Role role) {
  const TextFace& f = face(size, kind);
  if (s.empty() || c.a == 0) return;
  if (telling && role != Role::unsaid) {
    IRect r = area(x, y, 0, 1.25 * size);
    r.x1 = r.x0 + int64_t(width(s, size, kind)) + 1;
    if (clip.empty() || !r.intersect(clip).empty()) {
      // s may be the build's shared state, which its thread changes once the lock goes, before
      // the reader's tree is compared: the reader is told the frame's own copy.
      std::string& own = frameString();
      own.assign(s);
      told.push_back({.role = role, .name = own, .r = r});
    }
  }
  Cmd m{.o = Op::text, .c = c};
  m.s0 = uint32_t(p_->curText.size());
  m.sn = uint32_t(s.size());
  m.f = &f;
  m.v[0] = x * k;
  m.v[1] = y * k + f.ascent;
  p_->curText.append(s);
  p_->cur.push_back(m);
}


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
