// The all-games launcher through the App record against the loopback code host: entering the
// picker, picks that load a game, fail, or are superseded by a later pick that answers first,
// the built marks, and the single-game program's update check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/state.h"
#include "build_config.h"
#include "loopback_host.h"
#include "pipeline/fetch.h"
#include "scratch.h"

namespace {

constexpr const char* goodManifest = R"({"title": "Iron Nest", "repo": "q/nest", "accent": "#3366cc",
  "play": "*.sh", "game": {"name": "Iron Nest", "files": ["nest.exe"]}})";

// Runs the hand-over queue until done() holds; false after 20 seconds without it.
template <class F>
bool settle(App& a, F done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    a.runLater();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits for the next hand-over and runs it; false after 20 seconds without one.
bool nextHandOver(App& a) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!a.runLater()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Picker : testing::Test {
  static void SetUpTestSuite() { httpInit(); }

  scratchHome h;
  scratchDir root;
  loopbackHost host{root.path()};
  scopedEnv api{"VESK_API_HOST", host.url()};
  scopedEnv raw{"VESK_RAW_HOST", host.url()};
  App a;

  Picker() {
    root.write("q/nest/releases.json", R"([{"tag_name": "v2", "html_url": "http://x/v2", "draft": false}])");
    root.write("q/nest/v2/launcher/launcher.json", goodManifest);
    root.write("q/bare/releases.json", "[]");
    a.games = std::vector<entry>{{"q/nest", "Iron Nest", "PC"}, {"q/bare", "Bare Game", "PC"},
                                 {"other/nest", "Nest Again", "N64"}};
    a.toPicker();
  }
};

}  // namespace

TEST_F(Picker, APickLoadsTheGameFromItsNewestRelease) {
  EXPECT_EQ(a.title, std::string("Vesk launcher ") + version);
  EXPECT_EQ(a.scr, scPick);
  a.pick((*a.games)[0]);
  EXPECT_EQ(a.msg, "Getting Iron Nest…");
  ASSERT_TRUE(settle(a, [&] { return a.scr != scPick; })) << a.msg;
  EXPECT_EQ(a.scr, scStart);
  EXPECT_EQ(a.commit, "v2");
  EXPECT_EQ(a.msg, "");
  EXPECT_EQ(a.m.Title, "Iron Nest");
  EXPECT_EQ(a.accent, (Rgba{0x33, 0x66, 0xcc, 255}));
  EXPECT_EQ(a.title, std::string("Iron Nest — vesk launcher ") + version);

  a.toPicker();  // "All games": the empty manifest, the first accent and title again
  EXPECT_EQ(a.m.Title, "");
  EXPECT_EQ(a.accent, defaultAccent);
  EXPECT_EQ(a.title, std::string("Vesk launcher ") + version);
}

TEST_F(Picker, AFailedPickSaysWhyAndStays) {
  a.pick((*a.games)[1]);
  ASSERT_TRUE(settle(a, [&] { return a.msg.rfind("Getting", 0) != 0; }));
  EXPECT_EQ(a.msg, "Couldn't get Bare Game: q/bare has no release yet");
  EXPECT_EQ(a.scr, scPick);
  EXPECT_EQ(a.commit, "");
}

TEST_F(Picker, OnlyTheLatestPickCounts) {
  // The first game's list comes slowly, so its answer arrives after the second pick's.
  root.write("q/slow/releases.json", R"([{"tag_name": "v2", "html_url": "http://x/v2", "draft": false}])");
  root.write("q/slow/releases.delay", "1500");
  root.write("q/slow/v2/launcher/launcher.json", goodManifest);
  a.pick({"q/slow", "Slow Game", "PC"});
  a.pick((*a.games)[1]);
  EXPECT_EQ(a.msg, "Getting Bare Game…");
  ASSERT_TRUE(settle(a, [&] { return a.msg.rfind("Getting", 0) != 0; }));
  EXPECT_EQ(a.msg, "Couldn't get Bare Game: q/bare has no release yet");
  // The first pick's manifest arrives later and is dropped.
  ASSERT_TRUE(nextHandOver(a)) << "the first pick never answered";
  EXPECT_EQ(a.scr, scPick);
  EXPECT_EQ(a.m.Title, "");
  EXPECT_EQ(a.commit, "");
  EXPECT_EQ(a.msg, "Couldn't get Bare Game: q/bare has no release yet");
}

// A published manifest is anybody's: one whose folders climb out of the build root is refused
// before anything is made or fetched there.
TEST_F(Picker, AManifestThatLeavesTheBuildRootBuildsNothing) {
  struct Case { const char* repo; const char* dir; std::string want; } cases[] = {
      {"q/evil", "../../escaped", "the source folder \"../../escaped\""},
      {"q/evil", "tools/../../../escaped", "the source folder \"tools/../../../escaped\""},
      {"q/..", "tools", "the repository \"q/..\""},
  };
  h.dir.write("game/nest.exe", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    root.write("q/evil/releases.json", R"([{"tag_name": "v1", "html_url": "http://x/v1", "draft": false}])");
    root.write("q/evil/v1/launcher/launcher.json",
               fmt::format(R"({{"title": "Evil", "repo": "{}", "play": "*.sh", "setup": {{"default": ["sh", "setup.sh"]}},
                   "game": {{"name": "Evil", "files": ["nest.exe"]}},
                   "sources": [{{"repo": "q/tool", "ref": "main", "dir": "{}"}}]}})", c.repo, c.dir));
    a.toPicker();
    a.pick({"q/evil", "Evil", "PC"});
    ASSERT_TRUE(settle(a, [&] { return a.scr != scPick; })) << a.msg;
    a.st.Game = h.dir / "game";
    a.st.Root = h.dir.mkdir("builds/root");
    a.build();
    EXPECT_EQ(a.msg, "The game's manifest names " + c.want + ", which is outside the build folder. Nothing was built.");
    EXPECT_EQ(a.scr, scStart);
    EXPECT_FALSE(a.lock()->running);
    EXPECT_FALSE(fileExists(h.dir / "escaped") || isDir(h.dir / "escaped"));
    EXPECT_EQ(listDir(h.dir / "builds/root").value_or(std::vector<std::string>{"?"}), std::vector<std::string>{});
  }
}

TEST_F(Picker, BuiltMarksComeFromTheStateFiles) {
  state s;
  s.Built = "v1";
  h.dir.write("config/vesk-launcher/nest.json", encodeState(s));
  a.toPicker();
  // q/nest and other/nest share the state file of their last name element.
  EXPECT_EQ(a.picker.isBuilt, (std::vector<bool>{true, false, true}));
  h.dir.write("config/vesk-launcher/nest.json", "{not json");
  a.toPicker();
  EXPECT_EQ(a.picker.isBuilt, (std::vector<bool>{false, false, false}));
}

TEST(UpdateCheck, ANewerReleaseShowsInTheHeader) {
  httpInit();
  scratchHome h;
  scratchDir root;
  const std::string requests = root / "requests.log";
  loopbackHost host{root.mkdir("host"), requests};
  scopedEnv api{"VESK_API_HOST", host.url()};
  root.write("host/q/port/releases.json",
             R"([{"tag_name": "v9", "html_url": "https://pages/v9", "draft": true},
                 {"tag_name": "v0.2.0", "html_url": "https://pages/v0.2.0", "draft": false}])");
  auto newsOf = [](App& a) {
    auto shared = a.lock();
    return std::pair(shared->newTag, shared->newURL);
  };
  // No check while taking screen shots or in the all-games launcher. They ask first, so a request
  // of theirs would reach the host before the one that is answered below.
  App shots;
  shots.m.Repo = "q/shots";
  shots.shotMode.shots = root.path();
  shots.checkForUpdate();
  App all;
  all.m.Repo = "q/all";
  all.games.emplace();
  all.checkForUpdate();

  App a;
  a.m.Repo = "q/port";
  a.checkForUpdate();
  ASSERT_TRUE(settle(a, [&] { return !newsOf(a).first.empty(); }));
  EXPECT_EQ(newsOf(a), std::pair(std::string("v0.2.0"), std::string("https://pages/v0.2.0")));
  EXPECT_THAT(slurp(requests), testing::HasSubstr("/q/port/"));
  EXPECT_THAT(slurp(requests), testing::Not(testing::HasSubstr("/q/shots/")));
  EXPECT_THAT(slurp(requests), testing::Not(testing::HasSubstr("/q/all/")));
  EXPECT_EQ(newsOf(shots).first, "");
  EXPECT_EQ(newsOf(all).first, "");
}
