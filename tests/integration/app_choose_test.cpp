// Folder choice: the Base64 reader of the Windows dialog, and the Linux dialogs (the desktop
// portal played by a fake on a private session bus, zenity/kdialog by fake programs on PATH),
// through the App record and its hand-over queue.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "locate/choose.h"
#include "scratch.h"
#ifndef _WIN32
#include "fake_portal.h"
#endif

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

namespace {

TEST(DecodeBase64, KeepsWhatCameBeforeAFault) {
  struct Case { const char* in; std::string want; } cases[] = {
      {"", ""},
      {"aGVsbG8h", "hello!"},
      {"aGVsbG8=", "hello"},
      {"aGVsbA==", "hell"},
      {"QzpcU3BpZWxlXMOcYmVyIOa4uOaIjw==", "C:\\Spiele\\Über 游戏"},
      {"aGVs\r\nbG8=\r\n", "hello"},  // line breaks anywhere are not faults
      // Faults: the complete groups before them are kept, a broken group is not.
      {"aGVs*G8=", "hel"},
      {"aGVs-_8=", "hel"},            // the URL-safe alphabet is foreign here
      {"aGVsbG8", "hel"},             // a short last group without fill
      {"aGk=aGk=", "hi"},             // text after the fill
      {"aGVsb===", "hel"},            // fill after a single character
      {"a===", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.in), c.want) << c.in;
}

#ifndef _WIN32  // the Linux dialogs, played by a fake portal and shell scripts
TEST(FileUriPath, LocalAddressesOnly) {
  struct Case { const char* uri; std::optional<std::string> want; } cases[] = {
      {"file:///home/a/Games", "/home/a/Games"},
      {"file:///home/a/My%20Games/%C3%9Cber%20%E6%B8%B8%E6%88%8F", "/home/a/My Games/Über 游戏"},
      {"file:///home/a/Games/", "/home/a/Games"},     // cleaned like every chosen path
      {"FILE://LocalHost/srv/x", "/srv/x"},           // scheme and host in any case
      {"file:///a%2Fb/%25%3F%23", "/a/b/%?#"},        // escaped reserved characters are the name's
      {"file:///a%2e%2E/b", "/a../b"},
      {"file:///", "/"},
      // Not a local folder, or not a well-formed address: no choice.
      {"https://example.com/x", std::nullopt},
      {"file://server/share/x", std::nullopt},
      {"file:/home/a", std::nullopt},
      {"file://", std::nullopt},
      {"file:///a?b", std::nullopt},
      {"file:///a#b", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a%zz", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"sftp:///home/a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fileUriPath(c.uri), c.want) << c.uri;
}

// A scratch home plus a bin folder that is the whole PATH, so only the fakes put there exist.
struct desk {
  scratchHome h;
  scopedEnv data{"XDG_DATA_HOME", h.dir / "data"};
  std::string bin = h.dir.mkdir("bin");
  scopedEnv path{"PATH", bin};
  std::string args = h.dir / "args";
  scopedEnv fakeArgs{"FAKE_ARGS", args};
  // No portal unless a test brings one.
  scopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + h.dir / "no-bus"};

  void install(const std::string& name) {
    std::string src = sourceDir() + "/tests/fixtures/after/fake-tool.sh";
    fs::copy_file(src, bin + "/" + name, fs::copy_options::overwrite_existing);
    ::chmod((bin + "/" + name).c_str(), 0755);
  }
  // The fake's name and arguments, one per line, as it recorded them.
  strings called() const {
    std::ifstream in(args);
    strings lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    if (!lines.empty() && lines.back() == "end") lines.pop_back();
    return lines;
  }
};

// Runs the handed-over actions the way the frame loop does, once at least one has arrived.
// Records are kept to the end of the run: a dialog task may outlive its test.
std::vector<std::unique_ptr<App>> keep;

bool runLater(App& a) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (a.runLater()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The record outlives the dialog tasks it starts, as the program's one record does.
std::unique_ptr<App> gameApp(const std::string& root) {
  auto a = std::make_unique<App>();
  a->m.Repo = "owner/foo";
  a->m.Game.Name = "Foo";
  a->m.Game.Files = {"foo.exe|data/foo.pak"};
  a->m.Play = "*.sh";
  a->st.Root = root;
  return a;
}

TEST(ChooseGame, AGameFolderWithNonAsciiNameAndTrailingSlash) {
  desk d;
  d.install("zenity");
  std::string game = d.h.dir.write("Spiele/Über 游戏/foo.exe", "");
  std::string folder = fs::path(game).parent_path().string();
  scopedEnv out("FAKE_OUT", folder + "/");
  auto& a = *keep.emplace_back(gameApp(d.h.dir / "root"));
  a.msg = "an earlier message";
  a.chooseGame();
  ASSERT_TRUE(runLater(a));
  EXPECT_EQ(a.st.Game, folder);
  EXPECT_EQ(a.found, "Chosen by you");
  EXPECT_EQ(a.msg, "");
  EXPECT_EQ(d.called(), (strings{"zenity", "--file-selection", "--directory",
                                 "--title=The folder Foo is installed in"}));
}

TEST(ChooseGame, AFolderWithoutTheGameOnlySaysSo) {
  desk d;
  d.install("zenity");
  scopedEnv out("FAKE_OUT", d.h.dir.mkdir("empty"));
  auto& a = *keep.emplace_back(gameApp(d.h.dir / "root"));
  a.st.Game = "/where/it/was";
  a.found = "Found on this computer";
  a.chooseGame();
  ASSERT_TRUE(runLater(a));
  EXPECT_EQ(a.msg, "That folder has no foo.exe or data/foo.pak. Pick the one the game is installed in.");
  EXPECT_EQ(a.st.Game, "/where/it/was");
  EXPECT_EQ(a.found, "Found on this computer");
}

TEST(ChooseRoot, ANewRootWithAFinishedBuildIsPlayableAtOnce) {
  desk d;
  d.install("kdialog");  // no zenity: the other dialog answers
  std::string script = d.h.dir.write("other root/foo/run.sh", "exit 0\n");
  scopedEnv out("FAKE_OUT", d.h.dir / "other root");
  auto& a = *keep.emplace_back(gameApp(d.h.dir / "root"));
  a.msg = "kept";
  a.chooseRoot();
  ASSERT_TRUE(runLater(a));
  EXPECT_EQ(a.st.Root, d.h.dir / "other root");
  EXPECT_EQ(a.launchers, strings{script});
  EXPECT_EQ(a.msg, "kept");
  EXPECT_EQ(d.called(), (strings{"kdialog", "--getexistingdirectory", d.h.dir / "home", "--title",
                                 "Where to build it"}));
}

// Both buttons that open the folder dialog.
constexpr void (App::*choosers[])() = {&App::chooseGame, &App::chooseRoot};

// Runs the hand-over queue until the chooser in the window has read its folder.
bool chooserRead(App& a) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    a.runLater();
    if (a.scr == scFolder && !a.chooser.reading) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Without a dialog program, and under gamescope whatever is installed, the chooser drawn in the
// window asks; its answer goes the way of the dialog's, the game folder's check included.
TEST(PickFolder, WithoutAnOutsideDialogTheChooserInTheWindowAsks) {
  struct Case {
    const char* name;
    bool zenity, gamescope;
  } cases[] = {{"no dialog program", false, false}, {"gamescope", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desk d;
    if (c.zenity) d.install("zenity");
    std::optional<scopedEnv> gs;
    if (c.gamescope) gs.emplace("GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0");
    const std::string game = d.h.dir.write("Games/Foo/foo.exe", "");
    d.h.dir.mkdir("Games/Other");
    auto& a = *keep.emplace_back(gameApp(d.h.dir / "root"));
    a.chooseGame();
    ASSERT_TRUE(chooserRead(a));
    EXPECT_EQ(a.chooser.title, "The folder Foo is installed in");
    EXPECT_EQ(a.chooser.dir, d.h.dir / "home");  // no game folder yet: home
    EXPECT_FALSE(d.called().size());             // no outside dialog ran

    // A folder without the game is refused as the dialog's answer would be, back on the start screen.
    a.showFolder(d.h.dir / "Games", d.h.dir / "Games");
    ASSERT_TRUE(chooserRead(a));
    EXPECT_EQ(a.chooser.names, (strings{"Foo", "Other"}));
    a.showFolder(d.h.dir / "Games/Other", d.h.dir / "Games");
    ASSERT_TRUE(chooserRead(a));
    a.folderChoose();
    EXPECT_EQ(a.scr, scStart);
    EXPECT_EQ(a.msg, "That folder has no foo.exe or data/foo.pak. Pick the one the game is installed in.");
    EXPECT_EQ(a.st.Game, "");

    a.chooseGame();
    ASSERT_TRUE(chooserRead(a));
    a.showFolder(d.h.dir / "Games/Foo", d.h.dir / "Games");
    ASSERT_TRUE(chooserRead(a));
    a.folderChoose();
    EXPECT_EQ(a.st.Game, d.h.dir / "Games/Foo");
    EXPECT_EQ(a.found, "Chosen by you");

    // The build root goes the same way.
    a.chooseRoot();
    ASSERT_TRUE(chooserRead(a));
    a.showFolder(d.h.dir / "Games", d.h.dir / "Games");
    ASSERT_TRUE(chooserRead(a));
    a.folderChoose();
    EXPECT_EQ(a.st.Root, d.h.dir / "Games");
    // Back answers nothing.
    a.chooseRoot();
    ASSERT_TRUE(chooserRead(a));
    a.folderBack();
    EXPECT_EQ(a.scr, scStart);
    EXPECT_EQ(a.st.Root, d.h.dir / "Games");
  }
}

// How many children of this process still exist, zombies included.
int children() {
  int n = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& e : fs::directory_iterator("/proc")) {
    if (!std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0]))) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    n += ppid == self;
  }
  return n;
}

