// The process host on Linux: program lookup, the fork/exec of a child with its error channel, the
// pseudo-terminal process (`Start`, `Proc`) below a supervisor that holds its whole tree, with a
// waiter thread, and the Linux half of `Command` (term/command.h).
//
// Sections: lookup and environment · spawning · the supervisor · Proc · Command and Child
#include "term/term.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <thread>

#include "base/fs.h"
#include "base/path.h"
#include "term/command.h"

extern char** environ;

namespace term {

namespace {

using Clock = std::chrono::steady_clock;

// After the started process is gone, output that is still on its way keeps the stream open; a
// stream quiet this long has ended. A background job that holds the terminal and keeps writing
// cannot keep it open longer than drainCap.
constexpr auto drainQuiet = std::chrono::milliseconds(100);
constexpr auto drainCap = std::chrono::seconds(2);

// ---- lookup and environment --------------------------------------------------------------------

bool isExecutableFile(const std::string& p) {
  if (auto st = statPath(p); !st || st->kind != PathStat::file) return false;
  return ::faccessat(AT_FDCWD, p.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string absolute(const std::string& p) {
  if (isAbs(p)) return cleanPath(p);
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return cleanPath(p);
  return joinPath(buf, p);
}

// The full path of the program `name` would run. A path (any name with a separator) is not
// checked here: whatever keeps it from running comes back from exec itself.
Result<std::string> lookPath(const std::string& dir, const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (isAbs(name)) return name;
    // Relative to the working folder, not to the launcher's, and made absolute before the child
    // changes folder.
    return absolute(joinPath(dir, name));
  }
  const std::string path = getEnv("PATH").value_or("");
  std::string_view rest = path;
  while (!name.empty()) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    if (!entry.empty()) {
      std::string cand = joinPath(entry, name);
      if (isExecutableFile(cand)) return absolute(cand);
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return fail(errorf("exec: \"{}\": executable file not found in $PATH", name));
}

// The launcher's environment as it is now, with `extra` entries replacing those of the same key.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& x : extra) {
    std::string_view key = std::string_view(x).substr(0, x.find('='));
    std::erase_if(env, [&](const std::string& e) {
      return e.size() > key.size() && e.compare(0, key.size(), key) == 0 && e[key.size()] == '=';
    });
    env.push_back(x);
  }
  return env;
}

// ---- spawning ---------------------------------------------------------------------------------

struct SpawnSpec {
  std::string name;               // as the caller gave it, for errors
  std::string path;               // absolute
  std::vector<std::string> argv;  // argv[0] is the name as given
  std::vector<std::string> env;
  std::string dir;                // empty: stay where the launcher is
  int stdio[3] = {-1, -1, -1};
  bool session = false;        // own session, stdio[0] as the controlling terminal
  bool dieWithParent = false;  // killed when the forking thread ends
};

// argv and envp as exec takes them, made before any fork: nothing is allocated after one.
struct ExecArgs {
  std::vector<char*> argv, envp;
  explicit ExecArgs(const SpawnSpec& s) {
    for (const auto& a : s.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : s.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
};

enum Stage : int { stSetup, stFork, stChdir, stExec, stLost };
struct ChildFailure {
  int stage;
  int err;
};

// Whole reads and writes on the pipes and sockets between the processes; false at the end of
// the stream or on an error.
bool readFull(int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

bool sendFull(int sock, const void* buf, size_t n) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = ::send(sock, p, n, MSG_NOSIGNAL);  // a closed peer is an error, never SIGPIPE
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

[[noreturn]] void childFail(int fd, Stage stage) {
  ChildFailure f{stage, errno};
  ssize_t n;
  do n = ::write(fd, &f, sizeof f);
  while (n < 0 && errno == EINTR);
  ::_exit(127);
}

// Between fork and exec only async-signal-safe calls: everything is prepared by the parent.
[[noreturn]] void childMain(const SpawnSpec& s, char* const argv[], char* const envp[], int report,
                            pid_t parent) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  if (s.dieWithParent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFail(report, stSetup);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
  }
  if (s.session) {
    if (::setsid() < 0) childFail(report, stSetup);
    if (::ioctl(s.stdio[0], TIOCSCTTY, 0) != 0) childFail(report, stSetup);
  }
  // Move the sources out of 0..2 first so that one dup2 cannot clobber the next one's source.
  int src[3];
  for (int i = 0; i < 3; ++i) {
    src[i] = ::fcntl(s.stdio[i], F_DUPFD_CLOEXEC, 3);
    if (src[i] < 0) childFail(report, stSetup);
  }
  for (int i = 0; i < 3; ++i)
    if (::dup2(src[i], i) < 0) childFail(report, stSetup);
  if (!s.dir.empty() && ::chdir(s.dir.c_str()) != 0) childFail(report, stChdir);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execve(s.path.c_str(), argv, envp);
  childFail(report, stExec);
}

void reap(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Forks and execs: the child's pid once exec has succeeded, or -1 with *failure set after the
// failed child was reaped. Async-signal-safe, for the supervisor runs it after its own fork.
pid_t forkExec(const SpawnSpec& s, const ExecArgs& a, ChildFailure* failure) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    *failure = {stSetup, errno};
    return -1;
  }
  // No handler of ours may run in the child before it has reset them.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) childMain(s, a.argv.data(), a.envp.data(), p[1], parent);
  int forkErr = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(p[1]);
  if (pid < 0) {
    ::close(p[0]);
    *failure = {stFork, forkErr};
    return -1;
  }
  ChildFailure f{};
  ssize_t n;
  do n = ::read(p[0], &f, sizeof f);
  while (n < 0 && errno == EINTR);
  ::close(p[0]);
  if (n == 0) return pid;  // exec closed the channel
  reap(pid, nullptr);
  *failure = n == sizeof f ? f : ChildFailure{stLost, 0};
  return -1;
}

Error startError(const SpawnSpec& s, ChildFailure f) {
  switch (f.stage) {
    case stFork: return sysError("fork", f.err);
    case stChdir: return sysError("chdir " + s.dir, f.err);
    case stExec: return sysError(fmt::format("exec: \"{}\"", s.name), f.err);
    case stLost: return errorf("exec: \"{}\": the child failed before exec", s.name);
    default: return sysError(fmt::format("start \"{}\"", s.name), f.err);
  }
}

Result<pid_t> spawnChild(const SpawnSpec& s) {
  ExecArgs a(s);
  ChildFailure f{};
  pid_t pid = forkExec(s, a, &f);
  if (pid < 0) return fail(startError(s, f));
  return pid;
}

// The exit code of a wait status: the exit status; 1 for SIGKILL when it was asked for; 128 +
// signal for other signal deaths.
uint32_t codeOf(int status, bool killed = false) {
  if (WIFEXITED(status)) return uint32_t(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    if (killed && WTERMSIG(status) == SIGKILL) return 1;
    return 128u + uint32_t(WTERMSIG(status));
  }
  return 1;
}

// ---- the supervisor ---------------------------------------------------------------------------
//
// A program in a pseudo terminal runs below a supervisor: a forked copy of the launcher that
// never execs and is a child subreaper, so that every descendant of the program, also one that
// left its session or lost its parent, stays below it. It stops them all when the launcher asks
// (a byte on their socket) or when the launcher's end of the socket closes (the launcher died),
// and tells the launcher the program's pid and, at the end, its wait status. What the program
// started and left running when it ended by itself is let be, as on Windows.
//
// It is a fork of a threaded process: async-signal-safe calls only, no allocation.

enum : int { supStarted, supFailed, supEnded };
struct SupMessage {
  int kind;
  int a;  // started: the program's pid; failed: the stage; ended: the wait status
  int b;  // failed: the error number
};
constexpr char supKill = 'k';

// The parent pid of /proc/<pid>, -1 when it cannot be read.
pid_t parentOf(const char* pid) {
  char path[64] = "/proc/";
  size_t n = 6;
  for (const char* c = pid; *c && n < sizeof path - 8; ++c) path[n++] = *c;
  for (const char* c = "/stat"; *c; ++c) path[n++] = *c;
  path[n] = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[256];
  ssize_t got = ::read(fd, buf, sizeof buf);
  ::close(fd);
  // "pid (comm) state ppid ...": the name may hold any byte, so look after its last ')'.
  ssize_t i = got - 1;
  while (i >= 0 && buf[i] != ')') --i;
  if (i < 0 || i + 4 >= got) return -1;
  i += 4;
  pid_t ppid = 0;
  for (; i < got && buf[i] >= '0' && buf[i] <= '9'; ++i) ppid = ppid * 10 + (buf[i] - '0');
  return ppid;
}

// SIGKILLs every child /proc shows this process; gives how many it found.
int killChildren() {
  const pid_t self = ::getpid();
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  int found = 0;
  alignas(struct dirent64) char buf[4096];
  ssize_t n;
  while ((n = ::getdents64(dir, buf, sizeof buf)) > 0) {
    for (ssize_t off = 0; off < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + off);
      off += d->d_reclen;
      if (d->d_name[0] < '1' || d->d_name[0] > '9' || parentOf(d->d_name) != self) continue;
      pid_t pid = 0;
      for (const char* c = d->d_name; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      ::kill(pid, SIGKILL);  // our child, not yet reaped: the pid cannot be anyone else's
      ++found;
    }
  }
  ::close(dir);
  return found;
}

struct Program {
  pid_t pid;
  bool ended = false;
  int status = 0;
};

// Reaps every child that has ended; false once none is left.
bool reapEnded(Program& p) {
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(-1, &st, WNOHANG);
    if (r > 0) {
      if (r == p.pid) {
        p.ended = true;
        p.status = st;
      }
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    return !(r < 0 && errno == ECHILD);
  }
}

// Kills and reaps everything below the supervisor. A killed process's children come up to the
// supervisor, so each round takes the next generation, until no child is left.
void killTree(Program& p) {
  // The group at once; until the program is reaped its group id cannot be anyone else's.
  if (!p.ended) ::killpg(p.pid, SIGKILL);
  for (int idle = 0; reapEnded(p);) {
    if (killChildren() > 0) {
      idle = 0;
      int st = 0;
      if (::waitpid(-1, &st, 0) == p.pid) {
        p.ended = true;
        p.status = st;
      }
      continue;
    }
    // A child that /proc did not show (adopted while it was read): look again shortly. Should
    // /proc never show it (a foreign /proc), give up rather than hang.
    if (++idle > 2000) break;
    struct timespec ms {0, 1000000};
    ::nanosleep(&ms, nullptr);
  }
  if (!p.ended) {
    reap(p.pid, &p.status);
    p.ended = true;
  }
}

// Closes every descriptor but 0..2 and keep[] (ascending): the launcher's other descriptors,
// another supervisor's socket among them, must not stay open for as long as a setup runs.
void closeOthers(const int* keep, size_t n) {
  unsigned from = 3;
  auto closeRange = [](unsigned lo, unsigned hi) {
    if (lo > hi) return;
    if (::close_range(lo, hi, 0) == 0) return;
    struct rlimit rl {};  // kernels before 5.9: one by one, up to the limit
    ::getrlimit(RLIMIT_NOFILE, &rl);
    const rlim_t end = std::min<rlim_t>(rl.rlim_cur, 1u << 20);
    for (unsigned fd = lo; fd <= hi && fd < end; ++fd) ::close(int(fd));
  };
  for (size_t i = 0; i < n; ++i) {
    if (keep[i] < int(from)) continue;
    closeRange(from, unsigned(keep[i]) - 1);
    from = unsigned(keep[i]) + 1;
  }
  closeRange(from, ~0u);
}

[[noreturn]] void supervise(const SpawnSpec& s, const ExecArgs& a, int sock) {
  // Signals stay blocked (as fork left them); SIGCHLD is read from a signalfd.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  const int slave = s.stdio[0];
  int keep[2] = {std::min(sock, slave), std::max(sock, slave)};
  closeOthers(keep, 2);

  auto failed = [sock](int stage, int err) {
    SupMessage m{supFailed, stage, err};
    sendFull(sock, &m, sizeof m);
    ::_exit(127);
  };
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) failed(stSetup, errno);
  // It follows the launcher alone, its word or its end: out of the launcher's group, a signal
  // for the group (an interrupt from its terminal, a kill of the whole group) cannot take the
  // supervisor along before it has stopped the tree. The launcher ending does.
  ::setpgid(0, 0);
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  int sigs = ::signalfd(-1, &chld, SFD_CLOEXEC);
  if (sigs < 0) failed(stSetup, errno);

