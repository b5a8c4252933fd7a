// The end of every build (the reason, the closing log lines, the screen decision handed to
// the UI thread) and the work screen's cancel.
#include "app/app.h"
#include "app/report.h"
#include "base/text.h"
#include "term/term.h"

namespace {

// Whole seconds as 0s, 45s, 1m0s, 12m5s, 1h2m3s.
std::string duration(std::chrono::steady_clock::duration d) {
  int64_t s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 0) s = 0;
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) return fmt::format("{}m{}s", s / 60, s % 60);
  return fmt::format("{}h{}m{}s", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

void App::finish(int64_t code, Fd* log) {
  std::lock_guard lock(mu);
  proc.reset();
  running = false;
  if (stop) stop();
  if (cancelled) {
    reason = "stopped by the player";
    code = -2;
  }
  later.push_back([this, code] {
    findLaunchers();
    if (code == 0 && !launchers.empty()) {
      st.Built = commit;
      save();
      scr = scDone;
    } else if (code != -2) {
      scr = scFail;
    }
  });

  if (reason.empty()) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (auto at = it->find("Setup stopped:"); at != std::string::npos) {
        reason = std::string(trimSpace(std::string_view(*it).substr(at + 14)));
        break;
      }
    }
  }
  if (reason.empty() && code != 0) reason = fmt::format("The setup ended with exit code {}.", code);
  if (!reason.empty()) reason = upperFirst(reason);

  if (log) {
    (void)writeAll(log->get(), fmt::format("\n== exit code {} after {}\n", code,
                                           duration(std::chrono::steady_clock::now() - start)));
    note("setup exit {}: {} (its output: {})", code, reason, logPath);
    log->reset();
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