TEST(PickFolder, ACancelSaysNothing) {
  desk d;
  d.install("zenity");
  scopedEnv out("FAKE_OUT", d.h.dir.mkdir("chosen")), status("FAKE_STATUS", "1");
  for (auto choose : choosers) {
    fs::remove(d.args);
    auto& a = *keep.emplace_back(gameApp(d.h.dir / "root"));
    a.msg = "kept";
    (a.*choose)();
    // Once the dialog has answered and been reaped, the task has only a few steps left: far
    // fewer than one look through /proc takes, so anything it hands over is queued by now.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((d.called().empty() || children() > 0) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(d.called().at(0), "zenity");
    a.ui([] {});
    ASSERT_TRUE(a.runLater());
    EXPECT_EQ(a.msg, "kept");
    EXPECT_EQ(a.st.Game, "");
    EXPECT_EQ(a.st.Root, d.h.dir / "root");
  }
}

// The dialog's answer; a dialog that could not start fails the test.
std::optional<std::string> answer() {
  auto r = pickAnswer("T", "");
  if (!r) {
    ADD_FAILURE() << "no dialog: " << r.error().text();
    return "<no dialog>";
  }
  return *r;
}

TEST(PickAnswer, NoDialogProgramIsToldApartFromACancel) {
  {
    desk d;  // neither dialog installed
    auto r = pickAnswer("T", "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Install zenity or kdialog to choose a folder.");
  }
  // A cancel is the user's answer, even with text on the output; with both dialogs there,
  // kdialog is not asked.
  for (strings dialogs : {strings{"zenity"}, strings{"kdialog"}, strings{"zenity", "kdialog"}}) {
    desk d;
    for (const auto& name : dialogs) d.install(name);
    scopedEnv out("FAKE_OUT", d.h.dir.mkdir("chosen")), status("FAKE_STATUS", "1");
    EXPECT_EQ(answer(), std::nullopt) << dialogs.size();
    EXPECT_EQ(d.called().at(0), dialogs.front());
  }
}

