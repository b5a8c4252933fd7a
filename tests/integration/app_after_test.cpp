// After the build on Linux: desktop entries (quoting, names, folders, permissions, a failed
// write), playing a launch script without waiting and without leaving a zombie, and the opener.
// Desktop tools are fakes on PATH, the desktop portal a fake on a private session bus; the
// entries are checked by desktop-file-validate.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "after/after.h"
#include "base/fs.h"
#include "app/app.h"
#include "term/term.h"
#include "fake_portal.h"
#include "scratch.h"

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

namespace {

std::string fixture(const std::string& name) {
  return sourceDir() + "/tests/fixtures/after/" + name;
}


unsigned modeOf(const std::string& path) {
  struct stat sb {};
  ::stat(path.c_str(), &sb);
  return sb.st_mode & 07777;
}

// Polls a condition that a background task will make true; gives up after a generous bound so a
// fault fails the test instead of hanging it.
bool eventually(const std::function<bool()>& ok, std::chrono::seconds bound = std::chrono::seconds(20)) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!ok()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A scratch home with a bin folder for fake desktop tools; PATH is pointed at it only around the
// calls under test, so the test's own tools stay reachable.
struct desk {
  scratchHome h;
  scopedEnv data{"XDG_DATA_HOME", h.dir / "data"};
  std::string bin = h.dir.mkdir("bin");
  std::string apps = h.dir / "data/applications";
  // No portal unless a test brings one.
  scopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + h.dir / "no-bus"};

  void install(const std::string& fake, const std::string& name) {
    fs::copy_file(fixture(fake), bin + "/" + name, fs::copy_options::overwrite_existing);
    ::chmod((bin + "/" + name).c_str(), 0755);
  }
};

// desktop() with only the fakes on PATH; xdg-user-dir (when installed) answers `desktopDir`.
void runDesktop(desk& d, App& a, const std::string& desktopDir, const std::string& status = "0") {
  scopedEnv path("PATH", d.bin), out("FAKE_OUT", desktopDir), st("FAKE_STATUS", status);
  a.desktop();
}

std::unique_ptr<App> gameApp(strings launchers) {
  auto a = std::make_unique<App>();
  a->m.Repo = "owner/foo";
  a->launchers = std::move(launchers);
  return a;
}

TEST(DesktopExec, QuotesForTheExecKey) {
  struct Case { const char* path; const char* want; } cases[] = {
      {"/a/b%c.sh", R"("/a/b%%c.sh")"},
      {"/g/my game/run.sh", R"("/g/my game/run.sh")"},
      {"/a\\b.sh", R"("/a\\\\b.sh")"},
      {"/a\"b.sh", R"("/a\\"b.sh")"},
      {"/a`b.sh", R"("/a\\`b.sh")"},
      {"/a$HOME.sh", R"("/a\\$HOME.sh")"},
      {"/spiele/über/游戏.sh", R"("/spiele/über/游戏.sh")"},
      // One pass: what a replacement wrote is never replaced again.
      {"\\\"`$%", R"("\\\\\\"\\`\\$%%")"},
      {"/a\nb\tc.sh", R"("/a\nb\tc.sh")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExec(c.path), c.want) << c.path;
}

TEST(Desktop, EntriesInTheMenuAndOnTheDesktop) {
  desk d;
  d.install("fake-tool.sh", "xdg-user-dir");
  std::string desktopDir = d.h.dir.mkdir("home/Desktop");
  std::string games = d.h.dir / "build/foo";
  ::umask(022);
  auto a = gameApp({games + "/Play Game.sh", games + "/odd/we$ird `q\"uote` 100%.sh",
                    games + "/back\\slash/über 游戏.sh", games + "/ lead\tand\nbreak.sh"});
  runDesktop(d, *a, desktopDir);
  EXPECT_EQ(a->msg, "The shortcuts are in your applications menu and on the desktop.");

  const std::string play = "foo-play-game.desktop";
  EXPECT_EQ(slurp(d.apps + "/" + play),
            "[Desktop Entry]\nType=Application\nName=Play Game\nExec=/bin/sh \"" + games +
                "/Play Game.sh\"\nPath=" + games + "\nTerminal=false\n");
  EXPECT_EQ(modeOf(d.apps + "/" + play), 0755u);
  EXPECT_EQ(slurp(desktopDir + "/" + play), slurp(d.apps + "/" + play));
  // Name and Path are plain key-file strings: backslashes and line breaks are escaped there too.
  EXPECT_EQ(slurp(d.apps + "/foo-ber.desktop"),
            "[Desktop Entry]\nType=Application\nName=über 游戏\nExec=/bin/sh \"" + games +
                "/back\\\\\\\\slash/über 游戏.sh\"\nPath=" + games + "/back\\\\slash\nTerminal=false\n");
  EXPECT_EQ(slurp(d.apps + "/foo-lead-and-break.desktop"),
            "[Desktop Entry]\nType=Application\nName=\\slead\\tand\\nbreak\nExec=/bin/sh \"" + games +
                "/ lead\\tand\\nbreak.sh\"\nPath=" + games + "\nTerminal=false\n");

  strings written;
  for (const auto& dir : {d.apps, desktopDir})
    for (const auto& e : fs::directory_iterator(dir)) written.push_back(e.path().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written.size(), 8u);
  for (const auto& file : written) {
    auto r = term::Command("desktop-file-validate", {file}).Output();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->code, 0u) << file << "\n" << r->out;
    EXPECT_EQ(r->out, "") << file;
  }
}