  ChildFailure f{};
  Program p{forkExec(s, a, &f)};
  ::close(slave);  // the program has the terminal; ours would hide its hang-up from the launcher
  if (p.pid < 0) failed(f.stage, f.err);
  SupMessage m{supStarted, p.pid, 0};
  sendFull(sock, &m, sizeof m);

  for (;;) {
    pollfd fds[2] = {{sigs, POLLIN, 0}, {sock, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) {
      struct signalfd_siginfo si {};
      if (!readFull(sigs, &si, sizeof si)) continue;
      reapEnded(p);
      if (p.ended) break;
      continue;
    }
    if (fds[1].revents) {
      char c = 0;
      ssize_t n = ::recv(sock, &c, 1, 0);
      if (n < 0 && errno == EINTR) continue;
      killTree(p);  // asked to (supKill), or the launcher is gone (the end of the stream)
      break;
    }
  }
  m = SupMessage{supEnded, p.status, 0};
  sendFull(sock, &m, sizeof m);
  ::_exit(0);
}

}  // namespace

// ---- Proc ---------------------------------------------------------------------------------------

struct Proc::State {
  Fd master;  // non-blocking; read and written through poll
  Fd ended;   // eventfd, readable once the process has ended
  Fd sup;     // our end of the supervisor's socket
  pid_t pid = -1;     // the program
  pid_t supPid = -1;  // its supervisor, our child

