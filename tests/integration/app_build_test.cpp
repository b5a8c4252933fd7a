// The whole build road through the App record, without a window: sources from the loopback code
// host, the sample port's setup in a real pseudo terminal, the end decision through the hand-over
// queue, the build log and the program log; failures, the line handling of out, and cancelling.
#ifndef _WIN32
#include <dirent.h>
#endif
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "app/app.h"
#include "base/fs.h"
#include "base/path.h"
#include "pipeline/fetch.h"
#ifndef _WIN32
#include "fake_portal.h"
#endif
#include "loopback_host.h"
#include "scratch.h"

using testing::HasSubstr;
using namespace std::chrono_literals;

namespace {

std::string fixtureRoot() { return sourceDir() + "/tests/fixtures/pipeline"; }

std::string joined(const std::deque<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

#ifdef _WIN32
// The system's name in the setup's table, and a setup that only another system has.
const std::string systemName = "windows";
const std::map<std::string, std::vector<std::string>> otherSystemSetup = {{"linux", {"sh"}}};
#else
const std::string systemName = "linux";
const std::map<std::string, std::vector<std::string>> otherSystemSetup = {{"windows", {"powershell"}}};

// Zombie children of this process, by scanning /proc.
int zombieChildren() {
  int n = 0;
  DIR* d = ::opendir("/proc");
  while (dirent* e = ::readdir(d)) {
    auto text = readFile(std::string("/proc/") + e->d_name + "/stat");
    if (!text) continue;
    auto close = text->rfind(')');
    if (close == std::string::npos || close + 4 > text->size()) continue;
    char st = (*text)[close + 2];
    long ppid = std::strtol(text->c_str() + close + 4, nullptr, 10);
    if (st == 'Z' && ppid == ::getpid()) ++n;
  }
  ::closedir(d);
  return n;
}
#endif

struct Pipeline : testing::Test {
  static void SetUpTestSuite() { httpInit(); }

  scratchHome h;
  scopedEnv tmp{tempVar, h.dir.mkdir("tmp")};
  loopbackHost host{fixtureRoot()};
  scopedEnv hostEnv{"VESK_CODE_HOST", host.url()};
  App a;

  Pipeline() {
    h.dir.write("game/Game.exe", "");
    manifest m;
    m.Repo = "quorvale/port";
    m.Game.Files = {"Game.exe"};
    m.Sources = {{"quorvale/tools", "main", "tools"}};
    m.Setup = {{"default", {"sh", "setup.sh", "{game}"}}};
    m.Play = "* (vesk).*";
    a.load(m);
    a.st.Game = h.dir / "game";
    a.st.Root = h.dir / "root";
    a.commit = "ok";
    writeEnv("VESK_LAUNCHER", "1");
  }

  // The port is the stepper, a small CMake project (tests/fixtures/pipeline/quorvale/stepper).
  void useStepper() {
    a.m.Repo = "quorvale/stepper";
    a.m.Sources.clear();
    a.m.Setup = {{"default", {"sh", "setup.sh"}}};
    a.commit = "main";
  }

  // Waits for the build task to end, then runs what it handed to the UI thread.
  void finishBuild() {
    auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      {
        auto shared = a.lock();
        if (!shared->running && !shared->later.empty()) break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the build did not end";
      std::this_thread::sleep_for(10ms);
    }
    a.runLater();
  }

  // Waits until the output holds the text.
  void waitForOutput(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      {
        if (joined(a.lock()->prog.lines).find(text) != std::string::npos) return;
      }
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "no output " << text;
  }

  // The program's archives beside the build.
  std::vector<std::string> archives() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(utf8Path(h.dir / "root"), ec))
      if (pathText(e.path().filename()).starts_with(".vesk-")) out.push_back(pathText(e.path().filename()));
    return out;
  }

  // Waits until the download's archive is there: the build is inside the download.
  void waitForDownload() {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (archives().empty()) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "no download began";
      std::this_thread::sleep_for(10ms);
    }
  }

  std::string programLog() { return readFile(h.dir / "config/vesk-launcher/launcher.log").value_or(""); }
};

