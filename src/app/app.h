// The one application record: the current game's manifest and state, the screen shown, the
// state of a running build, the clickable areas of the last frame, and the hand-over queue.
// What background tasks share with the UI thread sits in Shared, reached only through the
// Locked view that holds the record's one lock; everything else belongs to the UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/press.h"
#include "app/screen.h"
#include "app/scroll.h"
#include "base/error.h"
#include "draw/draw.h"
#include "draw/face.h"
#include "window/window.h"
#include "base/manifest.h"
#include "base/memo.h"
#include "base/state.h"
#include "locate/locate.h"
#include "pipeline/pipeline.h"

namespace term {
class Proc;
}

inline constexpr int64_t LW = 900, LH = 580;

// The fields that background tasks share with the UI thread.
struct Shared {
  Progress prog;  // lines, step, steps, stepText
  std::chrono::steady_clock::time_point start;
  std::shared_ptr<term::Proc> proc;
  std::function<void()> stop;
  bool running = false;
  bool cancelled = false;
  std::string endedBy;  // why a cancelled build stopped, when not by the player ("the window was closed")
  std::string reason;
  std::string newTag;
  std::string newURL;
  std::vector<std::function<void()>> later;
};

// The shared fields while the record's lock is held: the lock lives as long as the view, and
// there is no other way to name them. Never held while waiting for a process, a download or a
// dialog.
class Locked {
 public:
  Shared* operator->() const { return s_; }
  Shared& operator*() const { return *s_; }

 private:
  friend struct App;
  Locked(std::mutex& mu, Shared& s) : lock_(mu), s_(&s) {}
  std::unique_lock<std::mutex> lock_;
  Shared* s_;
};

// The picker's fields (all-games mode).
struct PickerState {
  std::vector<bool> isBuilt;  // per catalog entry: its saved state records a build
  std::string plat;           // the platform tab; empty for all
  double scroll = 0;          // the list's scroll offset in window units
  std::string filter;         // typed: only games whose title holds it are shown
  int64_t picking = 0;        // counts picks; a fetch tagged with another number is stale
  std::vector<std::string> tabs;  // "" (all games), then the catalog's platforms, most games first
  // Makes tabs current for the catalog; the entries the tab and the filter let through, worked
  // out again only when either changes.
  const std::vector<size_t>& refresh(const std::vector<entry>& games);
  Memo<std::vector<size_t>, std::string, std::string> shown;  // of plat and filter
};

// The folder chooser drawn in the window (app/folder.cpp): used where no outside dialog answers.
struct ChooserState {
  std::string title;   // what is being chosen, as the outside dialog's title
  std::string dir;     // the folder shown
  std::string within;  // the place it was reached from: links out of it are not listed
  std::string typed;   // a path typed in
  bool atTop = false;  // dir has no parent
  bool hidden = false;  // folders whose names start with a dot are listed
  std::vector<std::string> names;  // the folders in dir: as read so far, then sorted
  bool reading = false;
  std::string error;  // why dir could not be read
  double scroll = 0;  // the list's first row shown
  std::vector<Place> places;
  std::function<void(const std::string&)> then;  // the answer's way, as the outside dialog's
  screen from = scStart;                         // where Back and the answer go
  std::shared_ptr<std::atomic<bool>> stop;       // tells the reading task its folder is gone
};

// The screen-shot mode's fields.
struct ShotState {
  std::string shots;  // where the pictures go; empty when the mode is off
  int64_t shotN = 0;  // pictures saved so far
  int64_t sceneN = 0;  // the next scene of the series, counting those passed over
  std::vector<std::string> shotErrors;  // "screen-N.png: why" for each picture not written
};

