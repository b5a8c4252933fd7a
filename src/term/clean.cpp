// The fast console output cleaner: one left-to-right pass that gives exactly what the four
// pattern passes of the tests' reference (tests/clean_reference.cpp) give, and the streaming
// Cleaner that holds back a cut end.
#include "term/clean.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Why the single pass reads the text in layers: the four passes (cursor-forward to spaces,
// cursor-to-column-1 to LF, escape sequences removed, CR LF to LF) each see the previous pass's
// output. A zero-count cursor-forward vanishes and may join the bytes around it into a sequence
// of a later pass; its spaces may sit inside a later sequence (intermediate bytes, a title, the
// printable byte of a character-set designation); a removed sequence may join CR to LF. So at an
// ESC the pass asks `cursorRightAt`, then `toLineStartAt` (through `t1At`, the text after the
// first pass), then `escapeAt` (through `t2At`, the text after the second).

namespace term {
namespace {

constexpr unsigned char ESC = 0x1b, BEL = 0x07, CR = '\r', LF = '\n';

// One complete text under scan. hitEnd records that a decision looked at the end of the text,
// so that more text could have changed it: the stream cleaner holds such a sequence back.
struct Text {
  const unsigned char* s;
  size_t n;
  bool hitEnd = false;
};

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

struct Forward {
  bool ok = false;
  size_t end = 0;
  long long spaces = 0;
};

// ESC [ digits* C at i (s[i] is ESC).
Forward cursorRightAt(Text& t, size_t i) {
  size_t j = i + 1;
  if (j >= t.n) {
    t.hitEnd = true;
    return {};
  }
  if (t.s[j] != '[') return {};
  size_t digits = ++j;
  uint64_t v = 0;
  bool over = false;
  for (; j < t.n && isDigit(t.s[j]); ++j) {
    if (over) continue;
    unsigned d = t.s[j] - '0';
    over = v > (static_cast<uint64_t>(INT64_MAX) - d) / 10;
    if (!over) v = v * 10 + d;
  }
  if (j >= t.n) {
    t.hitEnd = true;
    return {};
  }
  if (t.s[j] != 'C') return {};
  // An empty count, or one no 64-bit number holds, moves one column.
  long long spaces = 1;
  if (j > digits && !over) spaces = v > static_cast<uint64_t>(maxCursorRight) ? maxCursorRight : static_cast<long long>(v);
  return {true, j + 1, spaces};
}

// The next character after the first pass, from j: a zero-count cursor-forward is gone, so
// skip it. Gives -1 at the end, ' ' for cursor-forward spaces, ESC for an ESC that stays.
int t1At(Text& t, size_t& j) {
  for (;;) {
    if (j >= t.n) {
      t.hitEnd = true;
      return -1;
    }
    if (t.s[j] != ESC) return t.s[j++];
    Forward f = cursorRightAt(t, j);
    if (!f.ok) {
      ++j;
      return ESC;
    }
    j = f.end;
    if (f.spaces > 0) return ' ';
  }
}

struct LineStart {
  bool ok = false;
  size_t end = 0;
};

// ESC [ digits+ ; 1 H at i in the first pass's output.
LineStart toLineStartAt(Text& t, size_t i) {
  size_t j = i + 1;
  if (t1At(t, j) != '[') return {};
  int c = t1At(t, j);
  if (c < 0 || !isDigit(static_cast<unsigned char>(c))) return {};
  do c = t1At(t, j);
  while (c >= 0 && isDigit(static_cast<unsigned char>(c)));
  if (c != ';' || t1At(t, j) != '1' || t1At(t, j) != 'H') return {};
  return {true, j};
}

enum Kind { tEnd, tByte, tSpaces, tLF, tEsc };

struct Tok {
  Kind kind = tEnd;
  size_t end = 0;
  long long spaces = 0;
  unsigned char c = 0;
};

// The next character from j as the third pass sees it.
Tok t2At(Text& t, size_t j) {
  for (;;) {
    if (j >= t.n) {
      t.hitEnd = true;
      return {};
    }
    unsigned char c = t.s[j];
    if (c != ESC) return {tByte, j + 1, 0, c};
    Forward f = cursorRightAt(t, j);
    if (f.ok) {
      if (f.spaces == 0) {
        j = f.end;
        continue;
      }
      return {tSpaces, f.end, f.spaces, ' '};
    }
    LineStart l = toLineStartAt(t, j);
    if (l.ok) return {tLF, l.end, 0, LF};
    return {tEsc, j + 1, 0, ESC};
  }
}

struct Match {
  bool ok = false;
  size_t end = 0;
  long long leftover = 0;  // spaces of a cursor-forward the match took only the first of
};

bool twoCharFinal(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= '<' && c <= '>') || (c >= '@' && c <= 'Z') || c == '\\' ||
         c == '^' || c == '_' || (c >= 'a' && c <= '~');
}

// One of the four escape-sequence kinds at e, an ESC that the first two passes left alone.
// The character after ESC picks the kind: the four kinds' second characters do not overlap.
Match escapeAt(Text& t, size_t e) {
  Tok a = t2At(t, e + 1);
  if (a.kind != tByte) return {};
  switch (a.c) {
    case '[': {  // parameters 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E
      bool inter = false;
      for (size_t j = a.end;;) {
        Tok b = t2At(t, j);
        if (b.kind == tSpaces) {
          inter = true;
        } else if (b.kind != tByte) {
          return {};
        } else if (b.c >= 0x30 && b.c <= 0x3f && !inter) {
        } else if (b.c >= 0x20 && b.c <= 0x2f) {
          inter = true;
        } else if (b.c >= 0x40 && b.c <= 0x7e) {
          return {true, b.end, 0};
        } else {
          return {};
        }
        j = b.end;
      }
    }
    case ']': {  // a body of anything but BEL and ESC, ended by BEL or ESC backslash
      for (size_t j = a.end;;) {
        Tok b = t2At(t, j);
        if (b.kind == tEnd) return {};
        if (b.kind == tByte && b.c == BEL) return {true, b.end, 0};
        if (b.kind == tEsc) {
          Tok c = t2At(t, b.end);
          if (c.kind == tByte && c.c == '\\') return {true, c.end, 0};
          return {};
        }
        j = b.end;
      }
    }
    case '(':
    case ')':
    case '*':
    case '+': {
      Tok b = t2At(t, a.end);
      if (b.kind == tByte && b.c >= 0x20 && b.c <= 0x7e) return {true, b.end, 0};
      if (b.kind == tSpaces) return {true, b.end, b.spaces - 1};
      return {};
    }
    default:
      if (twoCharFinal(a.c)) return {true, a.end, 0};
      return {};
  }
}

// What the layered reading decides at an ESC, for the sequences a terminal writes most: CSI with
// its parameter and intermediate bytes, an OSC title ended by BEL or ESC backslash, a character
// set designation and the two-byte kinds. The passes before the third change a text only at an
// ESC, so while a sequence holds no second ESC (ESC backslash closing a title aside) every pass
// sees its raw bytes and the outcome can be read off them at once. Anything else (a second ESC
// inside, a byte no kind allows, the end of the text, a cursor-forward) gives `slow`, and the
// layered reading decides.
struct Quick {
  enum Act { slow, remove, lineStart } act = slow;
  size_t end = 0;
};

Quick quickAt(const unsigned char* s, size_t e, size_t n) {
  if (e + 2 >= n) return {};
  const unsigned char c = s[e + 1];
  switch (c) {
    case '[': {
      size_t j = e + 2;
      while (j < n && s[j] >= 0x30 && s[j] <= 0x3f) ++j;
      const size_t params = j;
      while (j < n && s[j] >= 0x20 && s[j] <= 0x2f) ++j;
      if (j >= n || s[j] < 0x40 || s[j] > 0x7e) return {};
      if (params == j && s[j] == 'C') return {};  // cursor-forward: its own reading counts spaces
      if (params == j && s[j] == 'H') {
        // ESC [ digits+ ; 1 H
        size_t d = e + 2;
        while (d < params && isDigit(s[d])) ++d;
        if (d > e + 2 && d + 2 == params && s[d] == ';' && s[d + 1] == '1') return {Quick::lineStart, j + 1};
      }
      return {Quick::remove, j + 1};
    }
    case ']': {
      size_t j = e + 2;
      while (j < n && s[j] != BEL && s[j] != ESC) ++j;
      if (j < n && s[j] == BEL) return {Quick::remove, j + 1};
      if (j + 1 < n && s[j + 1] == '\\') return {Quick::remove, j + 2};
      return {};
    }
    case '(':
    case ')':
    case '*':
    case '+':
      if (s[e + 2] >= 0x20 && s[e + 2] <= 0x7e) return {Quick::remove, e + 3};
      return {};
    default:
      if (twoCharFinal(c)) return {Quick::remove, e + 2};
      return {};
  }
}

// The first ESC or CR at or after i: the only bytes that are not copied as they are.
size_t findSpecial(const unsigned char* s, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i esc = _mm_set1_epi8(0x1b), cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(v, cr)));
    if (m != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (i < n && s[i] != ESC && s[i] != CR) ++i;
  return i;
}

