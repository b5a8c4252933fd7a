// Add to Steam against a scratch Steam install: two players (one with a list of several entries,
// one without a list), read back with python3-vdf (Linux), the press repeated, damaged lists, a
// Steam that runs. The list's other entries must survive byte for byte.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "after/after.h"
#include "app/app.h"
#include "term/term.h"
#include "scratch.h"
#include "screens/screens.h"
#include "unit/draw_fonts.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string fixtureList() { return slurp(sourceDir() + "/tests/fixtures/after/shortcuts.vdf"); }

}  // namespace

#ifndef _WIN32  // links made here
// A user's folder, or its config, that is a link leads out of Steam's tree: no list is written there.
TEST(AddToSteam, NoListThroughALinkedUserFolder) {
  scratchDir d;
  const std::string root = d.mkdir("Steam");
  d.mkdir("Steam/userdata/111/config");
  const std::string outside = d.mkdir("elsewhere/config");
  fs::create_directory_symlink(utf8Path(d / "elsewhere"), utf8Path(d / "Steam/userdata/222"));
  d.mkdir("Steam/userdata/333");
  fs::create_directory_symlink(utf8Path(outside), utf8Path(d / "Steam/userdata/333/config"));
  EXPECT_EQ(steamUserFiles({root}), std::vector<std::string>{d / "Steam/userdata/111/config/shortcuts.vdf"});
}
#endif

// The part that is the same on every system: the lists under a root named twice (as a link and
// its target are), written whole, the one before kept, a second time changing nothing.
TEST(AddToSteam, EachListOnceUnderARootNamedTwice) {
  scratchDir d;
  const std::string root = d.mkdir("Steam");
  const std::string listA = d.write("Steam/userdata/111/config/shortcuts.vdf", fixtureList());
  d.mkdir("Steam/userdata/222/config");
  d.mkdir("Steam/userdata/0x/config");  // not a player's id
  const auto files = steamUserFiles({root, d / "Steam/../Steam"});
  ASSERT_EQ(files.size(), 2u);
  const std::vector<SteamShortcut> items = {steamShortcut(d / "build/Keep (vesk).cmd", "")};
  auto r = addToSteam(files, items);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->users, 2u);
  EXPECT_EQ(r->added, 1u);
  const std::string before = fixtureList(), after = slurp(listA);
  EXPECT_EQ(after.substr(0, before.size() - 2), before.substr(0, before.size() - 2));
  EXPECT_EQ(slurp(listA + ".bak"), before);
  EXPECT_TRUE(fs::exists(utf8Path(d / "Steam/userdata/222/config/shortcuts.vdf")));
  EXPECT_FALSE(fs::exists(utf8Path(d / "Steam/userdata/222/config/shortcuts.vdf.bak")));
  auto again = addToSteam(files, items);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->updated, 1u);
  EXPECT_EQ(again->added, 0u);
  EXPECT_EQ(slurp(listA), after);
  EXPECT_EQ(slurp(listA + ".bak"), before);
}

#ifndef _WIN32
namespace {

// What python3-vdf reads in a list: every entry with its fields, the id as an unsigned number,
// and the id Steam would give it worked out by Python's own CRC-32.
constexpr const char* readBack = R"py(
import json, sys, zlib, vdf
d = vdf.binary_loads(open(sys.argv[1], 'rb').read())
out = {}
for k, e in d['shortcuts'].items():
    low = {f.lower(): v for f, v in e.items()}
    low['appid'] = low.get('appid', 0) & 0xffffffff
    low['want'] = zlib.crc32((low.get('exe', '') + low.get('appname', '')).encode()) | 0x80000000
    low['tags'] = dict(low.get('tags', {}))
    low['lastplaytime'] = int(low.get('lastplaytime', 0))
    out[k] = low
print(json.dumps(out))
)py";

json vdfRead(const std::string& path) {
  auto r = term::Command("/usr/bin/python3", {"-c", readBack, path}).Output();
  if (!r || r->code != 0) {
    ADD_FAILURE() << "python3-vdf could not read " << path << ": " << (r ? r->out : r.error().text());
    return json::object();
  }
  return json::parse(r->out);
}

// A home with Steam where the native install puts it, ~/.steam/steam a link to it as Steam makes
// it, player 111 with the fixture list and player 222 with none yet.
struct steamHome {
  scratchHome h;
  std::string root = h.dir.mkdir("home/.local/share/Steam");
  std::string listA = h.dir.write("home/.local/share/Steam/userdata/111/config/shortcuts.vdf", fixtureList());
  std::string listB = h.dir.mkdir("home/.local/share/Steam/userdata/222/config") + "/shortcuts.vdf";
  std::string build = h.dir.mkdir("build/game");
  std::vector<std::string> scripts = {h.dir.write("build/game/Lantern Keep (vesk).sh", "echo keep\n"),
                                      h.dir.write("build/game/Lantern Demo (vesk).sh", "echo demo\n")};
  std::chrono::steady_clock::time_point now{};