#ifndef _WIN32  // the sample port's setup is a shell script, its launcher one too
TEST_F(Pipeline, TheWholeRoad) {
  a.build();
  EXPECT_EQ(a.scr, scWork);
  EXPECT_TRUE(a.lock()->running);
  finishBuild();

  EXPECT_EQ(a.scr, scDone);
  EXPECT_EQ(a.launchers, std::vector<std::string>{h.dir / "root/port/Port (vesk).sh"});
  EXPECT_EQ(a.lock()->reason, "");
  EXPECT_EQ(a.lock()->prog.step, 3);
  EXPECT_EQ(a.lock()->prog.steps, 3);
  EXPECT_EQ(a.lock()->prog.stepText, "Making the launch script");
  std::string out = joined(a.lock()->prog.lines);
  EXPECT_THAT(out, HasSubstr("Downloading quorvale/port (ok)\nDownloading quorvale/tools (main)\n\n> sh setup.sh " +
                             h.dir / "game\n"));
  EXPECT_THAT(out, HasSubstr("\n100%\n"));  // the CR redraws leave the last state only
  EXPECT_THAT(out, HasSubstr("\n  [2/3] Building    the port  \n"));  // untrimmed, tab as four spaces
  EXPECT_THAT(out, HasSubstr("VESK_LAUNCHER=1 game=" + h.dir / "game"));
  EXPECT_EQ(a.lock()->prog.lines.back(), "");
  EXPECT_TRUE(fileExists(h.dir / "root/tools/tool.txt"));

  auto saved = readFile(a.stPath);
  ASSERT_TRUE(saved);
  EXPECT_THAT(*saved, HasSubstr("\"built\":\"ok\""));

  ASSERT_FALSE(a.logPath.empty());
  EXPECT_THAT(a.logPath, testing::MatchesRegex(".*/root/logs/port-[0-9]{8}-[0-9]{6}[.]log"));
  auto log = readFile(a.logPath);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->rfind("vesk installer: quorvale/port at ok, linux/amd64\ngame: " + h.dir / "game" +
                           "\nbuilding in: " + h.dir / "root/port" + "\nDownloading quorvale/port (ok)\n", 0),
            0u)
      << *log;
  EXPECT_THAT(*log, HasSubstr("\n10%\n50%\n100%\n"));  // each progress state on a line of its own
  EXPECT_THAT(*log, testing::ContainsRegex("\n== exit code 0 after [0-9]+s\n$"));
  EXPECT_THAT(programLog(), HasSubstr("setup exit 0:  (its output: " + a.logPath + ")"));
}
#endif

#ifdef _WIN32
// The Windows road through the pseudo console: a setup that writes to its console (the way Wine
// passes output on, and one way real setups write), read back, cleaned, read for steps and the
// stop line, and ended with its exit code.
TEST_F(Pipeline, TheWholeRoadThroughThePseudoConsole) {
  a.m.Setup = {{"windows", {testEnv("VESK_CONOUT"), "3"}}};
  a.build();
  EXPECT_EQ(a.scr, scWork);
  finishBuild();

  EXPECT_EQ(a.scr, scFail);
  EXPECT_EQ(a.lock()->reason, "The game files are incomplete");
  EXPECT_EQ(a.lock()->prog.steps, 3);
  EXPECT_EQ(a.lock()->prog.step, 3);
  EXPECT_EQ(a.lock()->prog.stepText, "Packing");
  const std::string out = joined(a.lock()->prog.lines);
  EXPECT_THAT(out, HasSubstr("\nDownloading 100%\n"));  // the state the redraws ended on
  EXPECT_THAT(out, HasSubstr("\nwarning: the disk is nearly full\n"));  // its colour gone
  EXPECT_THAT(out, HasSubstr("\n[2/3] Building the port in C:\\Jeux\\Créé\n"));
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  // A line wider than the console arrives whole, at most broken where the console wrapped it.
  std::string longLine = "long:";
  for (int i = 0; i < 32; ++i) longLine += "0123456789";
  std::string unbroken = out;
  std::erase(unbroken, '\n');
  EXPECT_THAT(unbroken, HasSubstr(longLine + ":end")) << out;

  auto log = readFile(a.logPath);
  ASSERT_TRUE(log);
  EXPECT_THAT(*log, HasSubstr("Setup stopped: the game files are incomplete\n"));
  EXPECT_TRUE(std::regex_search(*log, std::regex("\n== exit code 3 after [0-9]+s\n$"))) << *log;
  EXPECT_THAT(programLog(), HasSubstr("setup exit 3: The game files are incomplete (its output: " + a.logPath + ")"));
}
#endif