struct App {
  // ---- UI thread ----
  manifest m;
  state st;
  std::string stPath;
  Rgba accent = defaultAccent;
  screen scr = scStart;
  std::span<const ScreenRow> screens;  // one row per screen, from the screens room
  std::string found;
  std::string msg;
  bool details = false;
  Canvas kit;            // the drawing kit: k, faces, srcs, nextHits, hover, clip
  int64_t frame = 0;
  std::vector<hit> hits;  // the clickable areas of the last drawn frame
  bool drawn = false;     // a frame was drawn since the last Update
  int64_t readerPressed = -1;  // the Update in which a screen reader's press last ran
  screen focusScreen = scStart;  // the screen the keyboard focus belongs to
  std::string logPath;  // the current build's log; empty when it was not created
  std::vector<std::string> launchers;
  bool quitting = false;
  std::optional<std::vector<entry>> games;  // the catalog; absent in single-game mode
  PickerState picker;
  OutputView output;  // the work and fail screens' output panel, as scrolled
  // The texts screens make from the record, for every frame (base/memo.h): the done screen's
  // play labels of the launch scripts; the start screen's list of the game's files and this
  // system's note, of the manifest's file rules and notes.
  Memo<std::vector<std::string>, std::vector<std::string>> playLabels;
  Memo<std::pair<std::string, std::string>, std::vector<std::string>, std::map<std::string, std::string>> startTexts;
  ShotState shotMode;
  ChooserState chooser;
  std::string title;   // the window title the shell shows
  std::string commit;  // the revision built: the build-time one, or a picked game's release
  PressGate presses;   // Play, Add shortcuts, Open and Build: once per press
  bool focused = true;         // the window had the keyboard focus at the last Update
  bool wantAttention = false;  // a build ended while it had not: the shell flashes the window
  // The header's update notice as fitted, of the tag it was made from: fitting a long tag is work
  // that is done once, not every frame.
  Memo<std::string, std::string> notice;

  // ---- guarded by the lock ----
  // Takes the record's one lock; the view gives the shared fields until it goes.
  Locked lock() { return Locked(mu_, shared_); }

  // Runs fn on the UI thread at the start of the next Update, waking a frame loop at rest. Any
  // thread.
  void ui(std::function<void()> fn);
  // A screen reader's press or focus of clickable area `hit` of the frame last drawn: the same
  // path as a click and as Tab, and like a click one press a frame: a reader can ask for two
  // before the window draws again, and the first may have left the screen the second was of.
  // UI thread.
  void pressHit(int64_t hit);
  void focusHit(int64_t hit);
  // Moves the hand-over queue out under mu and runs it in order without the lock. UI thread.
  // Whether anything ran.
  bool runLater();

  // One tick of the frame loop (app/frame.cpp): the queue, screen shots, the wheel, the click.
  // False when the run ends: the window was closed or the screen shots are done, and a running
  // setup has been stopped.
  bool Update(const shell::Input& in);
  // Moves the shown screen's scrolled view, as its row says (the wheel, the keys and a pad's
  // stick all come here). Whether the screen had something there to move.
  bool scroll(const Scroll& s);
  // Puts the current build's log on the clipboard (its last copyCap bytes, from a line's start)
  // and says so in the message line, or why not.
  void copyLog();
  // Ticks or unticks an optional component (the choose screen's cards).
  void toggle(const std::string& id);
  // The screen-shot mode: sets the next sample scene, and saves the drawn frame as a PNG.
  void shotScene();
  void saveShot();

  // Applies a manifest: accent, saved state, game folder, launch scripts, first screen.
  void load(const manifest& mf);
  // The build folder: the build root joined with the manifest's name. Joined again only when
  // either changed, as every frame of the start and done screens asks.
  const std::string& repoDir() const;
  // Whether the game folder holds the game: looked at again when the folder or the manifest's
  // file rules change, else once `lookAgain` has passed, as the start screen asks every frame.
  bool gameFound();
  static constexpr std::chrono::milliseconds lookAgain{1000};
  // "45.2 GB free": the space free on the disk that holds the build root (or the nearest folder
  // above it that exists), looked at again like gameFound; empty when it cannot be told. In the
  // screen-shot mode `freeSample` (shots::samples), so that pictures match from machine to machine.
  const std::string& freeText();
  std::optional<uint64_t> freeSample;
  // How long the frame loop may sleep waiting for input before the next tick: nothing while the
  // screen moves by itself (its row says so) or screen shots are taken, else `lookAgain`, so
  // that a game installed meanwhile still shows. Other threads' hand-overs wake it (ui()).
  std::chrono::milliseconds rest() const;
  // Writes st to stPath whole. A record that would not read back the same is not written; that
  // and any other failure goes to the log only.
  void save() const;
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
  void cancel();
  // The program is ending (`why`: "the window was closed", "the display was lost"): a running
  // build is stopped, and its end (the build log's closing line, the program log's) is waited
  // for, up to a few seconds. Any thread; never with the lock held.
  void endRun(const std::string& why);
  // The work screen's Cancel button: cancel, unless the build began less than PressGate's quiet
  // time ago. The second click of a double click on a build button lands where Cancel now is.
  void pressCancel();

