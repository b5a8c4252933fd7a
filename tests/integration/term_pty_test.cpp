// The pseudo-terminal host against real programs: exit codes, Kill, program lookup, exec errors,
// the terminal the child sees, background jobs at the end, and no leaked fds or zombies.
// Also `Command`, the plain process runner.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "scratch.h"
#include "term/term.h"

using testing::HasSubstr;
using testing::Not;

namespace {

using namespace std::chrono_literals;

std::string fixtures() {
  return joinPath(sourceDir(), "tests/fixtures/term");
}

struct Ran {
  std::string out;
  uint32_t code;
};

std::string readAll(term::Proc& p) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = p.Read(buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

Ran run(const std::string& dir, const std::string& name, const std::vector<std::string>& args) {
  auto p = term::Start(dir, name, args);
  EXPECT_TRUE(p) << p.error().text();
  if (!p) return {"", 9999};
  std::string out = readAll(**p);
  return {out, (*p)->Wait()};
}

Ran sh(const std::string& script) { return run("", "sh", {"-c", script}); }

// State letter of a process from /proc, or 0 when it is gone. A zombie counts as gone: it has
// ended, and reaping it is its new parent's affair.
char procState(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return 0;
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return 0;
  char st = line[close + 2];
  return (st == 'Z' || st == 'X') ? 0 : st;
}

// Signals are asynchronous: give a dying process a generous while to be gone.
bool goneSoon(int pid) {
  for (int i = 0; i < 500; ++i) {
    if (procState(pid) == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string waitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    auto r = readFile(path);
    if (r && !r->empty() && r->back() == '\n') return *r;
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

// Every child of this process, zombies included.
std::set<int> children() {
  std::set<int> out;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return out;
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/children");
    int pid;
    while (f >> pid) out.insert(pid);
  }
  ::closedir(d);
  return out;
}

std::set<std::string> openFds() {
  std::set<std::string> out;
  DIR* d = ::opendir("/proc/self/fd");
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[256] = {};
    std::string fd = e->d_name;
    if (std::stoi(fd) == ::dirfd(d)) continue;
    ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    out.insert(fd + " -> " + std::string(target, n > 0 ? size_t(n) : 0));
  }
  ::closedir(d);
  return out;
}

class PtyTree : public testing::Test {
 protected:
  void SetUp() override {
    dir = makeTempDir("term-pty");
  }
  void TearDown() override {
    for (int pid : strays) ::kill(pid, SIGKILL);
    (void)term::Command("rm", {"-rf", dir}).Run();
  }
  std::string dir;
  std::vector<int> strays;  // grandchildren a test expects to outlive their parent
};

TEST(Pty, ExitCodes) {
  struct Case {
    const char* script;
    uint32_t code;
    const char* out;
  } cases[] = {
      {"exit 0", 0, ""},
      {"echo done; exit 3", 3, "done\n"},
      {"exit 255", 255, ""},
      {"kill -TERM $$", 128 + SIGTERM, ""},  // a signal death nobody asked for is not Kill's 1
      {"kill -KILL $$", 128 + SIGKILL, ""},
  };
  for (const auto& c : cases) {
    auto r = sh(c.script);
    EXPECT_EQ(r.code, c.code) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
  }
}

TEST(Pty, TheTerminalIs250ColumnsAndLinesArriveUnwrapped) {
  auto r = sh("stty size; printf '%0250d\\n' 0 | tr 0 x; test -t 0 && test -t 1 && test -t 2");
  EXPECT_EQ(r.code, 0u) << "standard streams must all be the terminal";
  EXPECT_EQ(r.out, "50 250\n" + std::string(250, 'x') + "\n");
}

TEST(Pty, OutputArrivesAsTheProgramWroteIt) {
  // The terminal adds no CR of its own: a CR LF written by a CRLF-saved script would become
  // CR CR LF, which the cleaner reads as a line drawn over by nothing.
  struct Case {
    const char* script;
    const char* out;
  } cases[] = {
      {"printf 'a\\r\\nb\\r\\n'", "a\r\nb\r\n"},
      {"printf 'a\\nb\\n'", "a\nb\n"},
      {"printf '10%%\\r20%%\\rdone\\n'", "10%\r20%\rdone\n"},
  };
  for (const auto& c : cases) {
    auto r = sh(c.script);
    EXPECT_EQ(r.code, 0u) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
  }
}

TEST(Pty, ChildLeadsItsOwnSessionWithTheTerminalAsControllingTty) {
  auto p = term::Start("", "sh", {"-c", "echo $$; ps -o sid=,pgid=,tty= -p $$; : </dev/tty && echo ctty"});
  ASSERT_TRUE(p) << p.error().text();
  std::istringstream out(readAll(**p));
  int pid, sid, pgid;
  std::string tty, ctty;
  out >> pid >> sid >> pgid >> tty >> ctty;
  EXPECT_EQ((*p)->Wait(), 0u);
  EXPECT_EQ(pid, (*p)->Pid());
  EXPECT_EQ(sid, pid);
  EXPECT_EQ(pgid, pid);
  EXPECT_THAT(tty, HasSubstr("pts/"));
  EXPECT_EQ(ctty, "ctty");
}

TEST(Pty, SignalsAreResetForTheChild) {
  // An ignored signal survives exec; the launcher's choices must not reach the setup.
  struct sigaction ign {}, old{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ign, &old);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);
  auto r = sh("grep -E '^Sig(Ign|Blk)' /proc/self/status");
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(r.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(Pty, EnvironmentIsInheritedButTheTerminalTypeIsAlwaysTheSame) {
  ::setenv("VESK_LAUNCHER", "1", 1);
  const char* old = std::getenv("TERM");
  const std::string saved = old ? old : "";
  for (const char* term : {"xterm-256color", static_cast<const char*>(nullptr)}) {
    if (term) ::setenv("TERM", term, 1); else ::unsetenv("TERM");
    auto r = sh("echo \"[$VESK_LAUNCHER] [$TERM]\"; env | grep -c '^TERM='");
    EXPECT_EQ(r.out, "[1] [dumb]\n1\n") << (term ? term : "TERM unset");
  }
  if (old) ::setenv("TERM", saved.c_str(), 1); else ::unsetenv("TERM");
}

TEST(Pty, ProgramLookup) {
  const std::string fx = fixtures();
  // Against the working folder, never the launcher's own (the test runs elsewhere).
  const std::string hello = joinPath(fx, "bin/hello.sh");
  struct Case {
    const char* dir;
    const char* name;
  } cases[] = {{"", "./bin/hello.sh"}, {"", "bin/hello.sh"}, {"bin", "../bin/hello.sh"}};
  for (const auto& c : cases) {
    std::string dir = c.dir[0] ? joinPath(fx, c.dir) : fx;
    auto r = run(dir, c.name, {});
    EXPECT_EQ(r.code, 0u) << c.name;
    EXPECT_EQ(r.out, "hello from " + hello + " in " + dir + "\n") << c.name;
  }

  // Empty entries are skipped and a non-executable file earlier on PATH does not shadow one.
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", (":" + joinPath(fx, "path-a") + "::" + joinPath(fx, "path-b") + ":" + saved).c_str(), 1);
  auto r = run("/", "vesk-probe", {});
  auto missing = term::Start(fx, "hello.sh", {});  // a bare name never means the working folder
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(r.out, "path-b\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "exec: \"hello.sh\": executable file not found in $PATH");
}

TEST(Pty, StartErrorsLeaveNothingRunning) {
  const std::string fx = fixtures();
  struct Case {
    const char* dir;
    const char* name;
    const char* error;
  } cases[] = {
      {"", "vesk-no-such-program", "exec: \"vesk-no-such-program\": executable file not found in $PATH"},
      {"", "./not-executable.sh", "exec: \"./not-executable.sh\": Permission denied"},
      {"", "./bin", "exec: \"./bin\": Permission denied"},
      {"", "./bad-interpreter.sh", "exec: \"./bad-interpreter.sh\": No such file or directory"},
      {"", "./missing.sh", "exec: \"./missing.sh\": No such file or directory"},
      {"no-such-folder", "/bin/true", "chdir {}/no-such-folder: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string dir = c.dir[0] ? joinPath(fx, c.dir) : fx;
    auto p = term::Start(dir, c.name, {});
    ASSERT_FALSE(p) << c.name;
    std::string want = c.error;
    if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, fx);
    EXPECT_EQ(p.error().text(), want);
  }
  EXPECT_EQ(children(), std::set<int>{});
}

TEST(Pty, KillBeforeAnyOutputEndsTheStreamWithCode1) {
  auto p = term::Start("", "sh", {"-c", "sleep 30; echo late"});
  ASSERT_TRUE(p) << p.error().text();
  (*p)->Kill();
  EXPECT_EQ(readAll(**p), "");
  EXPECT_EQ((*p)->Wait(), 1u);
}

// Kill reaches every descendant of the setup, also those that left its group or session and
// those whose parent is gone.
TEST_F(PtyTree, KillTakesTheWholeTree) {
  const std::string job = "sh -c 'echo $$ > job; exec sleep 30'";
  struct Case {
    const char* name;
    std::string script;
  } cases[] = {
      {"job in the setup's group", job + " & wait"},
      {"setsid", "setsid " + job + " & wait"},
      {"setsid, its parent gone", "setsid -f " + job + "; sleep 30"},
      {"nohup in a group of its own", "set -m; nohup " + job + " >/dev/null 2>&1 & wait"},
  };
  for (const auto& c : cases) {
    std::string pidFile = joinPath(dir, "job");
    ::unlink(pidFile.c_str());
    auto p = term::Start(dir, "sh", {"-c", c.script});
    ASSERT_TRUE(p) << p.error().text();
    int pid = std::atoi(waitForFile(pidFile).c_str());
    ASSERT_GT(pid, 0) << c.name;
    (*p)->Kill();
    readAll(**p);
    EXPECT_EQ((*p)->Wait(), 1u) << c.name;
    bool gone = goneSoon(pid);
    EXPECT_TRUE(gone) << c.name;
    if (!gone) strays.push_back(pid);
  }
}

TEST(Pty, KillIsSafeTwiceConcurrentlyAndAfterTheEnd) {
  auto p = term::Start("", "sh", {"-c", "echo up; sleep 30"});
  ASSERT_TRUE(p) << p.error().text();
  char buf[64];
  ASSERT_TRUE((*p)->Read(buf));  // it runs
  std::vector<std::thread> killers;
  for (int i = 0; i < 4; ++i) killers.emplace_back([q = *p] { q->Kill(); q->Kill(); });
  readAll(**p);
  for (auto& t : killers) t.join();
  EXPECT_EQ((*p)->Wait(), 1u);
  (*p)->Kill();
  EXPECT_EQ((*p)->Wait(), 1u);

  // After a normal end Kill changes nothing, not even the code.
  auto q = term::Start("", "sh", {"-c", "exit 4"});
  ASSERT_TRUE(q);
  readAll(**q);
  (*q)->Kill();
  EXPECT_EQ((*q)->Wait(), 4u);
  (*q)->Kill();
}

// Nobody types into the setup's terminal, so what reads it meets the end of input at once; it
// is still standard input, output and the controlling terminal.
TEST(Pty, ReadingTheTerminalMeetsTheEndOfInput) {
  struct Case { const char* script; uint32_t code; } cases[] = {
      {"read line || exit 7; exit 0", 7},
      {"n=$(cat | wc -c); exit $((n + 9))", 9},
      {"read line </dev/tty || exit 6; exit 0", 6},
      {"python3 -c 'input()' 2>/dev/null; exit $(($? + 10))", 11},  // EOFError
      {"[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && exit 5", 5},
  };
  for (auto& c : cases) {
    auto p = term::Start("", "sh", {"-c", c.script});
    ASSERT_TRUE(p) << p.error().text();
    // Were it waiting for input, it would wait for ever: stopped after a while, it gives 1.
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 300 && !ended; ++i) std::this_thread::sleep_for(100ms);
      if (!ended) (*p)->Kill();
    });
    readAll(**p);
    ended = true;
    watchdog.join();
    EXPECT_EQ((*p)->Wait(), c.code) << c.script;
  }
}

// A program that waits for a line sets the terminal so; then what is written reaches it.
TEST(Pty, WriteReachesAProgramThatWaitsForALine) {
  auto p = term::Start("", "sh", {"-c", "stty icanon min 1; echo ready; read line; echo \"got [$line]\""});
  ASSERT_TRUE(p) << p.error().text();
  std::string out;
  char buf[256];
  while (out.find("ready") == std::string::npos) {
    auto n = (*p)->Read(buf);
    ASSERT_TRUE(n && *n > 0);
    out.append(buf, *n);
  }
  std::string in = "hello\n";
  auto w = (*p)->Write(in);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(*w, in.size());
  EXPECT_THAT(readAll(**p), HasSubstr("got [hello]"));
  EXPECT_EQ((*p)->Wait(), 0u);
  EXPECT_FALSE((*p)->Write(in));
  EXPECT_FALSE((*p)->Read(buf));
}

// What a background job started by the setup becomes when the setup ends normally.
TEST_F(PtyTree, BackgroundJobsAtTheEnd) {
  // Each job writes its pid once it is set up; the setup ends as soon as it sees the file.
  const std::string job = "sh -c 'echo $$ > job; exec sleep 30'";
  const std::string end = " until [ -s job ]; do sleep 0.01; done; echo started";
  struct Case {
    const char* name;
    std::string script;
    bool survives;
  } cases[] = {
      // Left the session: not the setup's any more.
      {"setsid", "setsid " + job + " &" + end, true},
      // Holds the terminal and shares the setup's group: the hang-up ends it.
      {"plain job", job + " &" + end, false},
      // Holds the terminal, in a group of its own and deaf to the hang-up: the stream must end
      // all the same.
      {"deaf job", "set -m; (trap '' HUP; " + job + ") &" + end, true},
  };
  for (const auto& c : cases) {
    std::string pidFile = joinPath(dir, "job");
    ::unlink(pidFile.c_str());
    auto p = term::Start(dir, "sh", {"-c", c.script});
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(readAll(**p), "started\n") << c.name;
    EXPECT_EQ((*p)->Wait(), 0u) << c.name;
    int job = std::atoi(waitForFile(pidFile).c_str());
    ASSERT_GT(job, 0) << c.name;
    if (c.survives) {
      strays.push_back(job);
      EXPECT_NE(procState(job), 0) << c.name;
    } else {
      EXPECT_TRUE(goneSoon(job)) << c.name;
    }
  }
}

// The launcher dying mid-setup (here vesk-pty, killed outright, alone or with its whole process
// group) takes the setup's tree along: a setup deaf to the terminal's hang-up, and descendants
// that left its group or session.
TEST_F(PtyTree, TheTreeDiesWithTheLauncher) {
  const char* tools = std::getenv("VESK_TOOLS");
  ASSERT_NE(tools, nullptr);
  // Each job writes its pid into the file it is named after; "job" hears the hang-up again.
  const std::string script =
      "trap '' HUP; echo $$ > setup; (trap - HUP; exec sh -c 'echo $$ > job; exec sleep 60') &"
      " setsid sh -c 'echo $$ > detached; exec sleep 60' &"
      " set -m; nohup sh -c 'echo $$ > deaf; exec sleep 60' >/dev/null 2>&1 & wait";
  for (bool group : {false, true}) {
    const char* what = group ? "the launcher's group killed" : "the launcher killed";
    for (const char* name : {"setup", "job", "detached", "deaf"}) ::unlink(joinPath(dir, name).c_str());
    // setsid makes the launcher lead a group of its own, which the test may kill whole.
    term::Command launcher("setsid", {joinPath(tools, "vesk-pty"), "--dir", dir, "--", "sh", "-c", script});
    auto child = launcher.Spawn();
    ASSERT_TRUE(child) << child.error().text();
    std::vector<std::pair<std::string, int>> tree;
    for (const char* name : {"setup", "job", "detached", "deaf"}) {
      tree.emplace_back(name, std::atoi(waitForFile(joinPath(dir, name)).c_str()));
      EXPECT_GT(tree.back().second, 0) << what << ": " << name;
    }
    int r = ::kill(group ? -child->Pid() : child->Pid(), SIGKILL);
    if (r != 0) ::kill(child->Pid(), SIGKILL);
    ASSERT_EQ(r, 0) << what;
    EXPECT_EQ(child->Wait(), uint32_t(128 + SIGKILL)) << what;
    for (const auto& [name, pid] : tree) {
      if (pid <= 0) continue;
      bool gone = goneSoon(pid);
      EXPECT_TRUE(gone) << what << ": " << name;
      if (!gone) strays.push_back(pid);
    }
  }
}

TEST(Pty, DroppingAProcThatRunsStopsIt) {
  int pid;
  {
    auto p = term::Start("", "sleep", {"30"});
    ASSERT_TRUE(p) << p.error().text();
    pid = (*p)->Pid();
  }
  EXPECT_EQ(procState(pid), 0);
  EXPECT_EQ(children(), std::set<int>{});
}

TEST(Pty, NoLeakedDescriptorsOrZombiesOverAHundredRuns) {
  // Warm up whatever the first run opens for good (the loader, locale files).
  sh("true");
  auto before = openFds();
  for (int i = 0; i < 100; ++i) {
    auto p = term::Start("", "sh", {"-c", i % 2 ? "echo $0" : "exit 1"});
    ASSERT_TRUE(p) << p.error().text();
    readAll(**p);
    (*p)->Wait();
    if (i % 10 == 0) {
      EXPECT_FALSE(term::Start("", "./vesk-no-such-program", {}));  // fails in the child's exec
    }
  }
  EXPECT_EQ(openFds(), before);
  EXPECT_EQ(children(), std::set<int>{});

  // Descriptors of one running process do not reach the next one's child.
  auto holder = term::Start("", "sleep", {"30"});
  ASSERT_TRUE(holder);
  auto r = sh("ls -l /proc/self/fd/");
  (*holder)->Kill();
  readAll(**holder);
  (*holder)->Wait();
  EXPECT_THAT(r.out, Not(HasSubstr("ptmx")));
  EXPECT_THAT(r.out, Not(HasSubstr("eventfd")));
  EXPECT_THAT(r.out, Not(HasSubstr("socket")));  // the other program's supervisor's
}

TEST(Command, CollectsOutputAndExitCode) {
  term::Command c("sh", {"-c", "echo \"$PICK_TITLE|$VESK_LAUNCHER|$(pwd)\"; cat; echo err >&2; exit 5"});
  c.dir = "/usr";
  c.env = {"PICK_TITLE=Where to build it", "VESK_LAUNCHER=2"};
  ::setenv("VESK_LAUNCHER", "1", 1);
  auto r = c.Output();
  ASSERT_TRUE(r) << r.error().text();
  // cat ends at once: standard input is the null device; standard error goes nowhere.
  EXPECT_EQ(r->out, "Where to build it|2|/usr\n");
  EXPECT_EQ(r->code, 5u);
  EXPECT_EQ(children(), std::set<int>{});
}

TEST(Command, Errors) {
  auto missing = term::Command("vesk-no-such-program", {}).Output();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "exec: \"vesk-no-such-program\": executable file not found in $PATH");
  term::Command bad("./not-executable.sh", {});
  bad.dir = fixtures();
  auto r = bad.Run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "exec: \"./not-executable.sh\": Permission denied");
  EXPECT_EQ(children(), std::set<int>{});
}

}  // namespace
