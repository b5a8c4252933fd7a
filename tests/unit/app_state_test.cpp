// The saved state file, load's choice of game folder and first screen, and slug.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "screens/screens.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "catalog/catalog.h"
#include "build_data.h"
#include "scratch.h"

TEST(StateFile, WrittenForm) {
  state s{"/home/u/vesk", "/g/Game \"1\"", "", {"a", "b"}};
  EXPECT_EQ(encodeState(s), R"({"root":"/home/u/vesk","game":"/g/Game \"1\"","built":"","picked":["a","b"]})");
  state empty{"é", "", "", {}};
  EXPECT_EQ(encodeState(empty), R"({"root":"é","game":"","built":"","picked":[]})");
}

// A path is bytes: one that is not UTF-8 keeps them under a second key, while its own key holds
// what an earlier version wrote and reads.
TEST(StateFile, PathsThatAreNotUtf8RoundTrip) {
  const state odd{"/home/a\xff%b/vesk", "/g/\xc3(\xe9", "v1", {"x"}};
  const std::string text = encodeState(odd);
  EXPECT_EQ(text,
            "{\"root\":\"/home/a\xef\xbf\xbd%b/vesk\",\"rootBytes\":\"/home/a%FF%25b/vesk\","
            "\"game\":\"/g/\xef\xbf\xbd(\xef\xbf\xbd\",\"gameBytes\":\"/g/%C3(%E9\",\"built\":\"v1\",\"picked\":[\"x\"]}");
  state back;
  ASSERT_TRUE(decodeState(text, back, false));
  EXPECT_EQ(back, odd);
  std::string checked;
  EXPECT_TRUE(checkedState(odd, checked));
  EXPECT_EQ(checked, text);

  struct Case {
    const char* name;
    std::string text, root;
  } cases[] = {
      // The bytes no longer match the path beside them: the path was changed since, it wins.
      {"EditedSince", R"({"root":"/elsewhere","rootBytes":"/home/a%FF/vesk"})", "/elsewhere"},
      {"BadEscape", R"({"root":"/home/a�","rootBytes":"/home/a%F"})", "/home/a\xef\xbf\xbd"},
      {"BytesOfAnotherPath", R"({"root":"/home/a�","rootBytes":"/home/b%FF"})", "/home/a\xef\xbf\xbd"},
      {"CaseOfKeys", R"({"ROOT":"/a�","RootBytes":"/a%ff"})", "/a\xff"},
  };
  for (const Case& c : cases) {
    state s;
    EXPECT_TRUE(decodeState(c.text, s, true)) << c.name;
    EXPECT_EQ(s.Root, c.root) << c.name;
  }
}

TEST(StateFile, ReadingIsForgiving) {
  struct Case {
    const char* text;
    state want;
    bool ok;
  } cases[] = {
      {R"({"root": "/r", "game": "/g", "built": "abc", "picked": ["x"]})", {"/r", "/g", "abc", {"x"}}, true},
      {R"({"ROOT": "/r", "Picked": null, "other": 1})", {"/r", "", "", {}}, true},
      {R"({"root": "", "picked": []})", {"", "", "", {}}, true},
      // a wrong type is skipped, the rest is taken
      {R"({"root": 5, "game": "/g", "picked": "x", "built": "b"})", {"/default", "/g", "b", {}}, false},
      {"garbage", {"/default", "", "", {}}, false},
      {"", {"/default", "", "", {}}, false},
  };
  for (auto& c : cases) {
    state s;
    s.Root = "/default";
    auto r = decodeState(c.text, s, /*skipBad=*/true);
    EXPECT_EQ(bool(r), c.ok) << c.text;
    EXPECT_EQ(s, c.want) << c.text;
  }
  state round;
  ASSERT_TRUE(decodeState(encodeState({"/r", "/g", "b", {}}), round, false));
  EXPECT_EQ(round, (state{"/r", "/g", "b", {}}));
}

