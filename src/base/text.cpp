// Case mapping of UTF-8 text (one character at a time, through the system's tables in
// text_posix.cpp / text_windows.cpp); the one UTF-8 decoder and encoder the rest of the program uses.
#include "base/text.h"

#include <fmt/format.h>

#include <cstdint>

namespace {

// Maps at most limit characters and copies the rest untouched. A malformed byte is copied as it is
// and counts as one character, so a bad first byte uses up upperFirst's limit of 1 and the text
// comes back unchanged.
template <class Map>
std::string mapChars(std::string_view s, size_t limit, Map map) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  for (size_t done = 0; i < s.size() && done < limit; ++done) {
    char32_t cp;
    size_t n = utf8Len(s, i, &cp);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    // The mapped value is cut to one byte here, so a map has to keep ASCII within ASCII.
    if (cp < 0x80) {
      out += char(map(cp));
    } else {
      appendUtf8(out, map(cp));
    }
    i += n;
  }
  out.append(s.substr(i));
  return out;
}

}  // namespace

size_t utf8Len(std::string_view s, size_t i, char32_t* cp) {
  auto b = [&](size_t k) { return uint8_t(s[i + k]); };
  uint8_t c = b(0);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // This has to come before the loop: it keeps b(k) from reading past the end when a character is
  // cut short.
  if (n == 0 || i + n > s.size()) return 0;
  char32_t r = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    r = (r << 6) | (b(k) & 0x3F);
  }
  // Smallest code point that needs n bytes, indexed by n. C0 80 decodes to 0, below 0x80, and is
  // refused as overlong.
  static const char32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < minFor[n] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  if (cp) *cp = r;
  return n;
}

// Does not check cp: a surrogate comes out as three bytes that utf8Len refuses to read back.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the character at s[i] that validUtf8 keeps, or 0 when it gives U+FFFD for the byte.
size_t keptLen(std::string_view s, size_t i) { return s[i] == '\0' ? 0 : utf8Len(s, i); }

}  // namespace

std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = keptLen(s, i);
    out.append(n ? s.substr(i, n) : replacement);
    // Moving one byte at a time gives a cut-off E2 82 two replacement characters, not one.
    i += n ? n : 1;
  }
  return out;
}

bool isValidUtf8Of(std::string_view valid, std::string_view raw) {
  size_t j = 0;
  for (size_t i = 0; i < raw.size();) {
    const size_t n = keptLen(raw, i);
    const std::string_view want = n ? raw.substr(i, n) : replacement;
    // j advances only after a match, so it never passes valid.size() and substr cannot throw.
    if (valid.substr(j, want.size()) != want) return false;
    j += want.size();
    i += n ? n : 1;
  }
  // Text left over in valid means it is longer than the converted raw.
  return j == valid.size();
}

std::string toLower(std::string_view s) {
  return mapChars(s, s.size(), [](char32_t c) -> char32_t {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return lowerRune(c);
  });
}

std::string upperFirst(std::string_view s) {
  return mapChars(s, 1, [](char32_t c) { return upperRune(c); });
}

std::string_view trimSpace(std::string_view s) {
  auto spaceAt = [&](size_t i, bool back) -> size_t {  // length of a space character at/ending at i
    static const char32_t uni[] = {0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                                   0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F,
                                   0x205F, 0x3000};
    // Every space in the table takes two or three bytes in UTF-8, so longer characters need no
    // try.
    for (size_t n = 1; n <= 3; ++n) {
      // Backwards, the character must end at i: for "a" followed by U+3000, i is 3 and only n = 3,
      // start 1, decodes to its full length.
      size_t start = back ? i + 1 - n : i;
      // Leaves before a start that wrapped below zero is used.
      if (back && i + 1 < n) break;
      if (start + n > s.size()) break;
      char32_t cp;
      if (utf8Len(s, start, &cp) != n) continue;
      if (n == 1) return (cp == ' ' || (cp >= '\t' && cp <= '\r')) ? 1 : 0;
      for (char32_t u : uni)
        if (cp == u) return n;
    }
    return 0;
  };
  while (!s.empty()) {
    size_t n = spaceAt(0, false);
    if (!n) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t n = spaceAt(s.size() - 1, true);
    if (!n) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string slug(std::string_view text) {
  // Runs of anything but ASCII letters and digits become one hyphen; none at either end.
  std::string out;
  bool gap = false;
  for (char c : toLower(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // The hyphen waits for the next kept character, so a trailing run adds none. Both bytes of
      // an accented letter fall in a gap: "Pokémon" gives "pok-mon".
      if (gap && !out.empty()) out += '-';
      out += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return out;
}

std::string groupedNumber(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: for 1234567, before i = 1 and i
    // = 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string sizeText(uint64_t bytes) {
  if (bytes < 1000000) return fmt::format("{} kB", bytes / 1000);
  // The integer division drops the lower digits first, so formatting cannot round up:
  // 45,270,000,000 gives 452, then "45.2 GB".
  if (bytes >= 10'000'000'000) return fmt::format("{:.1f} GB", double(bytes / 100'000'000) / 10);
  if (bytes >= 1'000'000'000) {
    const uint64_t hundredths = bytes / 10'000'000;
    // The padding keeps 105 hundredths as "1.05" rather than "1.5".
    return fmt::format("{}.{:02} GB", hundredths / 100, hundredths % 100);
  }
  // Tenths, rounded down, so that "45.0 MB of 45.0 MB" means done.
  const uint64_t tenths = bytes / 100000;
  return fmt::format("{}.{} MB", tenths / 10, tenths % 10);
}

std::string durationText(int64_t s) {
  if (s < 0) s = 0;
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m" + std::to_string(s % 60) + "s";
  // Minutes are taken modulo 60 after the division: 3723 gives 62, then 2, so "1h2m3s".
  return std::to_string(s / 3600) + "h" + std::to_string(s / 60 % 60) + "m" + std::to_string(s % 60) + "s";
}