#ifndef _WIN32  // a CMake + Ninja project and its shell setup
// A real build tool through the whole road: a small C project whose Ninja build takes 25 steps,
// each compile slowed down a little. Whatever terminal the launcher was started from, the setup is
// told it has the same one, and the progress moves through the steps while the build runs. A
// setup that tells Ninja it has a full terminal gets status lines redrawn with CR, which move the
// progress as well.
TEST_F(Pipeline, ProgressFollowsARealNinjaBuild) {
  useStepper();
  scopedEnv slow("SLOWCC_WAIT", "0.2");
  struct Case {
    const char* name;
    std::optional<std::string> launcherTerm, ninjaTerm, ninjaStatus;
  } cases[] = {
      {"started from a menu", std::nullopt, std::nullopt, std::nullopt},
      {"started from a terminal", "xterm-256color", std::nullopt, std::nullopt},
      {"a setup that sets its own terminal", std::nullopt, "xterm-256color", std::nullopt},
      {"a player's own Ninja status line", "xterm-256color", std::nullopt, "[%f/%t %es] "},
  };
  const auto savedTerm = readEnv("TERM");
  const auto savedStatus = readEnv("NINJA_STATUS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeEnv("TERM", c.launcherTerm);
    writeEnv("STEPPER_TERM", c.ninjaTerm);
    writeEnv("NINJA_STATUS", c.ninjaStatus);
    a.st.Root = h.dir / ("root-" + std::to_string(&c - cases));
    a.build();
    ASSERT_EQ(a.scr, scWork);
    std::set<int64_t> seen;  // the step numbers shown while the build ran
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      {
        auto shared = a.lock();
        if (!shared->running) break;
        if (shared->prog.steps == 25) seen.insert(shared->prog.step);
      }
      std::this_thread::sleep_for(5ms);
    }
    finishBuild();
    EXPECT_EQ(a.scr, scDone) << joined(a.lock()->prog.lines);
    EXPECT_EQ(a.lock()->prog.step, 25);
    EXPECT_GE(seen.size(), 5u) << "steps seen while it ran: " << testing::PrintToString(seen);
    EXPECT_LT(seen.empty() ? 0 : *seen.begin(), 20) << testing::PrintToString(seen);
    const std::string out = joined(a.lock()->prog.lines);
    EXPECT_THAT(out, HasSubstr("\nterminal: dumb\n"));
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  }
  writeEnv("TERM", savedTerm);
  writeEnv("NINJA_STATUS", savedStatus);
  writeEnv("STEPPER_TERM", std::nullopt);
}
#endif

#ifndef _WIN32  // the stepper's CMake project and its shell setup
// What a build made stays made. The same sources unpacked again leave Ninja nothing to do; a new
// version with one changed file rebuilds that file's steps only; a build cancelled part-way does
// only the rest the next time.
TEST_F(Pipeline, ARebuildDoesOnlyWhatChanged) {
  // The stepper from a host folder of the test's own, so that one of its files can change.
  const std::string hostRoot = h.dir / "host";
  std::filesystem::create_directories(utf8Path(hostRoot + "/quorvale"));
  std::filesystem::copy(utf8Path(fixtureRoot() + "/quorvale/stepper"), utf8Path(hostRoot + "/quorvale/stepper"),
                        std::filesystem::copy_options::recursive);
  loopbackHost own{hostRoot};
  writeEnv("VESK_CODE_HOST", own.url());
  useStepper();
  scopedEnv fast("SLOWCC_WAIT", "0");
  // The steps of one build: the total its step lines gave, 0 when it printed none.
  auto build = [&]() -> int64_t {
    a.build();
    finishBuild();
    EXPECT_EQ(a.scr, scDone) << joined(a.lock()->prog.lines);
    return a.lock()->prog.steps;
  };
  EXPECT_EQ(build(), 25);
  EXPECT_EQ(build(), 0);
  EXPECT_THAT(joined(a.lock()->prog.lines), HasSubstr("ninja: no work to do"));
  ASSERT_TRUE(appendFile(hostRoot + "/quorvale/stepper/main/main.c", "/* the next version */\n").has_value());
  EXPECT_EQ(build(), 2);  // main.c's object and the program
  EXPECT_THAT(joined(a.lock()->prog.lines), HasSubstr("main.c.o"));

  // Stopped while main.c's compile is held back, once the steps around it are done; then built again.
  a.st.Root = h.dir / "root-cancelled";
  int64_t stopped = 0;
  {
    scopedEnv held("SLOWCC_HOLD", h.dir / "never-made");
    a.build();
    for (auto until = std::chrono::steady_clock::now() + 60s; stopped < 20;) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << joined(a.lock()->prog.lines);
      if (auto shared = a.lock(); shared->prog.steps == 25) stopped = shared->prog.step;
      std::this_thread::sleep_for(5ms);
    }
    a.cancel();
    finishBuild();
    ASSERT_EQ(a.scr, scStart);
  }
  const int64_t rest = build();
  // Ninja counts a step once it is done: no step shown done is done again, but for the one
  // whose record the stop may have cut.
  EXPECT_GT(rest, 0);
  EXPECT_LE(rest, 25 - stopped + 1) << "stopped at step " << stopped;
}

