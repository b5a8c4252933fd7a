// The done screen's play labels and the fail screen's output tail.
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

TEST(OutputTail, SkipsBlankLinesKeepsIndentAndTakesTheLastOnes) {
  std::deque<std::string> lines{"a", "  b  ", "", "   ", "\t", "c", ""};
  const OutputTail few = outputTail(lines, 12);
  EXPECT_EQ(std::vector<std::string_view>(few.begin(), few.end()), (std::vector<std::string_view>{"a", "  b", "c"}));

  std::deque<std::string> many;
  for (int i = 0; i < 30; ++i) many.push_back("line " + std::to_string(i));
  many.push_back("   ");
  auto tail = outputTail(many, 12);
  ASSERT_EQ(tail.size(), 12u);
  EXPECT_EQ(tail[0], "line 18");
  EXPECT_EQ(tail[11], "line 29");
  EXPECT_EQ(outputTail(many, 100).size(), OutputTail::most);
  EXPECT_TRUE(outputTail({""}, 12).empty());
}
