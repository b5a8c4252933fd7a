// The one application record: the current game's manifest and state, the screen shown, the
// state of a running build, the clickable areas of the last frame, and the hand-over queue.
// Fields under "guarded by mu" may be touched by any thread holding mu; all others belong to
// the UI thread.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/manifest.h"
#include "app/state.h"
#include "base/error.h"
#include "base/fs.h"
#include "draw/face.h"

namespace term {
class Proc;
}
struct job;

enum screen : int64_t { scStart = 0, scWork = 1, scDone = 2, scFail = 3, scChoose = 4, scPick = 5 };

inline constexpr int64_t LW = 900, LH = 580;

struct irect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(int64_t x, int64_t y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  bool operator==(const irect&) const = default;
};

struct hit {
  irect r;
  std::function<void()> fn;
};

struct App {
  // ---- UI thread ----
  manifest m;
  state st;
  std::string stPath;
  rgba accent = defaultAccent;
  screen scr = scStart;
  std::string found;
  std::string msg;
  bool details = false;
  double k = 1;
  std::array<std::shared_ptr<const faceSource>, 3> srcs;  // regular, bold, mono
  int64_t frame = 0;
  std::vector<hit> hits, nextHits;
  bool hover = false;
  irect clip;
  std::string logPath;  // the current build's log; empty when it was not created
  std::vector<std::string> launchers;
  std::string shots;
  int64_t shotN = 0;
  bool quitting = false;
  std::optional<std::vector<entry>> games;  // the catalog; absent in single-game mode
  std::vector<bool> isBuilt;
  std::string plat;
  double scroll = 0;
  int64_t picking = 0;
  std::string title;   // the window title the shell shows
  std::string commit;  // the revision built: the build-time one, or a picked game's release

  // ---- guarded by mu ----
  std::mutex mu;
  std::deque<std::string> lines{""};
  int64_t step = 0;
  int64_t steps = 0;
  std::string stepText;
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

  // Applies a manifest: accent, saved state, game folder, launch scripts, first screen.
  void load(const manifest& mf);
  // The build folder: the build root joined with the manifest's name.
  std::string repoDir() const;
  // Writes st to stPath; failures are ignored.
  void save() const;
  // Replaces launchers with the launch scripts under the build folder, sorted.
  void findLaunchers();
  // Enters the game picker of the all-games launcher.
  void toPicker();

  // The build (build/): start one, the setup command, the build task's body and end, cancel.
  void build();
  std::vector<std::string> setupCommand() const;
  int64_t runBuild(Fd* log, const job& j);
  void out(std::string_view text, Fd* log);
  void setReason(std::string reason);
  void finish(int64_t code, Fd* log);
  void cancel();

  // Folder choice (locate/choose*.cpp): a folder dialog on a background task; `then` runs on the
  // UI thread with the chosen folder, never when the user cancels or anything fails.
  void pickFolder(const std::string& pickTitle, std::function<void(const std::string&)> then);
  void chooseGame();
  void chooseRoot();

  // After the build (after/): start a launch script, write desktop shortcuts.
  void play(const std::string& path);
  void desktop();
};

// Hands a file, folder or web address to the desktop's opener; the result is never reported.
void open(const std::string& target);

// Creates the record: faces, environment, and the compiled-in catalog or manifest.
Result<std::unique_ptr<App>> newApp(bool allGames);

// Whether the saved state of a repository records a successful build.
bool built(const std::string& repo);
