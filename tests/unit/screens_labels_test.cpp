// The done screen's play labels and the fail screen's output lines.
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

// The fail screen shows the lines that hold visible text, without their trailing blanks.
TEST(TailLine, DropsTrailingBlanksKeepsIndentAndLeavesOutEmptyLines) {
  struct Case { const char* line; const char* want; } cases[] = {
      {"a", "a"}, {"  b  ", "  b"}, {"", ""}, {"   ", ""}, {"\t", ""}, {"\tc \t", "\tc \t"},
  };
  for (auto& c : cases) EXPECT_EQ(tailLine(c.line), c.want) << '"' << c.line << '"';
}