// Cleans t onto out. Only what lies at or after base is this text's output, so a CR before
// base never pairs with an LF of this text (the Cleaner puts a held CR at base on purpose).
void cleanText(Text& t, std::string& out, size_t base) {
  const unsigned char* s = t.s;
  auto pairCR = [&] {
    if (out.size() > base && out.back() == '\r') {
      out.back() = '\n';
      return true;
    }
    return false;
  };
  size_t i = 0;
  while (i < t.n) {
    size_t j = findSpecial(s, i, t.n);
    if (j > i) {
      // A run that opens with LF meets a CR that a removed sequence left at the end of out.
      if (s[i] == LF && pairCR()) ++i;
      out.append(reinterpret_cast<const char*>(s + i), j - i);
    }
    if (j == t.n) break;
    if (s[j] == CR) {
      if (j + 1 < t.n && s[j + 1] == LF) {
        out.push_back('\n');
        i = j + 2;
      } else {
        out.push_back('\r');
        i = j + 1;
      }
      continue;
    }
    Quick q = quickAt(s, j, t.n);
    if (q.act == Quick::remove) {
      i = q.end;
      continue;
    }
    if (q.act == Quick::lineStart) {
      if (!pairCR()) out.push_back('\n');
      i = q.end;
      continue;
    }
    Forward f = cursorRightAt(t, j);
    if (f.ok) {
      out.append(static_cast<size_t>(f.spaces), ' ');
      i = f.end;
      continue;
    }
    LineStart l = toLineStartAt(t, j);
    if (l.ok) {
      if (!pairCR()) out.push_back('\n');
      i = l.end;
      continue;
    }
    Match m = escapeAt(t, j);
    if (m.ok) {
      out.append(static_cast<size_t>(m.leftover), ' ');
      i = m.end;
      continue;
    }
    out.push_back(static_cast<char>(ESC));
    i = j + 1;
  }
}