  steamHome() {
    h.dir.mkdir("home/.steam");
    fs::create_directory_symlink(root, h.dir / "home/.steam/steam");
    h.dir.mkdir("home/.local/share/Steam/userdata/anonymous/config");  // not a player's id
  }
  std::unique_ptr<App> app() {
    auto a = std::make_unique<App>();
    a->m.Repo = "owner/lantern";
    a->launchers = scripts;
    a->stPath = h.dir / "config/vesk/lantern.json";
    a->presses = PressGate([this] { return now; });
    return a;
  }
};

// The entries a list gained, keyed by the launch script they start.
std::map<std::string, json> ours(const json& list) {
  std::map<std::string, json> out;
  for (const auto& [k, e] : list.items())
    if (e.value("exe", "") == "\"/bin/sh\"") out[e.value("launchoptions", "")] = e;
  return out;
}

}  // namespace

TEST(AddToSteam, EveryPlayerGetsEachScriptOnceAndOtherEntriesStayByteForByte) {
  steamHome s;
  auto a = s.app();
  const std::string before = fixtureList();
  a->steam();
  EXPECT_EQ(a->msg, "The games are on Steam's list for 2 players. Steam shows them once it starts again.");
  EXPECT_FALSE(a->steamRuns);

  // The fixture's entries come first, as they were; only the list's closing bytes follow them.
  const std::string afterA = slurp(s.listA);
  ASSERT_GT(afterA.size(), before.size());
  EXPECT_EQ(afterA.substr(0, before.size() - 2), before.substr(0, before.size() - 2));
  EXPECT_EQ(slurp(s.listA + ".bak"), before);
  EXPECT_FALSE(fs::exists(s.listB + ".bak"));  // there was no list before

  const std::string icon = s.h.dir / "config/vesk/vesk.png";
  ASSERT_TRUE(fs::exists(icon));
  for (const auto& list : {s.listA, s.listB}) {
    SCOPED_TRACE(list);
    const json read = vdfRead(list);
    EXPECT_EQ(read.size(), list == s.listA ? 5u : 2u);
    const auto mine = ours(read);
    ASSERT_EQ(mine.size(), 2u);
    for (const auto& script : s.scripts) {
      const json& e = mine.at("\"" + script + "\"");
      EXPECT_EQ(e["appid"], e["want"]);
      EXPECT_EQ(e["appname"], fs::path(script).stem().string());
      EXPECT_EQ(e["startdir"], "\"" + s.build + "\"");
      EXPECT_EQ(e["icon"], icon);
    }
  }
  // New entries take keys past the highest one already used ("3"), never a taken one.
  const json read = vdfRead(s.listA);
  EXPECT_TRUE(read.contains("4") && read.contains("5")) << read.dump();
  EXPECT_EQ(read["0"]["tags"]["1"], "Racing");

  // A burst of presses is one press; a press after it finds the games there and changes nothing.
  a->steam();
  s.now += std::chrono::seconds(5);
  a->steam();
  EXPECT_EQ(slurp(s.listA), afterA);
  EXPECT_EQ(slurp(s.listA + ".bak"), before);
  EXPECT_EQ(ours(vdfRead(s.listB)).size(), 2u);
}

TEST(AddToSteam, AnEntryOfOursIsUpdatedKeepingWhatSteamAndThePlayerSet) {
  // As Steam would have saved it after a week: our entry with an old start folder, a play time and
  // a tag, and a name the player gave it.
  const std::string script = "/games/Lantern Keep (vesk).sh";
  const SteamShortcut want = steamShortcut(script, "/icons/vesk.png");
  SteamShortcut old = want;
  old.startDir = "\"/elsewhere\"";
  std::string list = *withShortcuts(fixtureList(), {old});
  scratchDir d;
  const std::string path = d.write("old.vdf", list);
  auto r = term::Command("/usr/bin/python3", {"-c", R"py(
import sys, vdf
d = vdf.binary_loads(open(sys.argv[1], 'rb').read())
e = d['shortcuts']['4']
e['LastPlayTime'] = 1800000000
e['tags'] = {'0': 'favorite'}
open(sys.argv[1], 'wb').write(vdf.binary_dumps(d))
)py", path}).Output();
  ASSERT_TRUE(r && r->code == 0);

  SteamAdded counts;
  auto updated = withShortcuts(slurp(path), {want}, &counts);
  ASSERT_TRUE(updated) << updated.error().text();
  EXPECT_EQ(counts.added, 0u);
  EXPECT_EQ(counts.updated, 1u);
  d.write("new.vdf", *updated);
  const json read = vdfRead(d / "new.vdf");
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read["4"]["startdir"], want.startDir);
  EXPECT_EQ(read["4"]["lastplaytime"], 1800000000);
  EXPECT_EQ(read["4"]["tags"]["0"], "favorite");
  EXPECT_EQ(read["4"]["appid"], read["4"]["want"]);
}

