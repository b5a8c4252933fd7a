// The environment as the program reads it: values set by the program, values that no ANSI code
// page holds (the narrow calls on Windows turn them into "?"), long values, unset variables.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/fs.h"
#include "scratch.h"

namespace {

TEST(Environment, ReadsBackWhatWasSet) {
  const std::string values[] = {"plain", "Bilder é 日本 🎮", "C:\\Users\\Zoë\\AppData\\Roaming",
                                std::string(5000, 'x') + "end"};
  for (const auto& v : values) {
    ASSERT_TRUE(setEnv("VESK_TEST_VALUE", v));
    EXPECT_EQ(getEnv("VESK_TEST_VALUE"), v);
  }
  writeEnv("VESK_TEST_VALUE", std::nullopt);
  EXPECT_EQ(getEnv("VESK_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(getEnv("VESK_TEST_NEVER_SET"), std::nullopt);
}

}  // namespace