// CMake's Makefile generator, run with two jobs, prints no counted steps but a percentage before
// each: the bar follows it through the build.
TEST_F(Pipeline, ProgressFollowsARealMakeBuild) {
  useStepper();
  scopedEnv slow("SLOWCC_WAIT", "0.2");
  scopedEnv make("STEPPER_MAKE", "1");
  a.build();
  std::set<int64_t> seen;  // the percentages shown while the build ran
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    {
      auto shared = a.lock();
      if (!shared->running) break;
      if (shared->prog.percent >= 0) seen.insert(shared->prog.percent);
    }
    std::this_thread::sleep_for(5ms);
  }
  finishBuild();
  EXPECT_EQ(a.scr, scDone) << joined(a.lock()->prog.lines);
  EXPECT_EQ(a.lock()->prog.percent, 100);
  EXPECT_EQ(a.lock()->prog.steps, 0);
  EXPECT_GE(seen.size(), 4u) << testing::PrintToString(seen);
  EXPECT_THAT(joined(a.lock()->prog.lines), HasSubstr("%] Building C object CMakeFiles/pieces.dir/piece1.c.o"));
}
#endif

TEST_F(Pipeline, Failures) {
  struct Case {
    const char* name;
    std::function<void(Pipeline&)> arrange;
    std::string reason;
    std::string output;  // in the lines
    bool echoed;         // the setup command was echoed
    int code;            // the end code in the program log
  } cases[] = {
      {"missing archive", [](Pipeline& p) { p.a.commit = "absent"; },
       "Not found on the code host: quorvale/port (404).",
       "downloading quorvale/port: 404 Not Found", false, -1},
      {"cut connection", [](Pipeline& p) { writeEnv("VESK_CODE_HOST", p.host.url() + "/~cut=100"); },
       "Could not download quorvale/port: the connection to the code host broke off. Check the internet connection "
       "and try again.",
       "downloading quorvale/port: ", false, -1},
      {"second source missing", [](Pipeline& p) { p.a.m.Sources = {{"quorvale/absent", "main", "absent"}}; },
       "Not found on the code host: quorvale/absent (404).",
       "downloading quorvale/absent: 404 Not Found", false, -1},
#ifndef _WIN32  // the sample port's setup scripts and the shell's wording
      {"setup cannot start", [](Pipeline& p) { p.a.m.Setup = {{"linux", {"no-such-setup-program"}}}; },
       "Could not start the setup: exec: \"no-such-setup-program\": executable file not found in $PATH",
       "exec: \"no-such-setup-program\": executable file not found in $PATH", true, -1},
      {"setup stopped", [](Pipeline& p) { p.a.commit = "fail3"; }, "The tools did not install",
       "Setup stopped: the tools did not install", true, 3},
      {"exit 0 without a launch script", [](Pipeline& p) { p.a.commit = "nolaunch"; }, "", "[1/1] Doing nothing",
       true, 0},
#endif
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeEnv("VESK_CODE_HOST", host.url());
    c.arrange(*this);
    a.build();
    finishBuild();
    EXPECT_EQ(a.scr, scFail);
    EXPECT_EQ(a.lock()->reason, c.reason);
    std::string out = joined(a.lock()->prog.lines);
    EXPECT_THAT(out, HasSubstr(c.output));
    EXPECT_EQ(out.find("\n> ") != std::string::npos, c.echoed);
    EXPECT_THAT(programLog(), HasSubstr(fmt::format("setup exit {}: {} (its output: {})\n", c.code, c.reason, a.logPath)));
    a.m.Sources = {{"quorvale/tools", "main", "tools"}};
    a.m.Setup = {{"default", {"sh", "setup.sh"}}};
    a.commit = "ok";
  }
  EXPECT_TRUE(fileExists(h.dir / "root/port/setup.sh")) << "the first source stays unpacked";
  EXPECT_EQ(std::filesystem::is_empty(utf8Path(h.dir / "tmp")), true) << "no temporary archive is left";
}