  std::mutex mu;  // guards exited and killed; Kill asks the supervisor while holding it
  bool exited = false;
  bool killed = false;
  uint32_t code = 0;  // written by the waiter, read by Wait after the join

  std::thread waiter;
  std::mutex waitMu;  // one Wait at a time
  bool waited = false;

  std::shared_mutex fdMu;  // Read and Write share it; Wait closes the fds under it
  bool closed = false;

  // The reader's own view of the stream.
  bool slaveGone = false;  // the master reported the hang-up; wait for the waiter instead
  bool draining = false;
  bool eof = false;
  Clock::time_point drainStart;

  void wait();
};

// Waits for the supervisor's word that the program has ended, then reaps the supervisor.
void Proc::State::wait() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, nullptr);  // signals belong to the launcher's own threads

  SupMessage m{};
  bool told = readFull(sup.get(), &m, sizeof m) && m.kind == supEnded;
  int supStatus = 0;
  reap(supPid, &supStatus);
  {
    std::lock_guard lk(mu);
    exited = true;
    // Without its word the supervisor died, and took the program along (its parent-death signal).
    code = codeOf(told ? m.a : supStatus, killed);
  }
  uint64_t one = 1;
  while (::write(ended.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

Proc::Proc(std::unique_ptr<State> st) : st_(std::move(st)) {}

Proc::~Proc() {
  if (!st_) return;
  Kill();
  Wait();
}

int Proc::Pid() const { return st_->pid; }

void Proc::Kill() {
  std::lock_guard lk(st_->mu);
  if (st_->exited) return;
  st_->killed = true;
  sendFull(st_->sup.get(), &supKill, 1);
}

Result<size_t> Proc::Read(std::span<char> buf) {
  State& s = *st_;
  std::shared_lock lk(s.fdMu);
  if (s.closed) return fail(Error("read: the process was already waited for"));
  if (s.eof || buf.empty()) return 0;
  for (;;) {
    if (!s.draining) {
      pollfd fds[2] = {{s.ended.get(), POLLIN, 0}, {s.master.get(), POLLIN, 0}};
      int r = ::poll(fds, s.slaveGone ? 1 : 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return fail(sysError("poll", errno));
      }
      if (!s.slaveGone && fds[1].revents) {
        ssize_t n = ::read(s.master.get(), buf.data(), buf.size());
        if (n > 0) return size_t(n);
        // EIO: nothing holds the terminal any more. Its output is all in, but the process may
        // still be ending; the stream ends with it.
        if (n == 0 || errno == EIO) s.slaveGone = true;
        else if (errno != EAGAIN && errno != EINTR) return fail(sysError("read", errno));
        continue;
      }
      if (fds[0].revents) {
        s.draining = true;
        s.drainStart = Clock::now();
      }
      continue;
    }
    auto left = drainCap - (Clock::now() - s.drainStart);
    if (left <= Clock::duration::zero()) break;
    auto wait = std::min<Clock::duration>(drainQuiet, left);
    pollfd p{s.master.get(), POLLIN, 0};
    int r = ::poll(&p, 1, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(sysError("poll", errno));
    }
    if (r == 0) break;  // quiet: whatever still holds the terminal is not the process we ran
    ssize_t n = ::read(s.master.get(), buf.data(), buf.size());
    if (n > 0) return size_t(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    break;  // EIO: the last holder of the terminal is gone too
  }
  s.eof = true;
  return 0;
}

Result<size_t> Proc::Write(std::span<const char> buf) {
  State& s = *st_;
  std::shared_lock lk(s.fdMu);
  if (s.closed) return fail(Error("write: the process was already waited for"));
  size_t done = 0;
  while (done < buf.size()) {
    {
      std::lock_guard ml(s.mu);
      if (s.exited) break;
    }
    ssize_t n = ::write(s.master.get(), buf.data() + done, buf.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fail(sysError("write", errno));
    // The terminal's input is full: wait for room, or for the end.
    pollfd fds[2] = {{s.ended.get(), POLLIN, 0}, {s.master.get(), POLLOUT, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return fail(sysError("poll", errno));
  }
  if (done < buf.size()) return fail(Error("write: the process has ended"));
  return done;
}

uint32_t Proc::Wait() {
  State& s = *st_;
  std::lock_guard lk(s.waitMu);
  if (!s.waited) {
    if (s.waiter.joinable()) s.waiter.join();
    // Closing the master hangs up the terminal for anything of the tree still holding it.
    std::unique_lock fl(s.fdMu);
    s.master.reset();
    s.ended.reset();
    s.sup.reset();
    s.closed = true;
    s.waited = true;
  }
  return s.code;
}

Result<std::shared_ptr<Proc>> Start(const std::string& dir, const std::string& name,
                                    const std::vector<std::string>& args) {
  auto path = lookPath(dir, name);
  if (!path) return fail(path.error());

  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return fail(sysError("posix_openpt", errno));
  if (::grantpt(master.get()) != 0) return fail(sysError("grantpt", errno));
  if (::unlockpt(master.get()) != 0) return fail(sysError("unlockpt", errno));
  struct winsize ws {};
  ws.ws_col = consoleCols;
  ws.ws_row = consoleRows;
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return fail(sysError("set terminal size", errno));
  Fd slave(::ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) {
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0) return fail(sysError("ptsname", errno));
    slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return fail(sysError(fmt::format("open {}", name), errno));
  }
  // The program's bytes arrive as written: with onlcr a CR LF it prints would come as CR CR LF,
  // and the cleaner would read that as a line wiped by a lone CR.
  struct termios tio {};
  if (::tcgetattr(slave.get(), &tio) != 0) return fail(sysError("tcgetattr", errno));
  tio.c_oflag &= ~tcflag_t(ONLCR);
  // Nobody types here: a read of the terminal returns at once with nothing, the end of input,
  // instead of waiting for ever for a line (non-canonical input, MIN 0, TIME 0). The terminal is
  // still standard input, so `stty size` and `[ -t 0 ]` see it. A program that sets its own
  // modes (a line editor, a password prompt) may still wait; Cancel stops it.
  tio.c_lflag &= ~tcflag_t(ICANON);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(slave.get(), TCSANOW, &tio) != 0) return fail(sysError("tcsetattr", errno));
  if (::fcntl(master.get(), F_SETFL, O_NONBLOCK) != 0) return fail(sysError("fcntl", errno));
  Fd ended(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!ended) return fail(sysError("eventfd", errno));

  SpawnSpec spec;
  spec.name = name;
  spec.path = *path;
  spec.argv.push_back(name);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.env = environment({std::string("TERM=") + setupTerm, std::string("NINJA_STATUS=") + setupNinjaStatus});
  spec.dir = dir;
  spec.stdio[0] = spec.stdio[1] = spec.stdio[2] = slave.get();
  spec.session = true;
  spec.dieWithParent = true;  // the supervisor's death takes the program along
  ExecArgs execArgs(spec);

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    return fail(sysError("socketpair", errno));
  Fd sup(sv[0]), theirs(sv[1]);
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t supPid = ::fork();
  if (supPid == 0) supervise(spec, execArgs, theirs.get());
  int forkErr = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (supPid < 0) return fail(sysError("fork", forkErr));
  theirs.reset();
  slave.reset();  // ours would hide the hang-up from the master

  SupMessage m{};
  if (!readFull(sup.get(), &m, sizeof m)) m.kind = -1;
  if (m.kind != supStarted) {
    reap(supPid, nullptr);
    return fail(startError(spec, m.kind == supFailed ? ChildFailure{m.a, m.b} : ChildFailure{stLost, 0}));
  }

  auto st = std::make_unique<Proc::State>();
  st->master = std::move(master);
  st->ended = std::move(ended);
  st->sup = std::move(sup);
  st->pid = m.a;
  st->supPid = supPid;
  Proc::State* s = st.get();
  s->waiter = std::thread([s] { s->wait(); });
  return std::make_shared<Proc>(std::move(st));
}

// ---- Command and Child ------------------------------------------------------------------------

Result<uint32_t> sys::waitChild(intptr_t handle, int pid) {
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_t(handle), &status, 0)) < 0 && errno == EINTR) {
  }
  if (r < 0) return fail(sysError(fmt::format("wait {}", pid), errno));
  return codeOf(status);
}

Result<Child> sys::spawnCommand(const Command& c, intptr_t out) {
  auto path = lookPath(c.dir, c.name);
  if (!path) return fail(path.error());
  Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null) return fail(sysError("open /dev/null", errno));
  SpawnSpec spec;
  spec.name = c.name;
  spec.path = *path;
  spec.argv.push_back(c.name);
  spec.argv.insert(spec.argv.end(), c.args.begin(), c.args.end());
  spec.env = environment(c.env);
  spec.dir = c.dir;
  spec.dieWithParent = c.dieWithParent;
  spec.stdio[0] = spec.stdio[2] = null.get();
  spec.stdio[1] = out == noOutput ? null.get() : int(out);
  auto pid = spawnChild(spec);
  if (!pid) return fail(pid.error());
  return Child(intptr_t(*pid), *pid);
}

Result<Captured> Command::Output() const {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return fail(sysError("pipe", errno));
  Fd rd(p[0]), wr(p[1]);
  auto child = sys::spawnCommand(*this, wr.get());
  if (!child) return fail(child.error());
  wr.reset();
  Captured res;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(rd.get(), buf, sizeof buf);
    if (n > 0) {
      res.out.append(buf, size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return fail(sysError(fmt::format("read output of {}", name), errno));  // Child reaps it
    }
  }
  auto code = child->Wait();
  if (!code) return fail(code.error());
  res.code = *code;
  return res;
}

}  // namespace term
