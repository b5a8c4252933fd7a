// The build on the App record: starting one (checks, saved state, job, reset progress, build
// log, task), what the task reports, its end with the screen decision, and cancel.
#include <thread>

#include "app/app.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "build_config.h"
#include "locate/locate.h"
#include "platform/awake.h"
#include "platform/notify.h"
#include "term/term.h"

// The build task's report, written into the record under its lock.
class App::Report final : public BuildReport {
 public:
  explicit Report(App& a) : a_(a) {}
  void out(std::string_view text) override { a_.out(text); }
  void setReason(std::string reason) override { a_.setReason(std::move(reason)); }
  void phase(std::string text, double lead) override {
    auto shared = a_.lock();
    shared->prog.stepText = std::move(text);
    shared->prog.lead = lead;
  }
  bool setupStarted(std::shared_ptr<term::Proc> p) override {
    auto shared = a_.lock();
    shared->proc = std::move(p);
    return !shared->cancelled;
  }

 private:
  App& a_;
};

std::vector<std::string> App::setupCommand() const { return ::setupCommand(m, st); }

namespace {

// What a manifest (a published one may be anybody's) asks to write outside the build root: its
// repository's name or a source's folder, as it is written there; empty when nothing.
std::string leavesRoot(const manifest& m, const std::string& root) {
  if (!isWithin(joinPath(root, m.name()), root))
    return fmt::format("the repository {:?}", m.Repo);
  for (const source& s : m.Sources)
    if (!isWithin(joinPath(root, s.Dir), root)) return fmt::format("the source folder {:?}", s.Dir);
  return {};
}

}  // namespace

void App::build() {
  if (!isGame(m, st.Game)) return;
  if (lock()->running) {
    msg = "The last build is still stopping. Try again in a moment.";
    return;
  }
  // Before anything is made or fetched: an unpack there could overwrite the player's own files.
  if (std::string bad = leavesRoot(m, st.Root); !bad.empty()) {
    msg = "The game's manifest names " + bad + ", which is outside the build folder. Nothing was built.";
    note("build refused: {} leaves {}", bad, st.Root);
    return;
  }
  // One build per build folder: its lock goes with the build task. A lock that cannot be taken
  // refuses the build, as two setups in one folder would spoil each other's work. A build
  // without a setup command touches nothing and needs no lock.
  std::vector<std::string> argv = setupCommand();
  std::optional<FileLock> folderLock;
  if (!argv.empty()) {
    auto made = mkdirAll(repoDir());
    auto taken = made ? tryLockFolder(repoDir(), buildLockName) : fail(made.error());
    if (!taken) {
      note("build folder lock: {}", taken.error().text());
      msg = "The build folder cannot be locked for this build: " + taken.error().text();
      return;
    } else if (!*taken) {
      msg = "Another vesk launcher is building in this folder.";
      return;
    } else {
      folderLock.emplace(std::move(**taken));
    }
  }
  save();

  job j;
  j.ctx = std::make_shared<CancelToken>();
  j.root = st.Root;
  j.dir = repoDir();
  j.argv = std::move(argv);
  j.srcs.push_back({m.Repo, commit, m.name()});
  j.srcs.insert(j.srcs.end(), m.Sources.begin(), m.Sources.end());

  {
    auto shared = lock();
    scr = scWork;
    msg.clear();
    details = false;
    shared->prog = Progress{};
    shared->prog.stepText = "Getting the vesk's source";
    shared->reason.clear();
    shared->start = std::chrono::steady_clock::now();
    shared->running = true;
    shared->cancelled = false;
    shared->endedBy.clear();
    shared->stop = [ctx = j.ctx] { ctx->cancel(); };
  }

  auto log = std::make_shared<BuildLog>(openBuildLog(
      st.Root, m.name(),
      fmt::format("vesk installer: {} at {}, {}/{}\ngame: {}\nbuilding in: {}\n", m.Repo, commit, osName,
                  archName, st.Game, j.dir)));
  logPath = log->path;

  auto held = std::make_shared<std::optional<FileLock>>(std::move(folderLock));
  startTask([this, j = std::move(j), log, held, why = "Building " + m.Title] {
    Report report(*this);
    int64_t code = 0;
    {
      // The computer stays up while the build runs, and may sleep again before the end is shown.
      KeepAwake awake(why);
      code = runBuild(j, log->fd ? &log->fd : nullptr, report);
    }
    // Let go before the build counts as ended, so that "Try again" never finds it still held.
    held->reset();
    finish(code, log.get(), j.dir);
  });
}