TEST(Desktop, WithoutADesktopFolderOnlyTheMenu) {
  // A relative answer is taken inside the scratch folder, which holds "home" and a link to it.
  struct Case { bool tool; std::string answer; std::string status; } cases[] = {
      {false, "", "0"},                 // xdg-user-dir missing
      {true, "/no/such/folder", "0"},   // a desktop folder that does not exist
      {true, "home", "1"},              // an existing folder, but the lookup failed
      // The lookup's answer once the user deleted ~/Desktop: the home folder itself, however
      // it is spelled.
      {true, "home", "0"},
      {true, "home/./", "0"},
      {true, "link to home", "0"},
  };
  for (const auto& c : cases) {
    desk d;
    if (c.tool) d.install("fake-tool.sh", "xdg-user-dir");
    fs::create_directory_symlink(d.h.dir / "home", d.h.dir / "link to home");
    std::string answer = c.answer.empty() || c.answer.starts_with('/') ? c.answer : d.h.dir / c.answer;
    auto a = gameApp({d.h.dir / "build/foo/run.sh"});
    runDesktop(d, *a, answer, c.status);
    EXPECT_EQ(a->msg, "The shortcuts are in your applications menu and on the desktop.");
    EXPECT_TRUE(fs::exists(d.apps + "/foo-run.desktop")) << c.answer;
    EXPECT_FALSE(fs::exists(d.h.dir / "home/foo-run.desktop")) << c.answer;
  }
}

// The value of one key of a desktop entry, its string escapes undone.
std::string keyOf(const std::string& entry, const std::string& key) {
  std::istringstream in(entry);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(key + "=")) continue;
    std::string out;
    for (size_t i = key.size() + 1; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        out += line[i];
        continue;
      }
      switch (char c = line[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += c;
      }
    }
    return out;
  }
  return "<no " + key + ">";
}

// An unescaped Exec value split as a desktop does: spaces part the arguments, double quotes
// group them and a backslash inside quotes takes the next character; then "%%" reads as "%".
strings execArgs(const std::string& exec) {
  strings args;
  std::string arg;
  bool quoted = false, open = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      arg += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      open = true;
    } else if (c == ' ' && !quoted) {
      if (open) args.push_back(std::exchange(arg, {}));
      open = false;
    } else {
      arg += c;
      open = true;
    }
  }
  if (open) args.push_back(arg);
  for (auto& a : args)
    for (size_t at = 0; (at = a.find("%%", at)) != std::string::npos; ++at) a.erase(at, 1);
  return args;
}