// Whether what more text could follow s decides differently at the ESC at e.
bool undecidedAt(std::string_view s, size_t e) {
  Text t{reinterpret_cast<const unsigned char*>(s.data()), s.size()};
  if (quickAt(t.s, e, t.n).act != Quick::slow) return false;
  if (!cursorRightAt(t, e).ok && !toLineStartAt(t, e).ok) escapeAt(t, e);
  return t.hitEnd;
}

// Whether b (a lead byte and what follows it) is a proper prefix of a well-formed UTF-8
// sequence, by the Unicode standard's table of well-formed byte sequences.
bool utf8ProperPrefix(std::string_view b) {
  auto c = static_cast<unsigned char>(b[0]);
  size_t need;
  if (c >= 0xC2 && c <= 0xDF) need = 2;
  else if (c >= 0xE0 && c <= 0xEF) need = 3;
  else if (c >= 0xF0 && c <= 0xF4) need = 4;
  else return false;
  if (b.size() >= need) return false;
  for (size_t k = 1; k < b.size(); ++k) {
    unsigned char lo = 0x80, hi = 0xBF;
    if (k == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    auto d = static_cast<unsigned char>(b[k]);
    if (d < lo || d > hi) return false;
  }
  return true;
}

// Where a UTF-8 character cut in two at the end of s begins; s.size() when none is.
size_t cutCharacter(std::string_view s) {
  const size_t n = s.size();
  const size_t stop = n > 4 ? n - 4 : 0;
  size_t k = n;
  while (k > stop && (static_cast<unsigned char>(s[k - 1]) & 0xC0) == 0x80) --k;
  if (k > stop && utf8ProperPrefix(s.substr(k - 1))) return k - 1;
  return n;
}

// The length of the character at s[i]: a well-formed UTF-8 sequence, else its one byte.
size_t charLen(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const size_t need = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
  if (need == 1 || s.size() - i < need) return 1;
  // A proper prefix one byte short, whose last byte continues it, is the whole character.
  if (!utf8ProperPrefix(s.substr(i, need - 1))) return 1;
  const auto last = static_cast<unsigned char>(s[i + need - 1]);
  return last >= 0x80 && last <= 0xBF ? need : 1;
}

}  // namespace