TEST(Slug, Table) {
  struct Case { const char* in; const char* want; } cases[] = {
      {"Play Two (Demo)", "play-two-demo"}, {"", ""}, {"--!!--", ""}, {"Ünïcode Spiel", "n-code-spiel"},
      {"Game (vesk)", "game-vesk"}, {"ABC123", "abc123"}, {"a__b", "a-b"},
  };
  for (auto& c : cases) EXPECT_EQ(slug(c.in), c.want) << c.in;
}

// A manifest whose game is a folder holding "Game.exe", searched in Steam under "Lantern".
static manifest testManifest() {
  manifest m;
  m.Repo = "quorvale/port";
  m.Accent = "#112233";
  m.Game.Files = {"Game.exe|data.pak"};
  m.Game.Steam = "Lantern";
  m.Play = "* (vesk).*";
  return m;
}

TEST(Load, NoStateFileUsesDefaultsAndDetection) {
  scratchHome h;
  h.dir.write("home/.local/share/Steam/steamapps/common/Lantern/Game.exe", "");
  App a;
  a.load(testManifest());
  EXPECT_EQ(a.st.Root, h.dir / "home/vesk");
  EXPECT_EQ(a.stPath, h.dir / "config/vesk-launcher/port.json");
#ifndef _WIN32  // Steam's Linux folders under the home (Windows looks in Program Files)
  EXPECT_EQ(a.st.Game, h.dir / "home/.local/share/Steam/steamapps/common/Lantern");
  EXPECT_EQ(a.found, "Found in your Steam library");
#endif
  EXPECT_EQ(a.accent, (Rgba{0x11, 0x22, 0x33, 255}));
  EXPECT_EQ(a.scr, scStart);
  EXPECT_FALSE(fileExists(a.stPath));  // load never writes
}

TEST(Load, SavedFolderThenBuildFolderThenNothing) {
  scratchHome h;
  std::string root = h.dir / "root";
  std::string chosen = h.dir.mkdir("chosen");
  h.dir.write("chosen/data.pak", "");
  h.dir.write("config/vesk-launcher/port.json",
              nlohmann::json{{"root", root}, {"game", chosen}, {"picked", nlohmann::json::array({"hd"})}}.dump());
  App a;
  a.accent = Rgba{1, 2, 3, 255};
  manifest m = testManifest();
  m.Accent = "nothex";
  a.load(m);
  EXPECT_EQ(a.found, "The folder you chose before");
  EXPECT_EQ(a.st.Game, chosen);
  EXPECT_EQ(a.st.Picked, std::vector<std::string>{"hd"});
  EXPECT_EQ(a.accent, (Rgba{1, 2, 3, 255}));  // an unreadable accent keeps the colour

  std::filesystem::remove_all(utf8Path(chosen));
  h.dir.write("root/port/game/Game.exe", "");
  a.load(m);
  EXPECT_EQ(a.found, "Already in the build folder");
  EXPECT_EQ(a.st.Game, h.dir / "root/port/game");

  std::filesystem::remove_all(utf8Path(root));
  a.load(m);
  EXPECT_EQ(a.found, "");
  EXPECT_EQ(a.st.Game, "");
}

TEST(Load, EmptyRootAndBrokenFileAndBuiltGame) {
  scratchHome h;
  h.dir.write("config/vesk-launcher/port.json", R"({"root": ""})");
  App a;
  a.load(testManifest());
  // The empty root is the current folder, held as an absolute path.
  EXPECT_EQ(a.st.Root, pathText(std::filesystem::current_path()));
  EXPECT_EQ(a.repoDir(), pathText(std::filesystem::current_path() / "port"));

  h.dir.write("config/vesk-launcher/port.json", "{not json");
  a.load(testManifest());
  EXPECT_EQ(a.st.Root, h.dir / "home/vesk");

  // Launch scripts present: the done screen, this system's extensions only, sorted byte-wise.
  for (const char* f : {"b (vesk).sh", "A (vesk).command", "c (vesk).cmd", "d (vesk).SH", "e (vesk)"})
    h.dir.write(std::string("home/vesk/port/") + f, "");
  a.load(testManifest());
  EXPECT_EQ(a.scr, scDone);
  std::string dir = h.dir / "home/vesk/port/";
#ifdef _WIN32
  EXPECT_EQ(a.launchers, (std::vector<std::string>{dir + "c (vesk).cmd"}));
#else
  EXPECT_EQ(a.launchers, (std::vector<std::string>{dir + "A (vesk).command", dir + "b (vesk).sh", dir + "d (vesk).SH"}));
#endif
}

