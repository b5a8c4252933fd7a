// The memo every frame-made value is kept in: made again when an input changes, not when the
// same inputs come again, and, with an age, once it is that old whatever the inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memo.h"

TEST(Memo, MadeAgainOnlyWhenAnInputChanges) {
  Memo<std::string, std::string, std::vector<std::string>> m;
  int made = 0;
  auto make = [&made](const std::string& a, const std::vector<std::string>& b) {
    ++made;
    return a + ":" + std::to_string(b.size());
  };
  struct Step {
    std::string a;
    std::vector<std::string> b;
    const char* want;
    int made;
  } steps[] = {
      {"x", {}, "x:0", 1},           // the first time
      {"x", {}, "x:0", 1},           // the same inputs: kept
      {"x", {"f"}, "x:1", 2},        // the second input changed
      {"y", {"f"}, "y:1", 3},        // the first
      {"y", {"f"}, "y:1", 3},
      {"", {"f"}, ":1", 4},          // an empty input is an input like any other
  };
  for (const auto& s : steps) {
    EXPECT_EQ(m.get(make, s.a, s.b), s.want) << s.want;
    EXPECT_EQ(made, s.made) << s.want;
  }
}

TEST(Memo, AnAgedMemoIsMadeAgainOnceItIsThatOld) {
  int made = 0;
  auto make = [&made](const int& n) { return n + made++; };
  Memo<int, int> fresh{std::chrono::hours(1)}, old{std::chrono::nanoseconds(0)};
  for (int i = 0; i < 3; ++i) fresh.get(make, 7);
  EXPECT_EQ(made, 1);  // an hour is not over
  made = 0;
  for (int i = 0; i < 3; ++i) old.get(make, 7);
  EXPECT_EQ(made, 3);  // no age at all: each look is a new one
}
