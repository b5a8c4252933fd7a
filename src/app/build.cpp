// The build on the App record: starting one (checks, saved state, job, reset progress, build
// log, task), what the task reports, its end with the screen decision, and cancel.
#include "app/app.h"
#include "base/log.h"
#include "base/text.h"
#include "build_config.h"
#include "locate/locate.h"
#include "term/term.h"

namespace {

// The build task's report, written into the record under its lock.
class appReport final : public buildReport {
 public:
  explicit appReport(App& a) : a_(a) {}
  void out(std::string_view text) override { a_.out(text); }
  void setReason(std::string reason) override { a_.setReason(std::move(reason)); }
  bool setupStarted(std::shared_ptr<term::Proc> p) override {
    std::lock_guard lock(a_.mu);
    a_.proc = std::move(p);
    return !a_.cancelled;
  }

 private:
  App& a_;
};

}  // namespace

std::vector<std::string> App::setupCommand() const { return ::setupCommand(m, st); }

void App::build() {
  if (!isGame(m, st.Game)) return;
  {
    std::lock_guard lock(mu);
    if (running) {
      msg = "The last build is still stopping. Try again in a moment.";
      return;
    }
  }
  save();

  job j;
  j.ctx = std::make_shared<cancelToken>();
  j.root = st.Root;
  j.dir = repoDir();
  j.argv = setupCommand();
  j.srcs.push_back({m.Repo, commit, m.name()});
  j.srcs.insert(j.srcs.end(), m.Sources.begin(), m.Sources.end());

  {
    std::lock_guard lock(mu);
    scr = scWork;
    msg.clear();
    details = false;
    prog = progress{};
    prog.stepText = "Getting the vesk's source";
    reason.clear();
    start = std::chrono::steady_clock::now();
    running = true;
    cancelled = false;
    stop = [ctx = j.ctx] { ctx->cancel(); };
  }

  auto log = std::make_shared<buildLog>(openBuildLog(
      st.Root, m.name(),
      fmt::format("vesk installer: {} at {}, {}/{}\ngame: {}\nbuilding in: {}\n", m.Repo, commit, osName,
                  archName, st.Game, j.dir)));
  logPath = log->path;

  spawn([this, j = std::move(j), log] {
    appReport report(*this);
    finish(runBuild(j, log->fd ? &log->fd : nullptr, report), log.get(), j.dir);
  });
}

void App::pressBuild(const std::string& button) {
  if (presses.take("build " + button)) build();
}

void App::out(std::string_view text) {
  std::lock_guard lock(mu);
  prog.add(text);
}

void App::setReason(std::string text) {
  std::lock_guard lock(mu);
  reason = std::move(text);
}

void App::finish(int64_t code, buildLog* log, const std::string& dir) {
  std::lock_guard lock(mu);
  proc.reset();
  running = false;
  if (stop) stop();
  if (cancelled) {
    reason = "stopped by the player";
    code = -2;
  }
  later.push_back([this, code, dir] {
    // A cancelled build decides nothing; the others are judged by the folder they built, even
    // if the build root has changed since.
    if (code == -2) {
      findLaunchers();
    } else {
      launchers = launchScripts(dir, m.Play);
    }
    if (code == 0 && !launchers.empty()) {
      st.Built = commit;
      save();
      scr = scDone;
    } else if (code != -2) {
      scr = scFail;
    }
  });

  if (reason.empty()) reason = prog.stoppedReason();
  if (reason.empty() && code != 0) reason = fmt::format("The setup ended with exit code {}.", code);
  if (!reason.empty()) reason = upperFirst(reason);

  if (log && log->fd) {
    auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    (void)writeAll(log->fd.get(), fmt::format("\n== exit code {} after {}\n", code, durationText(took.count())));
    note("setup exit {}: {} (its output: {})", code, reason, log->path);
    log->fd.reset();
  } else {
    note("setup exit {}: {}", code, reason);
  }
}

void App::cancel() {
  std::shared_ptr<term::Proc> p;
  std::function<void()> s;
  {
    std::lock_guard lock(mu);
    p = proc;
    s = stop;
    cancelled = true;
    scr = scStart;
    msg = "Stopped. Build again to carry on: finished steps are kept.";
  }
  if (s) s();
  // Ending a process tree can take a moment; the UI thread never waits for it.
  if (p) spawn([p] { p->Kill(); });
}