TEST(Desktop, AnEntryStartsItsScriptThroughTheShell) {
  desk d;
  std::string games = d.h.dir / "build/foo";
  // Scripts without their run bit, in folders whose names the Exec quoting has to carry.
  strings scripts = {games + "/100% done/run.sh", games + "/we$ird `q\"uote`/back\\slash.sh",
                     games + "/ lead\tand\nbreak/go.sh"};
  for (const auto& s : scripts) {
    fs::create_directories(fs::path(s).parent_path());
    std::ofstream(s) << "printf '%s\\n' \"$0\" > ran\n";
    ::chmod(s.c_str(), 0644);
  }
  auto a = gameApp(scripts);
  runDesktop(d, *a, "");
  ASSERT_EQ(a->msg, "The shortcuts are in your applications menu and on the desktop.");
  for (const auto& s : scripts) {
    std::string file = d.apps + "/" + desktopFileName("foo", s);
    auto v = term::Command("desktop-file-validate", {file}).Output();
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->code, 0u) << file << "\n" << v->out;

    std::string entry = slurp(file);
    strings argv = execArgs(keyOf(entry, "Exec"));
    EXPECT_EQ(argv, (strings{"/bin/sh", s})) << entry;
    if (argv.empty()) continue;
    // Started the way the desktop starts it: those arguments, in the Path folder.
    term::Command start(argv[0], strings(argv.begin() + 1, argv.end()));
    start.dir = keyOf(entry, "Path");
    auto r = start.Run();
    ASSERT_TRUE(r) << s << ": " << r.error().text();
    EXPECT_EQ(*r, 0u) << s;
    EXPECT_EQ(slurp(fs::path(s).parent_path() / "ran"), s + "\n");
  }
}

TEST(Desktop, ApplicationsFolderFollowsXdgDataHome) {
  scratchHome h;
  struct Case { std::string data; std::string want; } cases[] = {
      {h.dir / "data", h.dir / "data/applications"},
      {"", h.dir / "home/.local/share/applications"},
      {"relative/data", h.dir / "home/.local/share/applications"},  // only an absolute one counts
  };
  for (const auto& c : cases) {
    scopedEnv data("XDG_DATA_HOME", c.data);
    EXPECT_EQ(applicationsDir(), c.want) << c.data;
  }
}

TEST(Desktop, AnExistingEntryIsReplacedAndKeepsItsPermissions) {
  desk d;
  std::string old = d.h.dir.write("data/applications/foo-run.desktop", "old");
  ::chmod(old.c_str(), 0600);
  auto a = gameApp({d.h.dir / "build/foo/run.sh"});
  runDesktop(d, *a, "");
  EXPECT_NE(slurp(old).find("Name=run\n"), std::string::npos);
  EXPECT_EQ(modeOf(old), 0600u);
}

TEST(Desktop, AFailedWriteStopsAndSaysWhy) {
  desk d;
  d.install("fake-tool.sh", "xdg-user-dir");
  std::string desktopDir = d.h.dir.mkdir("home/Desktop");
  // A folder where the first entry's desktop copy should go makes that write fail.
  std::string blocked = d.h.dir.mkdir("home/Desktop/foo-a.desktop");
  auto a = gameApp({d.h.dir / "build/foo/a.sh", d.h.dir / "build/foo/b.sh"});
  runDesktop(d, *a, desktopDir);
  EXPECT_EQ(a->msg, "Could not make the shortcuts: open " + blocked + ": Is a directory");
  EXPECT_TRUE(fs::exists(d.apps + "/foo-a.desktop"));  // written before the failure: kept
  EXPECT_FALSE(fs::exists(d.apps + "/foo-b.desktop"));  // after it: not written
}

// This process's children that still exist, zombies included, as "pid state".
strings children() {
  strings out;
  const std::string self = std::to_string(::getpid());
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string stat = slurp(e.path().string() + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) out.push_back(e.path().filename().string() + " " + state);
  }
  return out;
}