// A build root that is gone is still where the next build goes, and the message line says so;
// one never built in (no "built") is made by the build without a word, as always.
TEST(Load, AMissingBuildFolderIsReported) {
  scratchHome h;
  const std::string gone = h.dir / "drive/vesk";
  h.dir.write("config/vesk-launcher/port.json", nlohmann::json{{"root", gone}, {"built", "abc"}}.dump());
  App a;
  a.load(testManifest());
  EXPECT_EQ(a.st.Root, gone);
  EXPECT_EQ(a.msg, "The folder you built in before is missing: " + gone + ". Build to make it again, or pick another with Change…");

  h.dir.write("config/vesk-launcher/port.json", nlohmann::json{{"root", gone}}.dump());
  App b;
  b.load(testManifest());
  EXPECT_EQ(b.st.Root, gone);
  EXPECT_EQ(b.msg, "");

  h.dir.mkdir("drive/vesk");
  h.dir.write("config/vesk-launcher/port.json", nlohmann::json{{"root", gone}, {"built", "abc"}}.dump());
  App c;
  c.load(testManifest());
  EXPECT_EQ(c.msg, "");
}

TEST(Save, WritesTheFileAndReadsBack) {
  scratchHome h;
  App a;
  a.load(testManifest());
  a.st.Picked = {};
  a.st.Built = "abc";
  a.save();
  auto text = readFile(a.stPath);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->back(), '}');  // no final line feed
  App b;
  b.load(testManifest());
  EXPECT_EQ(b.st.Built, "abc");
  EXPECT_TRUE(b.st.Picked.empty());
  EXPECT_TRUE(built("quorvale/port"));
  EXPECT_FALSE(built("quorvale/other"));
}

// Everything saved must come back at the next start: a record that would not fit under the
// read cap is not written, and the file before it stays.
TEST(Save, NeverWritesWhatCannotBeReadBack) {
  scratchHome h;
  App a;
  a.load(testManifest());
  a.st.Built = "abc";
  // Indented, these would be about 9.6 MB, over the cap; on one line they take about 6 MB.
  for (int i = 0; i < 600000; ++i) a.st.Picked.push_back(fmt::format("c{:06}", i));
  a.save();
  App b;
  b.load(testManifest());
  EXPECT_EQ(b.st.Picked.size(), 600000u);
  EXPECT_EQ(b.st.Built, "abc");

  const auto before = readFile(a.stPath, stateCap);
  ASSERT_TRUE(before);
  for (int i = 600000; i < 1000000; ++i) a.st.Picked.push_back(fmt::format("c{:06}", i));
  a.st.Built = "def";
  a.save();
  const auto after = readFile(a.stPath, stateCap);
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after == *before);
  auto log = readFile(logPath());
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("saving " + a.stPath + ": the saved state would take"), std::string::npos) << *log;
}

