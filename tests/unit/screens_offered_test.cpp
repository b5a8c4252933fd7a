// What each screen offers by name, in focus order: every scene of the screen-shot series, drawn
// through the program's own Draw, lists the labels of its pressable areas. These are the names a
// test presses and a screen reader reads, so none may be missing, empty or taken twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "by_label.h"
#include "scratch.h"

namespace {

using labels = std::vector<std::string>;

struct Offered : testing::Test {
  scratchHome home;
  scopedEnv tmp{tempVar, home.dir.mkdir("tmp")};
};

TEST_F(Offered, EveryShotSceneNamesWhatItOffers) {
  auto made = newApp(false, screenTable());
  ASSERT_TRUE(made) << made.error().text();
  App& a = **made;
  const bool getLink = a.m.Game.Get.starts_with("https://");
  labels missing = {"Choose folder…", "Change…"};
  if (getLink) missing.insert(missing.begin() + 1, "Where to get it…");
  const labels want[] = {
      {"Choose folder…", "Change…", "Build my vesk"},  // found
      missing,                                        // not found: no Build to press
      {"Show details", "Cancel"},
      {"Hide details", "Cancel"},
      {"Play Lantern Keep", "Play Lantern Keep Demo", "Add shortcuts to the desktop", "Open the build folder", "Add to Steam",
       "Rebuild"},
      {"Back", "Open the log", "Try again"},
      {},  // the folder chooser: filled in below, its places and folders are the sample's
  };
  size_t n = 0;
  for (;; ++n) {
    a.frame = 1;
    a.shotScene();
    if (a.quitting) break;
    SCOPED_TRACE(testing::Message() << "scene " << n << ", screen " << a.scr);
    const labels got = offered(a);
    ASSERT_LT(n, std::size(want));
    if (a.scr != scFolder) {
      EXPECT_EQ(got, want[n]);
    } else {
      for (const char* l : {"Home", "Back", "Up", "Show hidden folders", "Choose this folder"})
        EXPECT_THAT(got, testing::Contains(l));
    }
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << "a label taken twice";
    for (const auto& l : got) EXPECT_FALSE(l.empty());
  }
  EXPECT_EQ(n, std::size(want));
}

}  // namespace