TEST(Play, RunsTheScriptInItsFolderWithoutWaitingAndReapsIt) {
  scratchHome h;
  std::string dir = h.dir.mkdir("build/foo");
  std::string script = dir + "/Play Game.sh";
  fs::copy_file(fixture("waiting-game.sh"), script);
  ASSERT_TRUE(eventually([] { return children().empty(); }));
  App a;
  a.play(script);
  // The script only goes on once this exists: had play waited for it, it would say so.
  h.dir.write("build/foo/go", "");
  EXPECT_EQ(a.msg, "");
  ASSERT_TRUE(eventually([&] { return fs::exists(dir + "/marker"); }));
  EXPECT_EQ(slurp(dir + "/marker"), dir + "\nafter-return\n");
  strings left;
  EXPECT_TRUE(eventually([&] { return (left = children()).empty(); }))
      << "still there: " << testing::PrintToString(left);
}

TEST(Play, ADeletedScriptSaysSoAndStartsNothing) {
  scratchHome h;
  std::string script = h.dir.write("build/foo/run.sh", "touch ran\n");
  fs::remove(script);
  App a;
  a.play(script);
  EXPECT_EQ(a.msg, "Could not start it: No such file or directory");
  EXPECT_TRUE(children().empty());
}

TEST(Open, HandsTheTargetToTheDesktopOpener) {
  desk d;
  d.install("fake-tool.sh", "xdg-open");
  std::string args = d.h.dir / "args";
  scopedEnv path("PATH", d.bin), fakeArgs("FAKE_ARGS", args), status("FAKE_STATUS", "3");
  for (std::string target : {d.h.dir / "build/foo bar/Über", std::string("https://host.invalid/a b?c=1&d=$x")}) {
    fs::remove(args);
    open(target);
    ASSERT_TRUE(eventually([&] {
      std::string s = slurp(args);
      return s.size() >= 4 && s.ends_with("end\n");
    })) << target;
    EXPECT_EQ(slurp(args), "xdg-open\n" + target + "\nend\n");
  }
}

// open() on a task, waited for through its `done`; what it answered. A portal that never
// answers is given up on after its time limits (10 s and 20 s).
Status openAndWait(const std::string& target) {
  struct Answer { std::mutex m; std::optional<Status> r; };
  auto answer = std::make_shared<Answer>();
  open(target, [answer](const Status& r) { std::lock_guard l(answer->m); answer->r = r; });
  std::optional<Status> got;
  EXPECT_TRUE(eventually([&] { std::lock_guard l(answer->m); return (got = answer->r).has_value(); },
                         std::chrono::seconds(60))) << target;
  return got.value_or(fail(errorf("no answer")));
}

TEST(Open, ThePortalOpensFoldersFilesAndAddresses) {
  desk d;
  d.install("fake-tool.sh", "xdg-open");  // there, but not asked while the portal answers
  std::string args = d.h.dir / "args";
  scopedEnv path("PATH", d.bin), fakeArgs("FAKE_ARGS", args);
  std::string folder = d.h.dir.mkdir("build/foo bar/Über");
  std::string log = d.h.dir.write("build/logs/build 1.log", "");
  std::string url = "https://host.invalid/a b?c=1&d=$x";
  fakePortal portal("answer");
  for (const auto& target : {folder, log, url}) EXPECT_TRUE(openAndWait(target)) << target;
  auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["method"], "OpenDirectory");
  EXPECT_EQ(calls[0]["path"], folder);
  EXPECT_EQ(calls[1]["method"], "OpenURI.OpenFile");
  EXPECT_EQ(calls[1]["path"], log);
  EXPECT_EQ(calls[2]["method"], "OpenURI");
  EXPECT_EQ(calls[2]["uri"], url);
  for (const auto& c : calls) EXPECT_NE(c["options"].value("handle_token", ""), "") << c;
  EXPECT_FALSE(fs::exists(args)) << slurp(args);
}

