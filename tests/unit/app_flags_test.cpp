// The command-line reader.
#include <gtest/gtest.h>

#include "app/flags.h"

// A value given with "=" starts after the first one, so "--shots=a=b" yields the folder "a=b". One
// or two leading dashes mean the same; three are a syntax error.
TEST(ParseFlags, Table) {
  using V = std::vector<std::string>;
  struct Case {
    V args;
    // Taking the type from the member spares the table from naming the enum.
    decltype(FlagResult::outcome) outcome;
    std::string shots;
    bool build, all;
    // Compared exactly in every row, so an ok, help or version outcome must leave the error empty.
    std::string error;
  } cases[] = {
      {{}, FlagResult::ok, "", false, false, ""},
      {{"-shots", "out", "-build"}, FlagResult::ok, "out", true, false, ""},
      {{"--shots=a=b", "--all"}, FlagResult::ok, "a=b", false, true, ""},
      {{"-build=false", "-all=1"}, FlagResult::ok, "", false, true, ""},
      {{"-build", "rest", "-all"}, FlagResult::ok, "", true, false, ""},  // stops at "rest"
      {{"--", "-all"}, FlagResult::ok, "", false, false, ""},
      {{"-", "-all"}, FlagResult::ok, "", false, false, ""},
      {{"-shots", "-x"}, FlagResult::ok, "-x", false, false, ""},  // a text flag takes the next argument
      {{"-shots=-build"}, FlagResult::ok, "-build", false, false, ""},  // named so on purpose
      // ... unless it is one of the flags: the folder was forgotten.
      {{"-shots", "-build"}, FlagResult::bad, "", false, false, "-shots needs a folder"},
      {{"-shots", "--all=false"}, FlagResult::bad, "", false, false, "-shots needs a folder"},
      {{"--shots", "-h"}, FlagResult::bad, "", false, false, "-shots needs a folder"},
      {{"-h"}, FlagResult::help, "", false, false, ""},
      {{"--help"}, FlagResult::help, "", false, false, ""},
      {{"-help=1"}, FlagResult::help, "", false, false, ""},
      {{"-version"}, FlagResult::version, "", false, false, ""},
      {{"--version", "-nosuch"}, FlagResult::version, "", false, false, ""},
      {{"-all", "--version"}, FlagResult::version, "", false, false, ""},
      {{"-nosuch"}, FlagResult::bad, "", false, false, "flag provided but not defined: -nosuch"},
      {{"-shots"}, FlagResult::bad, "", false, false, "flag needs an argument: -shots"},
      {{"-build=maybe"}, FlagResult::bad, "", false, false, "invalid boolean value \"maybe\" for -build: parse error"},
      {{"---all"}, FlagResult::bad, "", false, false, "bad flag syntax: ---all"},
      {{"-=x"}, FlagResult::bad, "", false, false, "bad flag syntax: -=x"},
  };
  for (auto& c : cases) {
    std::string where = testing::PrintToString(c.args);
    // The second argument is what "all" is when no flag sets it. With false here, a row that
    // expects true shows that the flag itself was read.
    auto r = parseFlags(c.args, false);
    EXPECT_EQ(r.outcome, c.outcome) << where;
    EXPECT_EQ(r.error, c.error) << where;
    // Only an ok result has its values checked; in the other rows those columns are fillers.
    // {"-all", "--version"} lists all as false although -all came first, and the row still holds
    // because the comparison ends here.
    if (c.outcome != FlagResult::ok) continue;
    EXPECT_EQ(r.values.shots, c.shots) << where;
    EXPECT_EQ(r.values.build, c.build) << where;
    EXPECT_EQ(r.values.all, c.all) << where;
  }
}

// The setting is only a starting value: without arguments it stands, and an explicit "-all=false"
// overrides a true one.
TEST(ParseFlags, AllDefaultsFromTheBuildSetting) {
  EXPECT_TRUE(parseFlags({}, true).values.all);
  EXPECT_FALSE(parseFlags({"-all=false"}, true).values.all);
  std::string u = usage("vesk", false);
  // Each text is looked for anywhere in the usage, so layout and order may change freely but these
  // wordings may not.
  for (const char* text : {"render each screen into this folder as a PNG, then quit",
                           "start building at once (the game found or chosen before)",
                           "the all-games launcher: open on the list of games", "-shots string", "-version"})
    EXPECT_NE(u.find(text), std::string::npos) << text;
}