// Only a dialog's cancel (status 1) is an answer: one that cannot open its window (255) or is
// ended by a signal hands over to the next, and with none left the message says what went wrong.
TEST(PickAnswer, AFailedDialogIsNoCancel) {
  struct Case {
    const char* name;
    const char* zenity;  // the whole script
    bool kdialog;
    Result<std::optional<std::string>> want;
  } cases[] = {
      {"no display, kdialog there", "#!/bin/sh\nexit 255\n", true, std::optional<std::string>("/chosen")},
      {"a signal, kdialog there", "#!/bin/sh\nkill -TERM $$\n", true, std::optional<std::string>("/chosen")},
      {"no display, nothing else", "#!/bin/sh\nexit 255\n", false,
       fail(Error("No folder dialog could be shown: zenity ended with status 255."))},
      {"a signal, nothing else", "#!/bin/sh\nkill -TERM $$\n", false,
       fail(Error("No folder dialog could be shown: zenity ended with status 143."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desk d;
    d.h.dir.write("bin/zenity", c.zenity);
    ::chmod((d.bin + "/zenity").c_str(), 0755);
    if (c.kdialog) d.install("kdialog");
    scopedEnv out("FAKE_OUT", "/chosen");
    auto r = pickAnswer("T", "");
    ASSERT_EQ(bool(r), bool(c.want)) << (r ? "an answer" : r.error().text());
    if (r) {
      EXPECT_EQ(*r, *c.want);
      EXPECT_EQ(d.called().at(0), "kdialog");
    } else {
      EXPECT_EQ(r.error().text(), c.want.error().text());
    }
  }
}

// The portal's chooser comes first: what it is asked, and its answer applied by chooseGame.
TEST(PortalChooser, AsksForAFolderAndTheAnswerIsApplied) {
  desk d;
  d.install("zenity");  // there, but not asked while the portal answers
  std::string folder = fs::path(d.h.dir.write("Spiele/Über 游戏 & co/foo.exe", "")).parent_path().string();
  std::string before = d.h.dir.mkdir("where it was");
  fakePortal portal("answer", {"FAKE_PORTAL_URI=" + fileUri(folder + "/")});
  auto& a = *keep.emplace_back(gameApp(d.h.dir / "root"));
  a.st.Game = before;
  a.msg = "an earlier message";
  a.chooseGame();
  ASSERT_TRUE(runLater(a));
  EXPECT_EQ(a.st.Game, folder);
  EXPECT_EQ(a.found, "Chosen by you");
  EXPECT_EQ(a.msg, "");
  EXPECT_EQ(d.called(), strings{});
  auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["method"], "FileChooser.OpenFile");
  EXPECT_EQ(calls[0]["title"], "The folder Foo is installed in");
  const auto& options = calls[0]["options"];
  EXPECT_EQ(options["directory"], true);
  EXPECT_NE(options.value("handle_token", ""), "");
  // The starting folder travels as bytes ending in a NUL.
  EXPECT_EQ(options["current_folder"], before + std::string(1, '\0'));
}

// Any client of the session bus can send the launcher a signal; only the portal's answer counts.
TEST(PortalChooser, AnAnswerFromAnotherClientIsNotTaken) {
  desk d;
  std::string real = d.h.dir.mkdir("the chosen one");
  std::string forged = d.h.dir.mkdir("planted");
  fakePortal portal("forged", {"FAKE_PORTAL_URI=" + fileUri(real), "FAKE_PORTAL_FORGED_URI=" + fileUri(forged)});
  EXPECT_EQ(answer(), real);
}

// A portal that never takes the request shows no dialog: after its time the next dialog is asked.
TEST(PortalChooser, APortalThatNeverRepliesHandsOverToZenity) {
  desk d;
  d.install("zenity");
  std::string folder = d.h.dir.mkdir("from zenity");
  scopedEnv out("FAKE_OUT", folder);
  fakePortal portal("silent");
  EXPECT_EQ(answer(), folder);
  EXPECT_EQ(portal.calls().size(), 1u);
}

TEST(PortalChooser, AStartingFolderOnlyWhereThePortalTakesOne) {
  struct Case { const char* version; bool startSet; bool sent; } cases[] = {
      {"3", true, true},
      {"2", true, false},  // older choosers refuse the option
      {"4", false, false},
  };
  for (const auto& c : cases) {
    desk d;
    std::string start = c.startSet ? d.h.dir.mkdir("start") : "";
    fakePortal portal("cancel", {std::string("FAKE_PORTAL_VERSION=") + c.version});
    EXPECT_EQ(pickAnswer("Where to build it", start), std::nullopt);
    auto calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u) << c.version;
    EXPECT_EQ(calls[0]["title"], "Where to build it");
    EXPECT_EQ(calls[0]["options"].contains("current_folder"), c.sent) << c.version << " " << c.startSet;
  }
}

TEST(PortalChooser, ACancelOrAnAnswerThatNamesNoLocalFolderIsNoChoice) {
  struct Case { const char* mode; std::string uris; } cases[] = {
      {"cancel", ""},
      {"fail", ""},
      {"answer", ""},  // no uris at all
      {"answer", "https://example.com/folder"},
      {"answer", "file://server/share/games"},
      {"answer", "file:///games/%00/x"},
  };
  for (const auto& c : cases) {
    desk d;
    d.install("zenity");
    scopedEnv out("FAKE_OUT", d.h.dir.mkdir("from zenity"));
    fakePortal portal(c.mode, {"FAKE_PORTAL_URI=" + c.uris});
    EXPECT_EQ(answer(), std::nullopt) << c.mode << " " << c.uris;
    EXPECT_EQ(portal.calls().size(), 1u);
    EXPECT_EQ(d.called(), strings{}) << "the portal answered, so no other dialog is shown";
  }
}

TEST(PortalChooser, WithoutAPortalZenityIsAsked) {
  // No bus at all; a bus where nobody offers the portal; a portal that leaves mid-dialog.
  for (std::string mode : {"", "noname", "vanish"}) {
    desk d;
    d.install("zenity");
    std::string folder = d.h.dir.mkdir("from zenity");
    scopedEnv out("FAKE_OUT", folder);
    std::optional<fakePortal> portal;
    if (!mode.empty()) portal.emplace(mode);
    EXPECT_EQ(answer(), folder) << mode;
    EXPECT_EQ(d.called().at(0), "zenity") << mode;
    if (mode == "vanish") {
      EXPECT_EQ(portal->calls().size(), 1u);
    }
  }
}

TEST(PickAnswer, OnlyTheClosingLineBreakIsCut) {
  // Spaces and line breaks at the ends of a folder's own name are part of it.
  struct Case { std::string answer; std::optional<std::string> want; } cases[] = {
      {"game  ", "game  "},
      {"spiel\u3000", "spiel\u3000"},
      {"line\n", "line\n"},
      {"crlf\r", "crlf"},      // a closing "\r\n"
      {"clean//./", "clean"},
      {"", std::nullopt},        // an empty answer
  };
  for (const char* dialog : {"zenity", "kdialog"}) {
    desk d;
    d.install(dialog);
    for (const auto& c : cases) {
      std::string folder = d.h.dir.mkdir("in/" + c.answer);
      scopedEnv out("FAKE_OUT", c.answer.empty() ? "" : folder);
      auto want = c.want ? std::optional(d.h.dir / "in/" + *c.want) : std::nullopt;
      EXPECT_EQ(answer(), want) << dialog << " " << testing::PrintToString(c.answer);
    }
    // Only an absolute path is a folder.
    scopedEnv out("FAKE_OUT", " \t ");
    EXPECT_EQ(answer(), std::nullopt) << dialog;
  }
}

#endif

}  // namespace
