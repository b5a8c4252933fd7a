// The process host on Linux: program lookup, the fork/exec of a child with its error channel, the
// pseudo-terminal process (`Start`, `Proc`) with its waiter thread, and `Command`.
//
// Sections: lookup and environment · spawning · Proc · Command and Child
#include "term/term.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <thread>

#include "base/fs.h"
#include "base/path.h"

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
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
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
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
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

enum Stage : int { stSetup, stChdir, stExec };
struct ChildFailure {
  int stage;
  int err;
};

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
    if (::getppid() != parent) ::_exit(127);  // the launcher died before the line above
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

// Forks and execs; returns once exec has succeeded, or with exec's (or chdir's) error after the
// failed child was reaped.
Result<pid_t> spawn(const SpawnSpec& s) {
  std::vector<char*> argv, envp;
  for (const auto& a : s.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : s.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return fail(sysError("pipe", errno));
  Fd rd(p[0]), wr(p[1]);

  // No handler of ours may run in the child before it has reset them.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) childMain(s, argv.data(), envp.data(), wr.get(), parent);
  int forkErr = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return fail(sysError("fork", forkErr));
  wr.reset();

  ChildFailure f{};
  ssize_t n;
  do n = ::read(rd.get(), &f, sizeof f);
  while (n < 0 && errno == EINTR);
  if (n == 0) return pid;  // exec closed the channel
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (n != sizeof f) return fail(errorf("exec: \"{}\": the child failed before exec", s.name));
  switch (f.stage) {
    case stChdir: return fail(sysError("chdir " + s.dir, f.err));
    case stExec: return fail(sysError(fmt::format("exec: \"{}\"", s.name), f.err));
    default: return fail(sysError(fmt::format("start \"{}\"", s.name), f.err));
  }
}

uint32_t codeOf(int status) {
  if (WIFEXITED(status)) return uint32_t(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + uint32_t(WTERMSIG(status));
  return 1;
}

void reap(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// ---- Proc ---------------------------------------------------------------------------------------

struct Proc::State {
  Fd master;  // non-blocking; read and written through poll
  Fd ended;   // eventfd, readable once the process has ended
  pid_t pid = -1;

  std::mutex mu;  // guards exited and killed; Kill signals while holding it
  bool exited = false;
  bool killed = false;
  uint32_t code = 0;  // written by the waiter, read by Wait after the join

  std::thread waiter;
  std::mutex waitMu;  // one Wait at a time
  bool waited = false;

  std::shared_mutex fdMu;  // Read and Write share it; Wait closes the fds under it
  bool closed = false;

  // Start's hand-shake with the waiter.
  std::mutex startMu;
  std::condition_variable startCv;
  bool started = false;
  std::optional<Error> startErr;

  // The reader's own view of the stream.
  bool slaveGone = false;  // the master reported the hang-up; wait for the waiter instead
  bool draining = false;
  bool eof = false;
  Clock::time_point drainStart;

  void wait(SpawnSpec spec, Fd slave);
};

// The waiter forks the child itself: the death signal the child asks for fires when the forking
// thread ends, and this thread lives exactly as long as the child.
void Proc::State::wait(SpawnSpec spec, Fd slave) {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, nullptr);  // signals belong to the launcher's own threads

  auto r = spawn(spec);
  slave.reset();  // the child has its own; ours would hide the hang-up from the master
  {
    std::lock_guard lk(startMu);
    if (r) pid = *r;
    else startErr = r.error();
    started = true;
  }
  startCv.notify_one();
  if (!r) return;

  // Look first, reap after: until `exited` is set the zombie keeps the pid (and the process
  // group) from being reused, so Kill can never signal a stranger.
  siginfo_t si{};
  while (::waitid(P_PID, pid, &si, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lk(mu);
    exited = true;
    if (si.si_code == CLD_EXITED) code = uint32_t(si.si_status);
    else if (killed && si.si_status == SIGKILL) code = 1;
    else code = 128u + uint32_t(si.si_status);
  }
  reap(pid, nullptr);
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
  if (st_->exited || st_->pid <= 0) return;
  st_->killed = true;
  if (::killpg(st_->pid, SIGKILL) != 0) ::kill(st_->pid, SIGKILL);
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
  if (::tcsetattr(slave.get(), TCSANOW, &tio) != 0) return fail(sysError("tcsetattr", errno));
  if (::fcntl(master.get(), F_SETFL, O_NONBLOCK) != 0) return fail(sysError("fcntl", errno));
  Fd ended(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!ended) return fail(sysError("eventfd", errno));

  SpawnSpec spec;
  spec.name = name;
  spec.path = *path;
  spec.argv.push_back(name);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.env = environment({});
  spec.dir = dir;
  spec.stdio[0] = spec.stdio[1] = spec.stdio[2] = slave.get();
  spec.session = true;
  spec.dieWithParent = true;

  auto st = std::make_unique<Proc::State>();
  st->master = std::move(master);
  st->ended = std::move(ended);
  Proc::State* s = st.get();
  s->waiter = std::thread(
      [s](SpawnSpec spec, Fd slave) { s->wait(std::move(spec), std::move(slave)); }, std::move(spec),
      std::move(slave));
  {
    std::unique_lock lk(s->startMu);
    s->startCv.wait(lk, [s] { return s->started; });
  }
  if (s->startErr) {
    s->waiter.join();
    return fail(*s->startErr);
  }
  return std::make_shared<Proc>(std::move(st));
}

// ---- Command and Child ------------------------------------------------------------------------

Child::Child(Child&& o) noexcept
    : handle_(std::exchange(o.handle_, -1)), pid_(o.pid_), code_(o.code_) {}

Child::~Child() {
  if (handle_ != -1) (void)Wait();
}

Result<uint32_t> Child::Wait() {
  if (handle_ != -1) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_t(handle_), &status, 0)) < 0 && errno == EINTR) {
    }
    handle_ = -1;
    if (r < 0) return fail(sysError(fmt::format("wait {}", pid_), errno));
    code_ = codeOf(status);
  }
  return code_;
}

namespace {

Result<Child> spawnCommand(const Command& c, int out) {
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
  spec.stdio[0] = spec.stdio[2] = null.get();
  spec.stdio[1] = out >= 0 ? out : null.get();
  auto pid = spawn(spec);
  if (!pid) return fail(pid.error());
  return Child(intptr_t(*pid), *pid);
}

}  // namespace

Result<Captured> Command::Output() const {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return fail(sysError("pipe", errno));
  Fd rd(p[0]), wr(p[1]);
  auto child = spawnCommand(*this, wr.get());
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

Result<uint32_t> Command::Run() const {
  auto child = spawnCommand(*this, -1);
  if (!child) return fail(child.error());
  return child->Wait();
}

Result<Child> Command::Spawn() const { return spawnCommand(*this, -1); }

}  // namespace term