TEST(Open, XdgOpenWhenThePortalIsMissingOrCannotOpenIt) {
  struct Case { const char* mode; bool xdgOpen; } cases[] = {
      {"", true},         // no session bus
      {"noname", true},   // a bus without a portal
      {"vanish", true},   // the portal left before it answered
      {"fail", true},     // the portal could not open it
      {"mute", true},     // the portal took the request and never answered
      {"silent", true},   // the portal never took the request
      {"cancel", false},  // the user closed the portal's application chooser
  };
  for (const auto& c : cases) {
    desk d;
    d.install("fake-tool.sh", "xdg-open");
    std::string args = d.h.dir / "args";
    scopedEnv path("PATH", d.bin), fakeArgs("FAKE_ARGS", args);
    std::string folder = d.h.dir.mkdir("build/foo");
    std::optional<fakePortal> portal;
    if (*c.mode) portal.emplace(c.mode);
    EXPECT_TRUE(openAndWait(folder)) << c.mode;
    // xdg-open is started, not waited for: what it writes may come a moment later.
    if (c.xdgOpen) {
      EXPECT_TRUE(eventually([&] { return slurp(args).ends_with("end\n"); })) << c.mode;
    }
    EXPECT_EQ(slurp(args), c.xdgOpen ? "xdg-open\n" + folder + "\nend\n" : "") << c.mode;
    if (portal && std::string(c.mode) != "noname") {
      EXPECT_EQ(portal->calls().size(), 1u) << c.mode;
    }
  }
}

TEST(Open, SaysWhatToInstallWhenNothingCanOpenIt) {
  struct Case { bool xdgOpen; const char* status; const char* want; } cases[] = {
      {false, "0", "install xdg-utils or a file manager"},  // no xdg-open on PATH
      {true, "3", "install xdg-utils or a file manager"},   // xdg-open found no program to hand it to
      {true, "4", "xdg-open ended with status 4"},          // the program it found failed
      {true, "0", ""},
  };
  for (const auto& c : cases) {
    desk d;
    if (c.xdgOpen) d.install("fake-tool.sh", "xdg-open");
    scopedEnv path("PATH", d.bin), status("FAKE_STATUS", c.status);
    Status r = openAndWait(d.h.dir.mkdir("build/foo"));
    EXPECT_EQ(r ? "" : r.error().text(), c.want) << c.xdgOpen << " " << c.status;
  }
}

TEST(Open, TheMessageLineAndTheLogSayWhatCouldNotBeOpened) {
  desk d;
  scopedEnv path("PATH", d.bin);  // neither portal nor xdg-open
  std::string folder = d.h.dir.mkdir("build/foo bar");
  App a;
  a.openTarget(folder);
  const std::string want = "Could not open " + folder + ": install xdg-utils or a file manager";
  ASSERT_TRUE(eventually([&] { return a.runLater() && !a.msg.empty(); }));
  EXPECT_EQ(a.msg, want);
  std::string log = readFile(d.h.dir / "config/vesk-launcher/launcher.log").value_or("");
  EXPECT_NE(log.find(" " + want + "\n"), std::string::npos) << log;
}

// An opener that stays in the foreground (xdg-open as the program it started) answers nothing;
// the Open button takes a press again after a while all the same.
TEST(Open, AnOpenerThatStaysOpenLeavesTheButtonAlive) {
  desk d;
  std::string pids = d.h.dir / "pids";
  d.h.dir.write("bin/xdg-open", "#!/bin/sh\necho $$ >>'" + pids + "'\nexec /bin/sleep 600\n");
  ::chmod((d.bin + "/xdg-open").c_str(), 0755);
  scopedEnv path("PATH", d.bin);
  std::string folder = d.h.dir.mkdir("build/foo");
  App a;
  a.openTarget(folder);
  ASSERT_TRUE(eventually([&] { return !slurp(pids).empty(); }));
  // Pressed again until a second opener starts.
  EXPECT_TRUE(eventually([&] {
    a.openTarget(folder);
    const std::string started = slurp(pids);
    return std::count(started.begin(), started.end(), '\n') >= 2;
  })) << "the second press was never taken";
  std::istringstream in(slurp(pids));
  for (int pid; in >> pid;) ::kill(pid, SIGKILL);
  // Both presses have answered, so no opener task reaches for the record once it is gone.
  EXPECT_TRUE(eventually([&] { return bool(a.presses.take("open " + folder)); }));
}

}  // namespace
