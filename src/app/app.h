// The one application record: the current game's manifest and state, the screen shown, the
// state of a running build, the clickable areas of the last frame, and the hand-over queue.
// Fields under "guarded by mu" may be touched by any thread holding mu; all others belong to
// the UI thread.
#pragma once

#include <chrono>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/press.h"
#include "app/screen.h"
#include "base/error.h"
#include "draw/draw.h"
#include "draw/face.h"
#include "window/window.h"
#include "base/manifest.h"
#include "base/state.h"
#include "pipeline/pipeline.h"

namespace term {
class Proc;
}

inline constexpr int64_t LW = 900, LH = 580;

struct App {
  // ---- UI thread ----
  manifest m;
  state st;
  std::string stPath;
  rgba accent = defaultAccent;
  screen scr = scStart;
  std::span<const ScreenRow> screens;  // one row per screen, from the screens room
  std::string found;
  std::string msg;
  bool details = false;
  canvas kit;            // the drawing kit: k, faces, srcs, nextHits, hover, clip
  int64_t frame = 0;
  std::vector<hit> hits;  // the clickable areas of the last drawn frame
  bool drawn = false;     // a frame was drawn since the last Update
  screen focusScreen = scStart;  // the screen the keyboard focus belongs to
  std::string logPath;  // the current build's log; empty when it was not created
  std::vector<std::string> launchers;
  std::string shots;
  int64_t shotN = 0;
  bool quitting = false;
  std::vector<std::string> shotErrors;  // "screen-N.png: why" for each picture not written
  std::optional<std::vector<entry>> games;  // the catalog; absent in single-game mode
  std::vector<bool> isBuilt;
  std::string plat;
  double scroll = 0;
  std::string filter;  // typed on the picker: only games whose title holds it are shown
  int64_t picking = 0;
  std::string title;   // the window title the shell shows
  std::string commit;  // the revision built: the build-time one, or a picked game's release
  pressGate presses;   // Play, Add shortcuts, Open and Build: once per press

  // ---- guarded by mu ----
  std::mutex mu;
  progress prog;  // lines, step, steps, stepText
  std::chrono::steady_clock::time_point start;
  std::shared_ptr<term::Proc> proc;
  std::function<void()> stop;
  bool running = false;
  bool cancelled = false;
  std::string reason;
  std::string newTag;
  std::string newURL;
  std::vector<std::function<void()>> later;

  // Runs fn on the UI thread at the start of the next Update. Any thread.
  void ui(std::function<void()> fn);
  // Moves the hand-over queue out under mu and runs it in order without the lock. UI thread.
  // Whether anything ran.
  bool runLater();

  // One tick of the frame loop (app/frame.cpp): the queue, screen shots, the wheel, the click.
  // False when the run ends: the window was closed or the screen shots are done, and a running
  // setup has been stopped.
  bool Update(const shell::Input& in);
  // The row of the screen shown; none when the table has no row for it.
  const ScreenRow* row() const;
  // Tab and Shift+Tab move the focus through the last frame's controls, Enter or Space press
  // the focused one (Enter alone where Space types), Escape goes where the screen's row says.
  void keys(const shell::Input& in);
  // On a screen that takes typed text: Space types, Backspace and Escape edit the filter.
  // Whether the key was the filter's.
  bool textKey(shell::Key key);
  // On a screen that scrolls: the arrows, Page Up/Down, Home and End. Whether the key scrolled.
  bool scrollKey(shell::Key key);
  // Ticks or unticks an optional component (the choose screen's cards).
  void toggle(const std::string& id);
  // The screen-shot mode: sets the next sample scene, and saves the drawn frame as a PNG.
  void shotScene();
  void saveShot();

  // Applies a manifest: accent, saved state, game folder, launch scripts, first screen.
  void load(const manifest& mf);
  // The build folder: the build root joined with the manifest's name.
  std::string repoDir() const;
  // Writes st to stPath whole. A record that would not read back the same is not written; that
  // and any other failure goes to the log only.
  void save() const;
  // Replaces launchers with the launch scripts under the build folder, sorted.
  void findLaunchers();
  // The all-games launcher (app/pick.cpp): enter the picker; fetch a game's manifest from its
  // newest release in the background and load it, unless a later pick came first.
  void toPicker();
  void pick(const entry& e);
  // The update check: once, in the background, when this is a released single-game program
  // and no screen shots are taken; a newer release shows in the header.
  void checkForUpdate();

  // The build (app/build.cpp): start one, the build task's output and end, cancel.
  void build();
  // A build button's action: build, unless this is one more press of the same button (named by
  // `button`) whose build has just started.
  void pressBuild(const std::string& button);
  std::vector<std::string> setupCommand() const;
  void out(std::string_view text);
  void setReason(std::string reason);
  // dir is the build folder of the ending build, where its launch scripts are looked for.
  void finish(int64_t code, buildLog* log, const std::string& dir);
  void cancel();

  // Folder choice (app/actions.cpp): a folder dialog on a background task; `then` runs on the
  // UI thread with the chosen folder, never when the user cancels. When no dialog program can
  // run, the message line says what to install instead.
  void pickFolder(const std::string& pickTitle, std::function<void(const std::string&)> then);
  void chooseGame();
  void chooseRoot();

  // After the build (app/actions.cpp): start a launch script, write desktop shortcuts, open a
  // folder, file or web address. Each ignores further presses of its button while one is being
  // carried out and for half a second after (pressGate).
  void play(const std::string& path);
  void desktop();
  void openTarget(const std::string& target);
};

// Creates the record: faces, environment, the screens' rows, and the compiled-in catalog or
// manifest.
Result<std::unique_ptr<App>> newApp(bool allGames, std::span<const ScreenRow> screens);