TEST_F(Pipeline, NoSetupCommandDownloadsNothing) {
  a.m.Setup = otherSystemSetup;
  a.build();
  finishBuild();
  EXPECT_EQ(a.scr, scFail);
  EXPECT_EQ(a.lock()->reason, "This installer has no setup command for " + systemName + ".");
  EXPECT_EQ(joined(a.lock()->prog.lines), "\n");
  EXPECT_FALSE(isDir(h.dir / "root/port"));
  auto log = readFile(a.logPath);
  ASSERT_TRUE(log);
  // std::regex: gtest's own regex on Windows knows no brackets.
  EXPECT_TRUE(std::regex_match(
      *log, std::regex("vesk installer: [^\n]*\ngame: [^\n]*\nbuilding in: [^\n]*\n\n== exit code -1 after 0s\n")))
      << *log;
  EXPECT_THAT(programLog(), HasSubstr("setup exit -1: This installer has no setup command for " + systemName +
                                      ". (its output: "));
}

TEST_F(Pipeline, ExitCodeReasonAndUnreadableGame) {
#ifdef _WIN32
  a.m.Setup = {{"windows", {"cmd.exe", "/c", "exit", "7"}}};
#else
  a.m.Setup = {{"default", {"sh", "-c", "echo '[1/1] x'; echo 'Setup stopped:'; exit 7"}}};
#endif
  a.build();
  finishBuild();
  EXPECT_EQ(a.lock()->reason, "The setup ended with exit code 7.");

  a.st.Game = h.dir / "nowhere";
  a.scr = scStart;
  a.build();
  EXPECT_EQ(a.scr, scStart) << "no game, no build";
}

// A build never writes over another's log, nor through a link at a log's name: a "Try again" in
// the same second as a setup that failed at once keeps the failed build's log.
TEST_F(Pipeline, EveryBuildKeepsItsOwnLog) {
#ifdef _WIN32
  a.m.Setup = {{"windows", {"cmd.exe", "/c", "exit", "7"}}};
#else
  a.m.Setup = {{"default", {"sh", "-c", "echo run; exit 7"}}};
#endif
  const std::string victim = h.dir.write("victim.txt", "mine");
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::filesystem::remove_all(utf8Path(h.dir / "root/logs"));
    a.build();
    finishBuild();
    const std::string first = a.logPath;
    ASSERT_TRUE(first.ends_with(".log")) << first;
    const std::string stem = first.substr(0, first.size() - 4);
    // Where the next build of this second would write: another's file, or on POSIX a link to one.
#ifdef _WIN32
    ASSERT_TRUE(writeFile(stem + "-2.log", "mine", 0644).has_value());
#else
    std::filesystem::create_symlink(utf8Path(victim), utf8Path(stem + "-2.log"));
#endif
    a.build();
    finishBuild();
    if (!a.logPath.starts_with(stem)) continue;  // the clock's second turned between the two
    EXPECT_EQ(a.logPath, stem + "-3.log");
    EXPECT_EQ(readFile(stem + "-2.log").value_or(""), "mine");
    for (const std::string& log : {first, a.logPath}) {
      const std::string text = readFile(log).value_or("");
      EXPECT_THAT(text, testing::StartsWith("vesk installer: quorvale/port")) << log;
      EXPECT_THAT(text, testing::EndsWith("exit code 7 after 0s\n")) << log;
    }
    return;
  }
  FAIL() << "no two builds started in one second";
}

TEST_F(Pipeline, CancelDuringTheDownload) {
  writeEnv("VESK_CODE_HOST", host.url() + "/~slow=200/~gen=1000000");
  a.build();
  waitForDownload();
  a.cancel();
  EXPECT_EQ(a.scr, scStart);
  EXPECT_EQ(a.msg, "Stopped. Build again to carry on: finished steps are kept.");
  finishBuild();
  EXPECT_EQ(a.scr, scStart) << "a cancelled build moves no more";
  EXPECT_EQ(a.lock()->reason, "Stopped by the player");
  EXPECT_THAT(programLog(), HasSubstr("setup exit -2: Stopped by the player (its output: "));
  EXPECT_TRUE(std::filesystem::is_empty(utf8Path(h.dir / "tmp")));
  EXPECT_TRUE(archives().empty()) << "the host names no archive: nothing to resume, nothing kept";
}