TEST(NewApp, SingleGameAndAllGames) {
  scratchHome h;
  writeEnv("VESK_LAUNCHER", std::nullopt);
  auto one = newApp(false, screenTable());
  ASSERT_TRUE(one) << one.error().text();
  EXPECT_EQ(readEnv("VESK_LAUNCHER"), "1");
  EXPECT_FALSE((*one)->games);
  const nlohmann::json manifest = configuredJSON("VESK_BUILD_MANIFEST");
  EXPECT_EQ((*one)->m.Repo, manifest.value("repo", ""));
  EXPECT_EQ((*one)->accent, readAccent(manifest.value("accent", "")).value_or(defaultAccent));
  EXPECT_EQ((*one)->lock()->prog.lines, std::deque<std::string>{""});
  for (auto& s : (*one)->kit.srcs) ASSERT_TRUE(s && s->face());
  EXPECT_EQ((*one)->kit.srcs[2]->family(), "DejaVu Sans Mono");

  auto all = newApp(true, screenTable());
  ASSERT_TRUE(all) << all.error().text();
  ASSERT_TRUE((*all)->games);
  const size_t catalogSize = configuredJSON("VESK_BUILD_CATALOG").size();
  EXPECT_EQ((*all)->games->size(), catalogSize);
  EXPECT_EQ((*all)->picker.isBuilt.size(), catalogSize);
  EXPECT_EQ((*all)->scr, scPick);
  EXPECT_TRUE((*all)->m.Repo.empty());
  EXPECT_EQ((*all)->title.rfind("Vesk launcher v", 0), 0u);
}

#ifndef _WIN32
// Linux only from here: a shell play script, the HOME and XDG_CONFIG_HOME fallbacks, and FIFOs.

// A relative build root (no home folder, or "root": "") must not reach play as a relative path:
// play starts the script from its own folder, where the relative path no longer leads anywhere.
TEST(Load, RelativeRootStillPlays) {
  scratchHome h;
  scopedEnv noHome("HOME", "");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(utf8Path(h.dir.path()));
  std::string script = h.dir.write("vesk/port/Play (vesk).sh", "touch \"$(pwd)/played\"\n");
  App a;
  a.load(testManifest());
  std::filesystem::current_path(old);  // play must not depend on the folder the program runs in
  ASSERT_EQ(a.launchers, std::vector<std::string>{script});
  a.play(a.launchers[0]);
  EXPECT_EQ(a.msg, "");
  for (int i = 0; i < 500 && !fileExists(h.dir / "vesk/port/played"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fileExists(h.dir / "vesk/port/played"));
}

// The built mark is read from the folder the state was saved in, also when that is the fallback.
TEST(Built, ReadsWhereSaveWrote) {
  scratchHome h;
  scopedEnv noConfig("XDG_CONFIG_HOME", "relative/not/used");
  ::unsetenv("XDG_CONFIG_HOME");
  App a;
  a.load(testManifest());
  a.st.Built = "abc";
  a.save();
  EXPECT_EQ(a.stPath, h.dir / "home/.config/vesk-launcher/port.json");
  EXPECT_TRUE(built("quorvale/port"));

  scopedEnv noHome("HOME", "");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(utf8Path(h.dir.path()));
  App b;
  b.load(testManifest());
  b.st.Built = "abc";
  b.save();
  EXPECT_TRUE(fileExists(h.dir / "vesk-launcher/port.json"));
  EXPECT_TRUE(built("quorvale/port"));
  std::filesystem::current_path(old);
}

// A FIFO where the state file or Steam's library list should be is absent, not a hang.
TEST(Load, SpecialFilesCountAsAbsent) {
  scratchHome h;
  h.dir.mkdir("config/vesk-launcher");
  h.dir.mkdir("home/.local/share/Steam/steamapps");
  std::string state = h.dir / "config/vesk-launcher/port.json";
  std::string vdf = h.dir / "home/.local/share/Steam/steamapps/libraryfolders.vdf";
  ASSERT_EQ(::mkfifo(state.c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(vdf.c_str(), 0644), 0);
  std::atomic<bool> done{false}, rescued{false};
  std::thread watchdog([&] {
    // Should load block on a FIFO, a writer lets it go on, so the test fails instead of hanging.
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!done) {
      for (const auto& f : {state, vdf}) {
        int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // only where a reader waits
        if (fd >= 0) {
          rescued = true;
          ::close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  App a;
  a.load(testManifest());
  done = true;
  watchdog.join();
  EXPECT_FALSE(rescued) << "load blocked on a FIFO";
  EXPECT_EQ(a.st.Root, h.dir / "home/vesk");
  EXPECT_EQ(a.found, "");
}
#endif