TEST(AddToSteam, ADamagedListIsRefusedAndEveryListStaysAsItWas) {
  const std::string good = fixtureList();
  // Every cut of a good list is damaged, and so are lists that say wrong things about themselves.
  std::vector<std::string> bad;
  for (size_t n = 1; n < good.size(); ++n) bad.push_back(good.substr(0, n));
  bad.push_back(good + "x");
  bad.push_back(std::string("\0games\0\x08\x08", 9));
  bad.push_back(std::string("\x01shortcuts\0\x08\x08", 13));
  bad.push_back(std::string("\0shortcuts\0\x01" "0\0x\0\x08\x08", 17));          // an entry that is no list
  bad.push_back(std::string("\0shortcuts\0\0" "0\0\x09k\0\x08\x08\x08", 18));    // an unknown type
  std::string deep("\0shortcuts\0\0" "0\0", 14);
  for (int i = 0; i < 100000; ++i) deep += std::string("\0k\0", 3);
  bad.push_back(deep);
  for (const auto& b : bad) {
    auto r = withShortcuts(b, {steamShortcut("/g/x.sh", "")});
    EXPECT_FALSE(r) << "a list of " << b.size() << " bytes was taken";
  }

  steamHome s;
  const std::string damaged = good.substr(0, good.size() / 2);
  s.h.dir.write("home/.local/share/Steam/userdata/111/config/shortcuts.vdf", damaged);
  auto a = s.app();
  a->steam();
  EXPECT_NE(a->msg.find("is damaged"), std::string::npos) << a->msg;
  EXPECT_NE(a->msg.find(s.listA), std::string::npos) << a->msg;
  EXPECT_EQ(slurp(s.listA), damaged);
  EXPECT_FALSE(fs::exists(s.listA + ".bak"));
  EXPECT_FALSE(fs::exists(s.listB));  // the other player's list waits for the damaged one
}

TEST(AddToSteam, ARunningSteamIsToldToCloseFirst) {
  steamHome s;
  // A process of this user called steam, as the client's is.
  const std::string fake = s.h.dir / "steam";
  fs::copy_file("/bin/sleep", fake);
  auto child = term::Command(fake, {"600"}).Spawn();
  ASSERT_TRUE(child) << child.error().text();
  bool seen = false;
  for (int i = 0; i < 2000 && !(seen = steamRunning()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(seen);

  auto a = s.app();
  a->steam();
  EXPECT_TRUE(a->steamRuns);
  EXPECT_EQ(a->msg, "Steam is running. Close it, then add the games again.");
  // The done screen's button says so, whole, with room to spare.
  setUpFaces(a->kit);
  a->screens = screenTable();
  a->scr = scDone;
  Draw(*a, 900, 580);
  EXPECT_LE(a->kit.width("Close Steam, then add it again.", 15, regular), 264 - 24);
  bool labelled = false;
  for (const auto& h : a->kit.nextHits) labelled |= h.r == Canvas::area(600, 304, 264, 42);
  EXPECT_TRUE(labelled);
  EXPECT_EQ(slurp(s.listA), fixtureList());
  EXPECT_FALSE(fs::exists(s.listB));

  ::kill(child->Pid(), SIGKILL);
  (void)child->Wait();
  EXPECT_FALSE(steamRunning());
  s.now += std::chrono::seconds(5);
  a->steam();
  EXPECT_FALSE(a->steamRuns);
  EXPECT_EQ(ours(vdfRead(s.listB)).size(), 2u);
}

TEST(AddToSteam, WithoutAPlayerNothingIsWritten) {
  scratchHome h;
  h.dir.mkdir("home/.local/share/Steam/userdata");
  App a;
  a.launchers = {"/g/x.sh"};
  a.steam();
  EXPECT_EQ(a.msg, "No Steam user was found on this computer. Start Steam once and sign in, then add the games again.");
}
#endif