  // Folder choice (app/actions.cpp): the game's folder or the build root, each through a folder
  // dialog on a background task.
  void chooseGame();
  void chooseRoot();
  // The folder chooser in the window: shown with this title, starting in `start` (else home);
  // its answer goes to `then` on the UI thread. Show a folder (reading it on a task), the
  // parent, the typed path, hidden folders or not; choose the folder shown, or go back.
  void chooseInWindow(const std::string& pickTitle, const std::string& start,
                      std::function<void(const std::string&)> then);
  void showFolder(const std::string& dir, const std::string& within);
  void folderUp();
  void folderTyped();
  void folderHidden();
  void folderChoose();
  void folderBack();

  // After the build (app/actions.cpp): start a launch script, write desktop shortcuts, open a
  // folder, file or web address. Each ignores further presses of its button while one is being
  // carried out and for half a second after (PressGate).
  void play(const std::string& path);
  void desktop();
  // Adds every launch script to Steam's list of non-Steam games for each of its users, unless
  // Steam runs (steamRuns then says so on the button until the next press).
  void steam();
  bool steamRuns = false;
  void openTarget(const std::string& target);

 private:
  // The row of the screen shown; none when the table has no row for it.
  const ScreenRow* row() const;
  // Tab and Shift+Tab move the focus through the last frame's controls, Enter or Space press
  // the focused one (Enter alone where Space types), Escape goes where the screen's row says.
  // Whether an action ran: the rest of the tick's keys and pad presses are then dropped, as the
  // controls they were meant for may be gone.
  bool keys(const shell::Input& in);
  bool key(const shell::Keystroke& k);
  // A control's action, clicked or pressed from the keyboard or pad. One that takes the person
  // to another screen and is not a gated press (Back) tells the press gate they moved on.
  void press(std::function<void()> action);
  // The gamepad's presses as keys, and its shoulders through the screen's tabs.
  void pad(const shell::Input& in);
  // On a screen that takes typed text: Space types, Backspace and Escape edit the filter.
  // Whether the key was the filter's.
  bool textKey(shell::Key key);
  // On a screen that scrolls: the arrows, Page Up/Down, Home and End, through scroll. Whether
  // the key scrolled.
  bool scrollKey(shell::Key key);

  // Replaces launchers with the launch scripts under the build folder, sorted.
  void findLaunchers();

  // The build task's report (app/build.cpp), and what it calls on the build task's thread.
  class Report;
  std::vector<std::string> setupCommand() const;
  void out(std::string_view text);
  void setReason(std::string reason);
  // dir is the build folder of the ending build, where its launch scripts are looked for.
  void finish(int64_t code, BuildLog* log, const std::string& dir);
  // A build ended (done or not) while the window lacked the focus: the window asks for attention
  // and the desktop is told in a notification. UI thread.
  void announceEnd(bool done);

  // A folder dialog on a background task, opening in `start` where the dialog takes that; `then`
  // runs on the UI thread with the chosen folder, never when the user cancels. When no dialog
  // can be shown, and always under gamescope, the chooser drawn in the window asks instead (the
  // message line says why the dialog could not). `open` is the button's own flag: while its
  // dialog is up, a press of the button does nothing. UI thread.
  void pickFolder(bool& open, const std::string& pickTitle, const std::string& start,
                  std::function<void(const std::string&)> then);

  std::mutex mu_;
  Shared shared_;

  bool choosingGame_ = false, choosingRoot_ = false;  // a folder dialog of that button is up

  mutable Memo<std::string, std::string, std::string> repoDir_;  // of the build root and the repository
  // Of the game folder and the manifest's file rules.
  Memo<bool, std::string, std::vector<std::string>> game_{lookAgain};
  // Of the build root and the screen-shot mode's sample.
  Memo<std::string, std::string, std::optional<uint64_t>> free_{lookAgain};
};

// The most of a build log that Ctrl+C copies, from its end.
inline constexpr size_t copyCap = 1 << 20;
// A log's text for the clipboard: when longer than cap, its last cap bytes from the first line
// that begins there; bytes that begin no UTF-8 character (and NUL) as U+FFFD.
std::string clipboardLog(std::string text, size_t cap);

// Creates the record: faces, environment, the screens' rows, and the compiled-in catalog or
// manifest.
Result<std::unique_ptr<App>> newApp(bool allGames, std::span<const ScreenRow> screens);
