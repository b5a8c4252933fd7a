// The level matcher behind glob: a level is compiled once into tokens, then matched against a
// name with the usual backtrack-to-the-last-star walk, which is linear for a single star.
#include "locate/pattern.h"

#include <string>

#include "base/text.h"

namespace {

// The code point at s[i], advancing i. An invalid byte becomes a value above every code point,
// one per byte value, so it stays itself: it equals only the same byte and '?' takes it alone.
char32_t decodeRune(std::string_view s, size_t& i) {
  char32_t r;
  if (size_t n = utf8Len(s, i, &r)) {
    i += n;
    return r;
  }
  return 0x110000 + static_cast<unsigned char>(s[i++]);
}

}  // namespace

bool hasMeta(std::string_view level) { return level.find_first_of("*?[") != std::string_view::npos; }

std::optional<LevelPattern> LevelPattern::compile(std::string_view level) {
  LevelPattern p;
  size_t i = 0;
  while (i < level.size()) {
    const char c = level[i];
    if (c == '*') {
      ++i;
      // Runs of stars mean one star; keeping one keeps the backtracking simple.
      if (p.tokens_.empty() || p.tokens_.back().k != Kind::star) p.tokens_.push_back({Kind::star});
      continue;
    }
    if (c == '?') {
      ++i;
      p.tokens_.push_back({Kind::any});
      continue;
    }
    if (c != '[') {
      p.tokens_.push_back({Kind::lit, decodeRune(level, i)});
      continue;
    }
    ++i;
    Token t{Kind::cls};
    t.first = p.ranges_.size();
    if (i < level.size() && level[i] == '^') {
      t.negated = true;
      ++i;
    }
    // A class holds at least one item; "]" and "-" are never items themselves, so "[]", "[^]",
    // "[-a]", "[a-]" and an unclosed "[" are all malformed.
    for (;;) {
      if (i >= level.size()) return std::nullopt;
      if (level[i] == ']' && t.count > 0) {
        ++i;
        break;
      }
      if (level[i] == ']' || level[i] == '-') return std::nullopt;
      char32_t lo = decodeRune(level, i), hi = lo;
      if (i < level.size() && level[i] == '-') {
        ++i;
        if (i >= level.size() || level[i] == ']' || level[i] == '-') return std::nullopt;
        hi = decodeRune(level, i);
      }
      p.ranges_.push_back({lo, hi});
      ++t.count;
    }
    p.tokens_.push_back(t);
  }
  return p;
}

bool LevelPattern::matchOne(const Token& t, char32_t r) const {
  switch (t.k) {
    case Kind::lit: return r == t.c;
    case Kind::any: return true;
    case Kind::cls: {
      bool in = false;
      for (size_t k = t.first; k < t.first + t.count; ++k)
        if (ranges_[k].lo <= r && r <= ranges_[k].hi) in = true;
      return in != t.negated;
    }
    case Kind::star: break;
  }
  return false;
}

bool LevelPattern::match(std::string_view name) const {
  std::u32string s;
  for (size_t i = 0; i < name.size();) s += decodeRune(name, i);

  // A star is tried with the shortest run first; on a mismatch the most recent star takes one
  // more character. Earlier stars never need to grow: a later star can absorb the same text.
  const size_t none = size_t(-1);
  size_t p = 0, n = 0, starP = none, starN = 0;
  while (n < s.size()) {
    if (p < tokens_.size() && tokens_[p].k == Kind::star) {
      starP = ++p;
      starN = n;
      continue;
    }
    if (p < tokens_.size() && matchOne(tokens_[p], s[n])) {
      ++p, ++n;
      continue;
    }
    if (starP == none) return false;
    p = starP;
    n = ++starN;
  }
  while (p < tokens_.size() && tokens_[p].k == Kind::star) ++p;
  return p == tokens_.size();
}

bool matchLevel(std::string_view level, std::string_view name) {
  auto p = LevelPattern::compile(level);
  return p && p->match(name);
}
