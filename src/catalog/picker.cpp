// The game picker's tabs, filter and scrolling arithmetic.
#include "catalog/picker.h"

#include <algorithm>

#include "base/text.h"

std::vector<std::string> platforms(const std::vector<entry>& games) {
  std::vector<std::pair<std::string, size_t>> counts;  // first-occurrence order
  for (const auto& g : games) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == g.Platform; });
    if (it == counts.end()) {
      counts.emplace_back(g.Platform, 1);
    } else {
      ++it->second;
    }
  }
  // The sort must be stable to keep first-occurrence order among equal counts: platforms A, B, B,
  // C give B, A, C.
  std::stable_sort(counts.begin(), counts.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  std::vector<std::string> out;
  out.reserve(counts.size());
  for (auto& c : counts) out.push_back(std::move(c.first));
  return out;
}

namespace {

// The base letters of U+00E0..U+00FF and U+0100..U+017F; '.' keeps the character as it is.
constexpr std::string_view latin1Lower = "aaaaaa.ceeeeiiiidnooooo.ouuuuy.y";
constexpr std::string_view latinExtA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii..jjkkkllllllllllnnnnnnnnnoooooo..rrrrrrsssssss"
    "sttttttuuuuuuuuuuuuwwyyyzzzzzzs";
// The lookups in foldForSearch index by code point minus the table's start, so these sizes keep
// them in bounds. U+0142 reads latinExtA[0x42], an "l".
static_assert(latin1Lower.size() == 0x20 && latinExtA.size() == 0x80);

}  // namespace

std::string foldForSearch(std::string_view text) {
  const std::string lower = toLower(text);
  std::string out;
  out.reserve(lower.size());
  for (size_t i = 0; i < lower.size();) {
    char32_t cp = 0;
    size_t n = utf8Len(lower, i, &cp);
    if (n == 0) {
      out += lower[i++];
      continue;
    }
    i += n;
    char base = '.';
    // Dropping the mark makes "e" followed by U+0301 fold to the same "e" as the single character
    // U+00E9.
    if (cp >= 0x300 && cp <= 0x36f) continue;  // a combining accent
    if (cp >= 0xe0 && cp <= 0xff) base = latin1Lower[cp - 0xe0];
    if (cp >= 0x100 && cp <= 0x17f) base = latinExtA[cp - 0x100];
    // The tables hold one letter per code point, so characters that fold to two are handled here,
    // ahead of base.
    if (cp == 0xdf) {
      out += "ss";
    } else if (cp == 0xe6) {
      out += "ae";
    } else if (cp == 0x153) {
      out += "oe";
    } else if (base != '.') {
      out += base;
    } else {
      appendUtf8(out, cp);
    }
  }
  return out;
}

std::vector<size_t> shownGames(const std::vector<entry>& games, std::string_view plat, std::string_view filter) {
  // The filter is folded like the titles, or an accented filter would never match. One that folds
  // to nothing, such as a lone combining accent, filters nothing out.
  const std::string want = foldForSearch(filter);
  std::vector<size_t> out;
  for (size_t i = 0; i < games.size(); ++i) {
    if (!plat.empty() && games[i].Platform != plat) continue;
    if (!want.empty() && foldForSearch(games[i].Title).find(want) == std::string::npos) continue;
    out.push_back(i);
  }
  return out;
}

// Rows round up, and the last one has no 6-unit gap below it: 40 games make 14 rows, 526 units of
// content and 144 to scroll. Each member uses the one before, so their declaration order matters.
GameList::GameList(size_t games)
    : rows(int64_t(games + 2) / 3), content(rowStep * double(rows) - 6), over(content - view) {}

// The lower bound is applied last, so a negative over, from a list that fits, still gives 0.
double GameList::clamp(double scroll) const { return std::max(0.0, std::min(scroll, over)); }