void CleanInto(std::string_view text, std::string& out) {
  Text t{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
  // No pass makes a backspace: text without one needs no more than the passes.
  if (std::memchr(text.data(), '\b', text.size()) == nullptr) {
    cleanText(t, out, out.size());
    return;
  }
  std::string cleaned;
  cleanText(t, cleaned, 0);
  Backspaces().finish(cleaned, out);
}

std::string Clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  CleanInto(text, out);
  return out;
}

bool escapeEnds(std::string_view e) {
  if (e.size() < 2) return false;
  switch (e[1]) {
    case '(':
    case ')':
    case '*':
    case '+':
      return e.size() >= 3;
    case '[':
      for (size_t k = 2; k < e.size(); ++k) {
        auto c = static_cast<unsigned char>(e[k]);
        if (c < 0x20 || c > 0x3f) return true;
      }
      return false;
    case ']':
      return e.find('\a') != std::string_view::npos;
    default:
      return true;
  }
}

size_t unfinished(std::string_view s) {
  const size_t n = s.size();
  const size_t from = n > 255 ? n - 255 : 0;
  // Unfinished escape sequence. Besides the last ESC, an earlier one may still be open: a title
  // whose ESC backslash is cut after the ESC, or a sequence that a zero-count cursor-forward
  // or cursor-forward spaces continue. The first ESC whose outcome the next bytes could change
  // is where the stream is held, so that it is decided once, on whole text.
  for (size_t e = s.find('\x1b', from); e != std::string_view::npos; e = s.find('\x1b', e + 1)) {
    if (undecidedAt(s, e)) return e;
  }
  size_t last = s.rfind('\x1b');
  if (last != std::string_view::npos && n - last < 256 && !escapeEnds(s.substr(last))) return last;
  // Trailing CR: it may be the first half of a CR LF pair.
  if (n > 0 && s[n - 1] == '\r') return n - 1;
  return cutCharacter(s);
}

// A new line: what is held of the text (a cut character, the joined text under way) stays.
void Backspaces::reset() {
  line.clear();
  starts.clear();
  indexed = false;
  at = given = 0;
  changed = tooLong = false;
}

void Backspaces::index() {
  if (indexed) return;
  starts.clear();
  for (size_t i = 0; i < line.size(); i += charLen(line, i)) starts.push_back(uint32_t(i));
  at = starts.size();
  indexed = true;
}

void Backspaces::append(std::string_view run, std::string& out) {
  if (tooLong) {
    out.append(run);
    return;
  }
  if (indexed) {
    for (size_t i = 0; i < run.size(); i += charLen(run, i)) starts.push_back(uint32_t(line.size() + i));
    at = starts.size();
  }
  line.append(run);
  longer(out);
}

void Backspaces::longer(std::string& out) {
  if (line.size() <= maxBackLine) return;
  // From here the line goes straight on, its cursor at its end, and takes no more backspaces.
  give(out);
  reset();
  tooLong = true;
}

bool Backspaces::passes(std::string_view text) {
  if (!held.empty() || !atEnd() || std::memchr(text.data(), '\b', text.size()) != nullptr ||
      cutCharacter(text) < text.size())
    return false;
  const size_t end = text.find_last_of("\r\n");
  if (end != std::string_view::npos) {
    reset();
    text.remove_prefix(end + 1);
  }
  std::string none;
  append(text, none);  // given already: what append would give is dropped
  given = line.size();
  return true;
}

