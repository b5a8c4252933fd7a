// The definition of cleaning: the three patterns compiled with RE2 and applied in four passes,
// then backspaces on a row of characters, literally. Tests and the fuzz target hold the fast
// single pass of src/term/clean.cpp to it.
#include "clean_reference.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <re2/re2.h>

#include "term/clean.h"

namespace cleanref {
namespace {

// Console output is bytes, not UTF-8: Latin-1 makes every byte one character, so "any
// character but BEL and ESC" takes invalid UTF-8 bytes too, as the definition means.
RE2::Options bytes() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

struct Patterns {
  RE2 cursorRight{R"(\x1b\[(\d*)C)", bytes()};
  RE2 toLineStart{R"(\x1b\[\d+;1H)", bytes()};
  RE2 escapes{R"(\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()*+][ -~]|\x1b[0-9<=>@-Z\\^_a-~])",
              bytes()};

  Patterns() {
    for (const RE2* re : {&cursorRight, &toLineStart, &escapes}) {
      if (!re->ok()) {
        std::fprintf(stderr, "term: pattern %s does not compile: %s\n", re->pattern().c_str(), re->error().c_str());
        std::abort();
      }
    }
  }
};

// Compiled when the program starts and only read afterwards, from any thread.
const Patterns patterns;

long long forwardSpaces(std::string_view digits) {
  if (digits.empty()) return 1;
  long long v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) return 1;
  return v > term::maxCursorRight ? term::maxCursorRight : v;
}

// The bytes of the character at s[i], by the Unicode standard's table of well-formed UTF-8
// sequences; a byte that begins none is one character.
size_t characterAt(std::string_view s, size_t i) {
  struct Form { unsigned char lead0, lead1, second0, second1; size_t n; };
  static const Form forms[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  for (const Form& f : forms) {
    if (byte(0) < f.lead0 || byte(0) > f.lead1) continue;
    if (s.size() - i < f.n || byte(1) < f.second0 || byte(1) > f.second1) return 1;
    for (size_t k = 2; k < f.n; ++k)
      if (byte(k) < 0x80 || byte(k) > 0xBF) return 1;
    return f.n;
  }
  return 1;
}

// Each line a row of characters with a cursor: a backspace moves it back one (not before the
// row's start), a character overwrites the one under it or, at the end, is added. A row past
// maxBackLine bytes keeps its cursor at its end and takes no more backspaces.
}  // namespace

std::string ApplyBackspaces(std::string_view s) {
  std::string out;
  std::vector<std::string> row;
  size_t at = 0, bytes = 0;
  bool tooLong = false;
  auto endRow = [&] {
    for (const std::string& c : row) out += c;
    row.clear();
    at = bytes = 0;
    tooLong = false;
  };
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\n' || s[i] == '\r') {
      endRow();
      out += s[i++];
    } else if (s[i] == '\b') {
      if (!tooLong && at > 0) --at;
      ++i;
    } else {
      const size_t n = characterAt(s, i);
      std::string c(s.substr(i, n));
      i += n;
      if (at < row.size()) {
        bytes = bytes - row[at].size() + c.size();
        row[at] = std::move(c);
      } else {
        bytes += c.size();
        row.push_back(std::move(c));
      }
      ++at;
      if (bytes > term::maxBackLine) {
        tooLong = true;
        at = row.size();
      }
    }
  }
  endRow();
  return out;
}

std::string Shown(std::string_view cleaned) {
  std::string out, line;
  for (char c : cleaned) {
    if (c == '\n') {
      out += line;
      out += '\n';
      line.clear();
    } else if (c == '\r') {
      line.clear();
    } else {
      line += c;
    }
  }
  return out + line;
}

std::string CleanByPatterns(std::string_view text) { return ApplyBackspaces(CleanPasses(text)); }

std::string CleanPasses(std::string_view text) {
  std::string s;
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece m[2];
  size_t pos = 0;
  while (pos < text.size() &&
         patterns.cursorRight.Match(in, pos, text.size(), RE2::UNANCHORED, m, 2)) {
    size_t start = static_cast<size_t>(m[0].data() - text.data());
    s.append(text.substr(pos, start - pos));
    s.append(static_cast<size_t>(forwardSpaces(std::string_view(m[1].data(), m[1].size()))), ' ');
    pos = start + m[0].size();
  }
  s.append(text.substr(pos));

  RE2::GlobalReplace(&s, patterns.toLineStart, "\n");
  RE2::GlobalReplace(&s, patterns.escapes, "");

  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;  // the LF stands for both
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace cleanref
