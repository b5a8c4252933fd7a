// Program entry: flags, the start line, the App record, an optional build at once, then the window.
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/flags.h"
#include "base/fs.h"
#include "base/log.h"
#include "pipeline/fetch.h"
#include "platform/alert.h"
#include "build_config.h"

// Without a window, a build started by the "build" flag is followed to its end here: the
// hand-over queue runs on this thread, as a frame loop would run it.
static void followBuild(App& a) {
  for (;;) {
    bool running;
    {
      std::lock_guard lock(a.mu);
      running = a.running;
    }
    // The queue is read after the flag: the build's last hand-over is queued before it clears.
    if (!a.runLater() && !running) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
}

static int run(int argc, char** argv) {
  std::string program = argc > 0 ? argv[0] : "vesk";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool allOn = std::string(allDefault) == "true";
  flagResult f = parseFlags(args, allOn);
  if (f.outcome == flagResult::help) {
    (void)writeAll(STDERR_FILENO, usage(program, allOn));
    return 0;
  }
  if (f.outcome == flagResult::bad) {
    (void)writeAll(STDERR_FILENO, f.error + "\n" + usage(program, allOn));
    return 2;
  }

  httpInit();  // before any thread exists
  note("start {} {} ({})", program, version, buildCommit);
  auto app = newApp(f.values.all);
  if (!app) fatal(app.error());
  App& a = **app;
  a.shots = f.values.shots;
  if (f.values.build) {
    a.build();
    followBuild(a);
  }
  return 0;
}

int main(int argc, char** argv) {
  installCrashGuard();
  setErrorBox(alert);
  int status = 0;
  guard([&] { status = run(argc, argv); });
  return status;
}