#ifndef _WIN32  // a shell setup; the desktop's services on a private bus
// While a build runs the computer does not suspend: the portal is asked ("suspend" only), else
// logind ("sleep", "block"); the hold goes with the build however it ends. No bus at all is a
// log line and a build all the same.
TEST_F(Pipeline, SleepHeldOffWhileBuilding) {
  struct Case {
    const char* name;
    std::string mode;  // the fake portal's
    bool logind;       // a fake logind on the system bus too
    std::vector<std::string> during, after;  // the calls' methods
    bool cancel;       // the build is cancelled, else it fails in its setup
  };
  const std::vector<Case> cases = {
      {"Portal", "answer", true, {"Inhibit"}, {"Inhibit", "Request.Close"}, true},
      {"PortalEndedByAFailedSetup", "answer", false, {"Inhibit"}, {"Inhibit", "Request.Close"}, false},
      {"LogindWithoutAPortal", "noname", true, {"logind.Inhibit"}, {"logind.Inhibit", "logind.released"}, true},
  };
  auto methods = [](const fakePortal& p) {
    std::vector<std::string> out;
    for (auto& c : p.calls()) out.push_back(c["method"]);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakePortal portal(c.mode, c.logind ? std::vector<std::string>{"FAKE_LOGIND=1"} : std::vector<std::string>{});
    std::optional<scopedEnv> system;
    if (c.logind) system.emplace("DBUS_SYSTEM_BUS_ADDRESS", portal.address());
    a.m.Setup = {{"default", {"sh", "-c", c.cancel ? "echo started; sleep 60" : "echo started; sleep 0.2; exit 4"}}};
    a.build();
    waitForOutput("started");
    EXPECT_EQ(methods(portal), c.during);
    if (c.cancel) a.cancel();
    finishBuild();
    // logind learns of the release when the descriptor closes: looked at until it shows.
    auto until = std::chrono::steady_clock::now() + 20s;
    while (methods(portal) != c.after && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(methods(portal), c.after);
    auto calls = portal.calls();
    if (c.mode == "answer") {
      EXPECT_EQ(calls[0]["flags"], 4) << "suspend only";
      EXPECT_EQ(calls[0]["options"]["reason"], "Building " + a.m.Title);
    } else {
      EXPECT_EQ(calls[0]["what"], "sleep");
      EXPECT_EQ(calls[0]["mode"], "block");
    }
  }
  // No bus: the build is not held up, and the log says why once.
  a.m.Setup = {{"default", {"sh", "-c", "exit 5"}}};
  a.build();
  finishBuild();
  EXPECT_THAT(programLog(), HasSubstr("sleep is not held off during the build: session bus: "));
  EXPECT_THAT(programLog(), HasSubstr("; system bus: "));
}

// Once the sources are in, the step text says so until the setup's first step line.
TEST_F(Pipeline, SettingUpBetweenTheSourcesAndTheFirstStep) {
  a.m.Setup = {{"default", {"sh", "-c", "echo configuring; sleep 60"}}};
  a.build();
  waitForOutput("configuring");
  {
    auto s = a.lock();
    EXPECT_EQ(s->prog.stepText, settingUpText);
    EXPECT_EQ(s->prog.steps, 0);
    EXPECT_DOUBLE_EQ(s->prog.lead, sourcesShare);
  }
  a.cancel();
  finishBuild();
}
#endif

#ifndef _WIN32  // the slow setup is a shell script that tells its pid; ended trees by kill(2)
TEST_F(Pipeline, CancelDuringTheSetupAndBuildAgain) {
  a.commit = "slow";
  a.build();
  waitForOutput("[1/2] Waiting");
  std::string pid = readFile(h.dir / "root/port/setup.pid").value_or("");
  ASSERT_FALSE(pid.empty());
  a.cancel();
  EXPECT_EQ(a.scr, scStart);
  a.build();  // at once: the old build is still stopping
  EXPECT_EQ(a.msg, "The last build is still stopping. Try again in a moment.");
  EXPECT_EQ(a.scr, scStart);
  finishBuild();
  EXPECT_EQ(a.scr, scStart);
  EXPECT_THAT(programLog(), HasSubstr("setup exit -2: Stopped by the player"));
  pid.pop_back();
  EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the setup's tree is gone";
  EXPECT_EQ(zombieChildren(), 0);
  if (auto ticker = readFile(h.dir / "root/port/ticker.pid"); ticker && !ticker->empty())
    ::kill(std::stoi(*ticker), SIGTERM);  // it left the session on purpose; end it here

  a.commit = "ok";
  a.build();
  EXPECT_EQ(a.scr, scWork);
  EXPECT_EQ(a.msg, "");
  finishBuild();
  EXPECT_EQ(a.scr, scDone);
}

#endif

}  // namespace
