// Colours read from a manifest's text.
#include <gtest/gtest.h>

#include <optional>

#include "draw/draw.h"

TEST(ReadAccent, Table) {
  // The wanted values treat the digits as one hex number whose low 24 bits are the colour, always
  // opaque: "f80" is 0x000f80, not a doubled shorthand, and "80ff0000" loses its leading 80.
  struct Case { const char* in; std::optional<Rgba> want; } cases[] = {
      {"#f07a12", Rgba{240, 122, 18, 255}}, {"F07A12", Rgba{240, 122, 18, 255}},
      {"80ff0000", Rgba{255, 0, 0, 255}},   {"f80", Rgba{0, 15, 128, 255}},
      {"", std::nullopt},                   {"#", std::nullopt},
      {"#12345g", std::nullopt},            {"1ffffffff", std::nullopt},
      {"-1", std::nullopt},                 {"+1", std::nullopt},
      {"0x12", std::nullopt},               {"##123456", std::nullopt},
  };
  // The input is printed because it alone tells which row failed.
  for (auto& c : cases) EXPECT_EQ(readAccent(c.in), c.want) << c.in;
}
