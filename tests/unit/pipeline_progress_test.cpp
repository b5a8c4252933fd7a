// The setup's output as the work screen shows it: lines, carriage returns, tabs, step lines,
// make-style percentages, the cap, and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>

#include "pipeline/pipeline.h"

TEST(Progress, LinesStepsAndTheCap) {
  Progress a;
  a.add("a\tb\rover\n[3/12] Compiling the game  \n");
  EXPECT_EQ(a.lines, (std::deque<std::string>{"over", "[3/12] Compiling the game  ", ""}));
  EXPECT_EQ(a.step, 3);
  EXPECT_EQ(a.steps, 12);
  EXPECT_EQ(a.stepText, "Compiling the game");

  struct Case { const char* line; bool match; const char* text; } cases[] = {
      {"[3/12]", false, ""}, {"[3/12]x", true, "x"}, {"Step [3/12] x", false, ""}, {"[a/12] x", false, ""},
      {"  [4/5]   spaced out ", true, "spaced out"},
  };
  for (auto& c : cases) {
    a.stepText = "";
    a.step = a.steps = 0;
    a.add(std::string(c.line) + "\n");
    EXPECT_EQ(a.stepText, c.text) << c.line;
    EXPECT_EQ(a.step != 0 && a.steps != 0, c.match) << c.line;
  }
  a.add("[99999999999999999999/18446744073709551616] big\n");
  EXPECT_EQ(a.step, INT64_MAX);
  EXPECT_EQ(a.steps, INT64_MAX);
  a.add("[1/2] unfinished");
  EXPECT_EQ(a.stepText, "big");
  a.add("bad \xff byte\xe2\x82\n");
  EXPECT_EQ(a.lines[a.lines.size() - 2], "[1/2] unfinishedbad \xEF\xBF\xBD byte\xEF\xBF\xBD\xEF\xBF\xBD");

  Progress b;
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "line " + std::to_string(i) + "\n";
  b.add(many);
  EXPECT_EQ(b.lines.size(), 5000u);
  EXPECT_EQ(b.lines.front(), "line 1");
  EXPECT_EQ(b.lines.back(), "");
}

// A setup that prints megabytes without a line feed: the kept line holds its beginning, cut at a
// whole character, and the lines after it are whole again.
TEST(Progress, AnEndlessLineKeepsItsBeginning) {
  struct Case { const char* name; std::string unit, kept; } cases[] = {
      {"ASCII", "x", "x"}, {"two-byte characters", "\u00e9", "\u00e9"}, {"three-byte characters", "\u20ac", "\u20ac"},
      {"tabs", "\t", "    "}, {"bytes that are not UTF-8", "\xff", "\xEF\xBF\xBD"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Progress p;
    std::string chunk;
    for (size_t i = 0; i < 4096; ++i) chunk += c.unit;
    p.add("[1/2] first\n");
    for (int i = 0; i < 256; ++i) p.add(chunk);  // a megabyte or more
    const std::string& kept = p.lines.back();
    EXPECT_LE(kept.size(), keptLineBytes);
    EXPECT_GT(kept.size(), keptLineBytes - c.kept.size());
    std::string whole;
    while (whole.size() < kept.size()) whole += c.kept;
    EXPECT_EQ(kept, whole) << "not cut at a whole character";
    p.add("\rredrawn\n[2/2] second\n");
    EXPECT_EQ(p.lines, (std::deque<std::string>{"[1/2] first", "redrawn", "[2/2] second", ""}));
    EXPECT_EQ(p.step, 2);
  }
}

// A build tool in a terminal redraws one status line: each state is cut short by the CR of the
// next. The state a CR ends counts as a step line, as if a line feed had ended it, but only the
// last state stays in `lines`.
TEST(Progress, RedrawnStatusLinesAreStepLines) {
  Progress p;
  p.add("> setup\n");
  struct Case { const char* chunk; int64_t step; const char* text; } chunks[] = {
      {"\r[1/4] Building a.o", 0, ""},  // still being drawn: not a step line yet
      {"\r[2/4] Building b.o", 1, "Building a.o"},
      {"\r", 2, "Building b.o"},
      {"[3/4] Linking\r  50%\r", 3, "Linking"},  // a redrawn line that is no step line changes nothing
      {"\r[4/4] Done\n", 4, "Done"},
  };
  for (auto& c : chunks) {
    p.add(c.chunk);
    EXPECT_EQ(p.step, c.step) << c.chunk;
    EXPECT_EQ(p.stepText, c.text) << c.chunk;
  }
  EXPECT_EQ(p.lines, (std::deque<std::string>{"> setup", "[4/4] Done", ""}));
  EXPECT_EQ(p.steps, 4);
  EXPECT_EQ(p.finished, 2);
}

// Make-style progress ("[ NN%] text", CMake's Makefile generator) where a build prints no counted
// steps. Once a counted step line is seen, the counts rule the rest of the build.
TEST(Progress, PercentagesWhereABuildPrintsNoCounts) {
  struct Case {
    const char* name;
    const char* out;
    int64_t percent, steps;
    const char* text;
  } cases[] = {
      {"CMake's Makefile generator", "[  4%] Building C object a.o\n[ 48%] Building C object b.o\n", 48, 0,
       "Building C object b.o"},
      {"three places", "[ 99%] Linking C executable x\n[100%] Built target x\n", 100, 0, "Built target x"},
      {"no padding, spaces around", "  [7%]   seven  \n", 7, 0, "seven"},
      {"past the end", "[250%] odd\n", 100, 0, "odd"},
      {"redrawn with CR", "\r[ 30%] x\r[ 40%] y\r", 40, 0, "y"},
      {"no text after it", "[ 50%]\n", -1, 0, "first"},
      {"not at the start", "at [ 50%] x\n", -1, 0, "first"},
      {"a line not yet ended", "[ 50%] x", -1, 0, "first"},
      {"a sign", "[-5%] x\n", -1, 0, "first"},
      {"counts then percentages", "[ 10%] a\n[2/5] b\n[ 90%] c\n", -1, 5, "b"},
      {"a count of nothing still rules", "[0/0] none\n[ 90%] c\n", -1, 0, "none"},
  };
  for (const auto& c : cases) {
    Progress p;
    p.stepText = "first";
    p.add(c.out);
    EXPECT_EQ(p.percent, c.percent) << c.name;
    EXPECT_EQ(p.steps, c.steps) << c.name;
    EXPECT_EQ(p.stepText, c.text) << c.name;
  }
}
