// The done screen's play labels, the work screen's status line and bar, and the fail screen's
// output lines.
#include <gtest/gtest.h>

#include "screens/screens.h"

TEST(PlayLabel, Table) {
  struct Case { const char* path; const char* want; } cases[] = {
      {"/b/Castle (vesk).cmd", "Play Castle"},
      {"/b/run.sh", "Play run"},
      {"/b/(vesk).sh", "Play "},
      {"/b/Castle (VESK).sh", "Play Castle (VESK)"},
      {"/b/a.b.cmd", "Play a.b"},
      {"/b.d/run", "Play run"},           // the dot is in a folder's name: no extension
      {"C:\\b.d\\Go (vesk)", "Play Go"},  // the same with the other separator
      {"/b/  Two  (vesk) (vesk).sh", "Play Two  (vesk)"},
  };
  for (auto& c : cases) EXPECT_EQ(playLabel(c.path), c.want) << c.path;
}

// Counted steps show the steps before the current one; a percentage shows itself; with neither
// the bar is at its least.
TEST(WorkStatus, CountsFirstThenPercentages) {
  App a;
  struct Case {
    int64_t step, steps, percent;
    const char* status;
    double fraction;
  } cases[] = {
      {0, 0, -1, "Building", 0.02},
      {6, 11, -1, "Step 6 of 11:  Building", 5.0 / 11},
      {12, 11, -1, "Step 12 of 11:  Building", 1},
      {0, 0, 48, "48 %:  Building", 0.48},
      {0, 0, 0, "0 %:  Building", 0.02},
      {0, 0, 100, "100 %:  Building", 1},
      {3, 4, 48, "Step 3 of 4:  Building", 0.5},
  };
  for (const auto& c : cases) {
    Progress p;
    p.step = c.step;
    p.steps = c.steps;
    p.percent = c.percent;
    p.stepText = "Building";
    EXPECT_EQ(workStatus(a.kit, p), c.status);
    EXPECT_DOUBLE_EQ(workFraction(p), c.fraction) << c.status;
  }
}

// The fail screen shows the lines that hold visible text, without their trailing blanks.
TEST(TailLine, DropsTrailingBlanksKeepsIndentAndLeavesOutEmptyLines) {
  struct Case { const char* line; const char* want; } cases[] = {
      {"a", "a"}, {"  b  ", "  b"}, {"", ""}, {"   ", ""}, {"\t", ""}, {"\tc \t", "\tc \t"},
  };
  for (auto& c : cases) EXPECT_EQ(tailLine(c.line), c.want) << '"' << c.line << '"';
}
