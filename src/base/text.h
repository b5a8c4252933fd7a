// Small text operations over UTF-8: reading and writing one character, Unicode simple case
// mapping, white-space trimming, and durations and sizes as a person reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 character at s[i] (i < s.size()), or 0 when none begins
// there: overlong forms, surrogates and values past U+10FFFF are malformed. Stores the code point
// in *cp when given.
size_t utf8Len(std::string_view s, size_t i, char32_t* cp = nullptr);
// Appends cp as UTF-8.
void appendUtf8(std::string& out, char32_t cp);
// s with each byte that begins no UTF-8 character, and each NUL, as U+FFFD: text for a reader
// that takes only UTF-8 up to its first NUL (the clipboard, the accessibility bus).
std::string validUtf8(std::string_view s);
// Whether validUtf8(raw) is `valid`, without making it.
bool isValidUtf8Of(std::string_view valid, std::string_view raw);

// One character's Unicode simple case mapping, from the system's tables; cp itself when it has none.
char32_t lowerRune(char32_t cp);
char32_t upperRune(char32_t cp);

// Lower-cases every letter (Unicode simple mapping); bytes that are not valid UTF-8 stay as they are.
std::string toLower(std::string_view s);
// Upper-cases the first character only (Unicode simple mapping).
std::string upperFirst(std::string_view s);
// Removes white space (ASCII and Unicode spaces) from both ends.
std::string_view trimSpace(std::string_view s);
// A lower-case token for file names: "Play Two (Demo)" gives "play-two-demo".
std::string slug(std::string_view text);
// Whole seconds as 0s, 45s, 1m0s, 12m5s, 1h2m3s; a negative count is 0s.
std::string durationText(int64_t seconds);
// "12.3 MB", "512 kB", "0 kB", "1.25 GB", "45.2 GB": a size for a person, in decimal units as
// disks are sold, rounded down (so that "45.0 MB of 45.0 MB" means done).
std::string sizeText(uint64_t bytes);
// "1,234,567".
std::string groupedNumber(uint64_t n);
