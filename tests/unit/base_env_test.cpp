// The environment as the program reads it: values set by the program, values that no ANSI code
// page holds (the narrow calls on Windows turn them into "?"), long values, unset variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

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

#ifdef __linux__
// The cores counted are the ones this process may run on: pinned to one (as `taskset -c 0` does),
// it counts one, however many the machine has.
TEST(Environment, UsableCoresFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usableCores(), CPU_COUNT(&all));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = usableCores();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1);
}
#else
TEST(Environment, UsableCoresAreAtLeastOne) {
  EXPECT_GE(usableCores(), 1);
  EXPECT_LE(usableCores(), int(std::max(1u, std::thread::hardware_concurrency())));
}
#endif

}  // namespace
