// Program entry: flags, the start line, the App record, an optional build at once, then the
// window's frame loop, the screen-shot run, or, with no display (Linux only), a build followed in
// the terminal.
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "access/access.h"
#include "app/app.h"
#include "app/embedded.h"
#include "app/flags.h"
#include "base/fs.h"
#include "base/log.h"
#include "build_config.h"
#include "pipeline/fetch.h"
#include "platform/alert.h"
#include "platform/console.h"
#include "platform/stop.h"
#include "screens/screens.h"
#include "window/window.h"

namespace {

constexpr const char* needsDisplay = "vesk needs a display; use -shots DIR to render the screens without one";

// The record lives until the process ends: background tasks (a build finishing after the window
// closed, a pick, the update check) are abandoned at exit, not waited for, and still reach it.
App* theApp = nullptr;

// Without a display a build started by the "build" flag is followed here: the hand-over queue
// runs on this thread as the frame loop would run it, and each finished output line is printed.
// Ctrl+C or SIGTERM is the Cancel button: the setup is stopped and the logs get their closing
// lines. 0 when the build is done, 3 when it failed or was stopped.
int followBuild(App& a) {
  int64_t printed = 0;
  bool stopping = false, cancelled = false;
  for (;;) {
    bool running;
    std::string out;
    {
      const auto shared = a.lock();
      running = shared->running;
      // A request after the build's end changes nothing: its outcome stands.
      stopping = stopping || (running && stopRequested());
      const Progress& p = shared->prog;
      // The deque holds the last lines only; its first entry is line number `first`.
      const int64_t first = p.finished - int64_t(p.lines.size() - 1);
      for (printed = std::max(printed, first); printed < p.finished; ++printed)
        out += p.lines[size_t(printed - first)] + "\n";
    }
    (void)writeAll(STDOUT_FILENO, out);
    if (stopping && !cancelled) {
      a.cancel();
      cancelled = true;
    }
    // The queue is read after the flag: the build's last hand-over is queued before it clears.
    if (!a.runLater() && !running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  if (stopping) {
    (void)writeAll(STDERR_FILENO, "\n" + a.msg + "\n");
    return 3;
  }
  if (a.scr == scDone) {
    std::string out = "\nReady to play:\n";
    for (const auto& l : a.launchers) out += "  " + l + "\n";
    (void)writeAll(STDOUT_FILENO, out);
    return 0;
  }
  (void)writeAll(STDERR_FILENO, "\nThe build stopped: " + a.lock()->reason + "\n");
  return 3;
}

// The frame loop: one tick (a sleep until input while the screen is at rest), the record's
// Update, a frame drawn, and only the rectangles of it that changed rasterised and shown.
int runWindow(App& a, shell::AppId* id) {
  shell::Options opt;
  opt.title = a.title;
  opt.appId = id;
  opt.width = int(LW);
  opt.height = int(LH);
  opt.headless = !a.shotMode.shots.empty() && !shell::hasDisplay();
  // Screen shots are the same on every screen, and nobody plays them with a pad.
  opt.fitScreen = opt.gamepads = a.shotMode.shots.empty();
  opt.margin = uint32_t(headerBand.r) << 16 | uint32_t(headerBand.g) << 8 | headerBand.b;
  auto win = shell::Window::open(opt);
  if (!win) fatal(win.error());
  win->setIcon(embedded::windowIcon());
  if (win->invisible() && a.shotMode.shots.empty()) fatal(Error(needsDisplay));
  // Start-up is over: from here on, closing the console the program was started from must not
  // end it (a fatal error still has its box and the log). Screen shots keep it: they end on their
  // own and name the pictures that failed on it.
  if (a.shotMode.shots.empty()) leaveParentConsole();
  std::string shownTitle = a.title;
  // A screen reader's presses and focus take the UI thread's road, and only for the tree they
  // were asked of: after a screen change the same number is another control.
  std::unique_ptr<readers::Server> reader;
  if (a.shotMode.shots.empty())
    reader = readers::Server::start("vesk", a.title, {
        .press = [&a, &reader](uint64_t serial, int64_t hit) {
          a.ui([&a, &reader, serial, hit] { if (reader->serial() == serial) a.pressHit(hit); });
        },
        .focus = [&a, &reader](uint64_t serial, int64_t hit) {
          a.ui([&a, &reader, serial, hit] { if (reader->serial() == serial) a.focusHit(hit); });
        },
        .wake = [] { shell::wake(); },
    }, win->nativeHandle());
  shell::Input in;
  std::vector<shell::Rect> changed;
  for (;;) {
    win->tick(in, a.rest());
    a.kit.k = win->scale();
    // Screen shots are the same wherever the pointer happens to be.
    if (in.over && a.shotMode.shots.empty()) {
      a.kit.setPointer(in.x, in.y);
    } else {
      a.kit.clearPointer();
    }
    if (!a.Update(in)) return 0;
    if (std::exchange(a.wantAttention, false)) win->flash();
    if (in.exposed) a.kit.forceRaster();
    a.kit.telling = reader && reader->listening();
    const bool drawnNew = Draw(a, win->pixelWidth(), win->pixelHeight());
    if (a.kit.telling) reader->frame(a.title, a.kit.told, a.kit.focus, a.kit.k);
    if (drawnNew) {
      changed.clear();
      for (const IRect& r : a.kit.damage())
        changed.push_back({int(r.x0), int(r.y0), int(r.x1 - r.x0), int(r.y1 - r.y0)});
      (void)win->present(a.kit.pixels(), a.kit.stride(), a.kit.imageW(), a.kit.imageH(), changed);
    }
    win->setCursor(a.kit.hover ? shell::Cursor::hand : shell::Cursor::arrow);
    if (a.title != shownTitle) {
      win->setTitle(a.title);
      shownTitle = a.title;
    }
  }
}

int run(const std::vector<std::string>& argv) {
  std::string program = argv.empty() ? "vesk" : argv[0];
  std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  const bool allOn = std::string(allDefault) == "true";
  FlagResult f = parseFlags(args, allOn);
  // Asked for, the usage is the answer, so it goes where `| less` and help2man read it; after a
  // bad flag it is part of the error.
  if (f.outcome == FlagResult::help) {
    (void)writeAll(STDOUT_FILENO, usage(program, allOn));
    return 0;
  }
  if (f.outcome == FlagResult::version) {
    (void)writeAll(STDOUT_FILENO, fmt::format("vesk launcher {} ({})\n", version, buildCommit));
    return 0;
  }
  if (f.outcome == FlagResult::bad) {
    (void)writeAll(STDERR_FILENO, f.error + "\n" + usage(program, allOn));
    return 2;
  }

  // Both before any thread exists.
  std::optional<shell::AppId> id;
  if (shell::hasDisplay()) id.emplace(appId);
  httpInit();
  note("start {} {} ({})", program, version, buildCommit);
  auto app = newApp(f.values.all, screenTable());
  if (!app) fatal(app.error());
  theApp = app->release();
  App& a = *theApp;
  a.shotMode.shots = f.values.shots;
  if (!a.games) a.title = a.m.Title + " — vesk installer " + version;
  const bool headless = !shell::hasDisplay() && a.shotMode.shots.empty();
  // Caught before the build starts, so that no moment of it can be cut off mid-write.
  if (headless && f.values.build) catchStopRequests();
  if (f.values.build) a.build();
  if (headless) {
    if (f.values.build) {
      if (!a.lock()->running) {
        // The message line says why when there is one; otherwise the game was not found.
        (void)writeAll(STDERR_FILENO, a.msg.empty() ? "No build started: the game was not found. " +
                                                          std::string(needsDisplay) + "\n"
                                                    : "No build started: " + a.msg + "\n");
        return 3;
      }
      return followBuild(a);
    }
    (void)writeAll(STDERR_FILENO, std::string(needsDisplay) + "\n");
    return 1;
  }
  // The X server gone mid-build: the setup is stopped and the logs say why, as for a close.
  shell::whenDisplayLost([] {
    note("the display was lost: the program ends with status 1");
    theApp->endRun("the display was lost");
    (void)writeAll(STDERR_FILENO, "vesk: the display was lost\n");
  });
  // Only a window shows the notice, so a build followed in the terminal asks nothing.
  a.checkForUpdate();
  int status = runWindow(a, id ? &*id : nullptr);
  if (!a.shotMode.shotErrors.empty()) {
    std::string text = "Some screen shots were not saved:\n";
    for (const auto& e : a.shotMode.shotErrors) text += "  " + e + "\n";
    (void)writeAll(STDERR_FILENO, text);
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  installCrashGuard();
  setErrorBox(alert);
  speakToParentConsole();
  int status = 0;
  guard([&] { status = run(programArgs(argc, argv)); });
  return status;
}
