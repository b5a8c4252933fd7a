// The one UTF-8 reader and writer every room shares: which byte runs count as a character, and
// that writing a code point reads back as the same one; and a size as the messages give it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/text.h"

TEST(Utf8Len, WellFormedOnlyTable) {
  struct Case {
    std::string in;
    size_t want;
    char32_t cp;
  } cases[] = {
      {"a", 1, U'a'},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\x80", 0, 0},              // overlong NUL
      {"\xC1\xBF", 0, 0},              // overlong
      {"\xE0\x9F\xBF", 0, 0},          // overlong
      {"\xF0\x8F\xBF\xBF", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},          // high surrogate
      {"\xED\xBF\xBF", 0, 0},          // low surrogate
      {"\xF4\x90\x80\x80", 0, 0},      // past U+10FFFF
      {"\xF8\x80\x80\x80", 0, 0},      // no such lead byte
      {"\x80", 0, 0},                  // continuation alone
      {"\xC3", 0, 0},                  // cut short
      {"\xE2\x82", 0, 0},              // cut short
      {"\xE2\x28\xA1", 0, 0},          // second byte not a continuation
      {"\xF0\x9F\x98", 0, 0},          // cut short
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(utf8Len(c.in, 0, &cp), c.want) << testing::PrintToString(c.in);
    if (c.want) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.in);
    }
  }
  // Reading stops at the end of the view, not at the end of the bytes behind it.
  std::string_view cut = std::string_view("x\xC3\xA9", 2);
  EXPECT_EQ(utf8Len(cut, 1), 0u);
  EXPECT_EQ(utf8Len("x\xC3\xA9", 1), 2u);
}

TEST(AppendUtf8, ReadsBackAtEveryLengthBoundary) {
  for (char32_t cp : {U'\0', U'A', char32_t(0x7F), char32_t(0x80), char32_t(0x7FF), char32_t(0x800),
                      char32_t(0xD7FF), char32_t(0xE000), char32_t(0xFFFF), char32_t(0x10000),
                      char32_t(0x10FFFF)}) {
    std::string s = "x";
    appendUtf8(s, cp);
    char32_t back = ~char32_t(0);
    EXPECT_EQ(utf8Len(s, 1, &back), s.size() - 1) << uint32_t(cp);
    EXPECT_EQ(back, cp) << uint32_t(cp);
  }
}

TEST(SizeText, DecimalUnits) {
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0 kB"}, {999, "0 kB"}, {512000, "512 kB"}, {999999, "999 kB"}, {1000000, "1.0 MB"},
      {12345678, "12.3 MB"}, {45000000, "45.0 MB"}, {44999999, "44.9 MB"}, {999999999, "999.9 MB"}, {1000000000, "1.00 GB"},
      {1259999999, "1.25 GB"}, {45290000000, "45.2 GB"}};
  for (auto& [n, text] : cases) EXPECT_EQ(sizeText(n), text) << n;
  EXPECT_EQ(groupedNumber(0), "0");
  EXPECT_EQ(groupedNumber(999), "999");
  EXPECT_EQ(groupedNumber(1234), "1,234");
  EXPECT_EQ(groupedNumber(18000), "18,000");
  EXPECT_EQ(groupedNumber(1234567), "1,234,567");
}

// What goes where only UTF-8 is taken: each byte that begins no character, and NUL, is U+FFFD;
// isValidUtf8Of tells whether a text is that of the raw bytes without making it.
TEST(ValidUtf8, ReplacesWhatIsNotACharacterTable) {
  const std::string r = "\uFFFD";
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC", "J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC"},
      {"J\xFCrgen", "J" + r + "rgen"},             // Latin-1
      {"a\xE6\x97", "a" + r + r},                   // cut short: one per byte
      {"\xC0\x80", r + r},                          // overlong NUL
      {"\xED\xA0\x80", r + r + r},                  // surrogate
      {std::string("a\0b", 3), "a" + r + "b"},      // NUL would end the text
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},             // U+FFFD itself stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    EXPECT_EQ(validUtf8(c.raw), c.want);
    EXPECT_TRUE(isValidUtf8Of(c.want, c.raw));
    EXPECT_FALSE(isValidUtf8Of(c.want + "x", c.raw));
    EXPECT_FALSE(isValidUtf8Of(c.want, c.raw + "x"));
  }
  EXPECT_FALSE(isValidUtf8Of("J\xFCrgen", "J\xFCrgen")) << "the raw bytes are not their valid text";
  EXPECT_FALSE(isValidUtf8Of("Jurgen", "J\xFCrgen"));
}
