// Shell-style matching of one level of a path pattern (star, question mark, bracket classes),
// kept apart from the file walk so the matcher can be fuzzed on its own. Standard library only.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

// Whether a level turns on pattern matching at all; other levels name one entry literally.
bool hasMeta(std::string_view level);

// One compiled level. Characters are code points; there is no escape character, because the
// pattern's backslashes are separators before a level is ever cut out of it.
class LevelPattern {
 public:
  // Nothing when the level is malformed (an unclosed or empty class, a range missing an end).
  static std::optional<LevelPattern> compile(std::string_view level);
  bool match(std::string_view name) const;

 private:
  enum class Kind { lit, any, star, cls };
  struct Range {
    char32_t lo, hi;
  };
  struct Token {
    Kind k;
    char32_t c = 0;        // lit
    bool negated = false;  // cls
    size_t first = 0, count = 0;  // cls: ranges_[first, first + count)
  };
  bool matchOne(const Token& t, char32_t r) const;

  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

// Compiles and matches in one go; a malformed level matches nothing.
bool matchLevel(std::string_view level, std::string_view name);