void App::pressBuild(const std::string& button) {
  if (presses.take("build " + button)) build();
}

void App::pressCancel() {
  if (std::chrono::steady_clock::now() - lock()->start < PressGate::quiet) return;
  cancel();
}

void App::out(std::string_view text) { lock()->prog.add(text); }

void App::setReason(std::string text) { lock()->reason = std::move(text); }

void App::finish(int64_t code, BuildLog* log, const std::string& dir) {
  auto shared = lock();
  Shared& s = *shared;
  s.proc.reset();
  s.running = false;
  if (s.stop) s.stop();
  if (s.cancelled) {
    s.reason = s.endedBy.empty() ? "stopped by the player" : "stopped: " + s.endedBy;
    code = buildCancelled;
  }
  // The lock is held: the queue is appended to directly.
  s.later.push_back([this, code, dir] {
    // A cancelled build decides nothing; the others are judged by the folder they built, even
    // if the build root has changed since.
    if (code == buildCancelled) {
      findLaunchers();
    } else {
      launchers = launchScripts(dir, m.Play);
    }
    if (code == 0 && !launchers.empty()) {
      st.Built = commit;
      save();
      scr = scDone;
    } else if (code != buildCancelled) {
      scr = scFail;
    }
    if (code != buildCancelled && !focused) announceEnd(scr == scDone);
  });

  if (s.reason.empty()) s.reason = s.prog.stoppedReason();
  if (s.reason.empty() && code != 0) s.reason = fmt::format("The setup ended with exit code {}.", code);
  if (!s.reason.empty()) s.reason = upperFirst(s.reason);

  if (log && log->fd) {
    auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - s.start);
    (void)writeAll(log->fd.get(), fmt::format("\n== exit code {} after {}{}\n", code, durationText(took.count()),
                                              s.endedBy.empty() ? "" : " (" + s.endedBy + ")"));
    note("setup exit {}: {} (its output: {})", code, s.reason, log->path);
    log->fd.reset();
  } else {
    note("setup exit {}: {}", code, s.reason);
  }
  shell::wake();  // the hand-over above, seen at once by a frame loop at rest
}

void App::announceEnd(bool done) {
  wantAttention = true;
  std::string summary = done ? m.Title + " is ready to play" : "The build of " + m.Title + " stopped";
  // The desktop may take its time to answer, or not be there at all: neither is the player's
  // concern, and the UI thread does not wait for it.
  startTask([summary = std::move(summary)] {
    if (auto r = desktopNotify("vesk installer", summary, ""); !r) note("no notification: {}", r.error().text());
  });
}

void App::endRun(const std::string& why) {
  std::shared_ptr<term::Proc> p;
  std::function<void()> s;
  {
    auto shared = lock();
    p = shared->proc;
    if (shared->running) {
      s = shared->stop;
      if (!shared->cancelled) shared->endedBy = why;
      shared->cancelled = true;
    }
  }
  if (s) s();
  if (p) p->Kill();
  // finish() writes both closing lines under the lock and clears `running` in the same hold, so
  // a build seen not running has written them. A download ends at its next read once stopped.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until;) {
    if (!lock()->running) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  note("the build did not end in time: its logs have no closing lines");
}

void App::cancel() {
  std::shared_ptr<term::Proc> p;
  std::function<void()> s;
  {
    auto shared = lock();
    p = shared->proc;
    s = shared->stop;
    shared->cancelled = true;
    scr = scStart;
    msg = "Stopped. Build again to carry on: finished steps are kept.";
  }
  if (s) s();
  // Ending a process tree can take a moment; the UI thread never waits for it.
  if (p) startTask([p] { p->Kill(); });
}
