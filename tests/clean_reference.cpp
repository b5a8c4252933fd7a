// The definition of cleaning: the three patterns compiled with RE2 and applied in four passes,
// literally. Tests and the fuzz target hold the fast single pass of src/term/clean.cpp to it.
#include "clean_reference.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

std::string CleanByPatterns(std::string_view text) {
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