void Backspaces::give(std::string& out) {
  if (tooLong) return;
  if (changed) {
    // The caller takes a lone CR as the start of the line again: the whole line follows.
    out.push_back('\r');
    out.append(line);
    changed = false;
  } else {
    out.append(line, given);
  }
  given = line.size();
}

void Backspaces::put(std::string_view ch, std::string& out) {
  if (tooLong || atEnd()) {
    append(ch, out);
    return;
  }
  // Overwrites the character under the cursor, which may be longer or shorter in bytes.
  const size_t b = starts[at], e = at + 1 < starts.size() ? starts[at + 1] : line.size();
  if (b < given) changed = true;
  line.replace(b, e - b, ch);
  // A spinner overwrites one byte with one: only a change of length moves what follows.
  if (ch.size() != e - b)
    for (size_t k = at + 1; k < starts.size(); ++k) starts[k] = uint32_t(starts[k] + ch.size() - (e - b));
  ++at;
  longer(out);
}

// Characters are read across pieces, as in the whole text: a cut one waits for the rest.
std::string_view Backspaces::afterHeld(std::string_view text) {
  if (held.empty()) return text;
  joined.assign(held);
  joined.append(text);
  held.clear();
  return joined;
}

void Backspaces::apply(std::string_view text, std::string& out) {
  text = afterHeld(text);
  const size_t cut = cutCharacter(text);
  run(text.substr(0, cut), out);
  held.assign(text.substr(cut));
  give(out);
}

void Backspaces::finish(std::string_view text, std::string& out) {
  run(afterHeld(text), out);
  give(out);
}

void Backspaces::run(std::string_view text, std::string& out) {
  size_t i = 0;
  while (i < text.size()) {
    if (atEnd()) {
      // A run with no backspace or line end, at the line's end, is taken whole.
      size_t j = i;
      while (j < text.size() && text[j] != '\b' && text[j] != '\r' && text[j] != '\n') ++j;
      if (j > i) {
        append(text.substr(i, j - i), out);
        i = j;
        continue;
      }
    }
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      give(out);
      out.push_back(c);
      reset();
      ++i;
    } else if (c == '\b') {
      if (!tooLong) {
        index();
        if (at > 0) --at;
      }
      ++i;
    } else {
      const size_t n = charLen(text, i);
      put(text.substr(i, n), out);
      i += n;
    }
  }
}

void Cleaner::cleanPiece(std::string_view piece, std::string& out) {
  size_t base = out.size();
  if (cr) {
    out.push_back('\r');
    cr = false;
  }
  Text t{reinterpret_cast<const unsigned char*>(piece.data()), piece.size()};
  cleanText(t, out, base);
  if (out.size() > base && out.back() == '\r') {
    out.pop_back();
    cr = true;
  }
}

void Cleaner::CleanInto(std::string_view chunk, std::string& out) {
  std::string_view s = chunk;
  if (!tail.empty()) {
    joined.assign(tail);
    joined.append(chunk);
    s = joined;
  }
  size_t cut = unfinished(s);
  const size_t base = out.size();
  cleanPiece(s.substr(0, cut), out);
  backspaces(out, base);
  tail.assign(s.substr(cut));
}

void Cleaner::backspaces(std::string& out, size_t base) {
  const std::string_view added(out.data() + base, out.size() - base);
  if (back.passes(added)) return;
  cleaned.assign(added);
  out.resize(base);
  back.apply(cleaned, out);
}

std::string Cleaner::Clean(std::string_view chunk) {
  std::string out;
  CleanInto(chunk, out);
  return out;
}

void Cleaner::FlushInto(std::string& out) {
  std::string rest = std::move(tail);
  tail.clear();
  size_t esc = rest.find('\x1b');
  if (esc != std::string::npos) rest.resize(esc);
  if (!rest.empty() && rest.back() == '\r') rest.pop_back();
  const size_t base = out.size();
  cleanPiece(rest, out);
  cleaned.assign(out, base);
  out.resize(base);
  back.finish(cleaned, out);
  // A CR that ends the stream pairs with nothing: dropped like a held one.
  cr = false;
  back = Backspaces();
}

std::string Cleaner::Flush() {
  std::string out;
  FlushInto(out);
  return out;
}

}  // namespace term
