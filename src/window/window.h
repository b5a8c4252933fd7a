// The window shell: one fixed-size SDL2 window that shows a cairo RGB24 buffer (only the parts
// of it that changed), a steady 30-tick clock that sleeps while the screen is at rest, and each
// tick a snapshot of the input. Knows nothing of the rest of the program; the app layer drives
// it (open, tick, present) and keeps all drawing to itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace shell {

// The keys the screens act on; everything else arrives only as typed text.
// The letter keys among them (c, for Ctrl+C) are the keyboard layout's letters.
enum class Key { tab, enter, space, escape, left, right, up, down, pageUp, pageDown, home, end, backspace, del, c };

struct Keystroke {
  Key key;
  bool shift = false, ctrl = false, alt = false;
  bool repeat = false;  // the key is held and the system repeats it
};

// A gamepad's presses as the screens use them: the D-pad and the left stick give directions,
// then A, B and the shoulder buttons. The names are the positions on an Xbox-style pad, which
// SDL's controller mapping gives every pad it knows.
enum class PadButton { up, down, left, right, a, b, leftShoulder, rightShoulder };

// What happened since the previous tick. Positions are device pixels of the window.
struct Input {
  int x = 0, y = 0;   // the pointer; for a press that began this tick, where it began
  bool over = false;  // the pointer is over the window (x, y keep its last place when not)
  // Ticks the left button has been held: 0 up, 1 it went down in this very tick, n held for n
  // ticks. A click shorter than a tick still shows 1 for one tick; a second click inside the
  // same tick shows as 1 again in the next.
  int64_t press = 0;
  // Notches turned this tick, fractions allowed; + away from the user (as the system reports
  // it: a reversed "natural" setting is kept).
  double wheel = 0;
  bool closeRequested = false;  // the close box, the window manager's close, SIGINT or SIGTERM
  bool quitRequested = false;   // ... of those, a request to quit that no window's close came with
  bool focused = true;          // the window has the keyboard focus (true where nobody can tell)
  std::vector<Keystroke> keys;  // in arrival order
  std::string text;             // UTF-8 typed this tick
  // The window's contents were lost or its size changed: present the next frame even when it
  // equals the last one. Always set on the first tick.
  bool exposed = false;
  // Gamepad presses this tick from any pad, in arrival order. A held direction repeats the way a
  // held key does (PadRepeat); A, B and the shoulders give one press each time they go down.
  std::vector<PadButton> pad;
  // The right stick this tick as wheel notches, + away from the user (pushed up), as `wheel`.
  double padScroll = 0;
};

enum class Cursor { arrow, hand };

// A rectangle of a frame in device pixels: its top left corner and its size.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The name of the program's desktop entry (without ".desktop"), which the window carries as its
// X11 class and Wayland app id so that docks and menus match the two. SDL 2 reads it from the
// environment as its video layer starts, so it is put there, and Window::open takes it out again
// once SDL has read it: the programs started later (a port is often an SDL program itself) would
// otherwise take the launcher's name. Make it before any other thread starts: a variable added to
// the environment may move the table that other threads are reading.
class AppId {
 public:
  explicit AppId(const std::string& id);
  AppId(const AppId&) = delete;
  AppId& operator=(const AppId&) = delete;
  ~AppId();
  // Puts the environment back as it was; once only.
  void restore();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A picture for the window's icon: straight (not premultiplied) 0xAARRGGBB pixels, row by row.
struct Icon {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

struct Options {
  std::string title;  // UTF-8
  int width = 900, height = 580;  // logical units; the window is these times the scale
  int rate = 30;                  // ticks per second
  // Run on SDL's invisible offscreen driver, with or without a display (screen shots, tests).
  // Without it, opening fails when SDL can only offer an invisible driver.
  bool headless = false;
  // Names the window to the desktop; none leaves SDL's default (the program's file name).
  AppId* appId = nullptr;
  // Make the window fit the screen: the scale lowered as far as 1 until the window fits the
  // display's usable area, or, in a gamescope session, the whole display with the frame centred
  // at the largest scale that fits. Off, the window is the scale times the size wherever it
  // lands (the screen-shot mode's pictures must not depend on the screen).
  bool fitScreen = false;
  // 0xrrggbb around the frame where it does not fill the window (gamescope's full screen).
  uint32_t margin = 0;
  // Read gamepads, hot-plugged.
  bool gamepads = false;
};

// ---- fitting the screen ----

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

// What the window frame takes on each side (title bar, borders); all 0 when the system draws none.
struct Borders {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// A window of w × h units at scale k in the usable area `area`: the scale lowered when needed
// to the largest at which the window and its borders fit, never below 1 (a scale already below
// 1 is kept), and where the window goes: centred in the area, or at its top left when even
// the scale found does not fit.
struct Placement {
  double k = 1;
  Box window;  // the window's inside, in the display's pixels
};
Placement fitWindow(double k, int w, int h, Box area, Borders borders);

// A frame of w × h units drawn in a full-screen window of outW × outH pixels: the largest scale
// at which it fits, and its box centred in the window.
Placement letterbox(int w, int h, int outW, int outH);

// A gamescope session (a handheld's game mode, or gamescope nested on a desktop): gamescope
// gives the programs it runs GAMESCOPE_WAYLAND_DISPLAY, and its sessions name themselves in
// XDG_CURRENT_DESKTOP (a colon-separated list), e.g. "gamescope".
bool gamescopeSession(const char* gamescopeWaylandDisplay, const char* xdgCurrentDesktop);

// ---- gamepads ----

// A held direction as presses, the way a held key repeats: one press when it goes down, then,
// after `delay` ms held, one every `period` ms. Times are a steady clock's milliseconds.
class PadRepeat {
 public:
  static constexpr uint64_t delay = 400, period = 100;
  // The direction went down: its press is the caller's; repeats start from here.
  void down(PadButton d, uint64_t ms);
  // The direction came up; nothing when another direction is held now.
  void up(PadButton d);
  // The repeat due by `ms`, if any. A caller that came late gets one press, not the missed ones.
  std::optional<PadButton> due(uint64_t ms);

 private:
  std::optional<PadButton> held_;
  uint64_t next_ = 0;
};

// The left stick (SDL's axis values, -32768..32767, y down) as a direction: the larger axis
// decides. It counts from half-way out, and a direction held counts until the stick is back
// inside a third, so a stick resting near the edge does not flicker between held and not.
std::optional<PadButton> stickDirection(int x, int y, std::optional<PadButton> held);

// The right stick's y as wheel notches for one tick: nothing inside the dead zone (a quarter
// of the way out, where a worn stick may rest), then rising with the square of the way past
// it, to half a notch a tick at the edge (15 notches a second). Pushed up is + (away from the
// user), as the wheel.
double stickScroll(int y);


// Ends the rest of a resting tick at once, from any thread: what another thread handed to the
// frame loop is seen now, not when the rest is over. Nothing when no window is open; wakes that
// come before the tick has taken the first one add nothing.
void wake();

// Puts UTF-8 text on the system clipboard, where other programs paste it from. Needs the open
// window (SDL's video layer); on X11 the window serves the text while it stays open.
Status setClipboard(const std::string& text);

// A visible window may be possible. On Windows always: the desktop is there whatever the
// environment says. Elsewhere when DISPLAY or WAYLAND_DISPLAY is set to something.
bool hasDisplay();

// What runs when the connection to the X server is lost (the server ended, the session closed),
// on whichever thread saw it, before the process ends with status 1: the program's last words.
// Set before the window opens. Nothing calls it on Windows, where the desktop does not go away.
void whenDisplayLost(void (*lastWords)());

// The scale the environment asks for: GDK_SCALE, else QT_SCALE_FACTOR, each when it holds a
// number from 0.5 to 8 (blanks around it allowed); nullopt when neither does.
std::optional<double> envScale(const char* gdkScale, const char* qtScaleFactor);

// The deadlines of a steady clock of `rate` ticks per second. Tick n is due at start + n/rate
// seconds, computed from start each time, so no rounding accumulates. A tick that comes late by
// more than a whole period does not make the clock rush to catch up: the missed ticks are dropped.
class Ticker {
 public:
  using clock = std::chrono::steady_clock;
  Ticker(clock::time_point start, int rate) : start_(start), rate_(rate) {}
  // The next deadline after the last one given, given that it is `now`.
  clock::time_point next(clock::time_point now);
  clock::time_point due(int64_t n) const;

 private:
  clock::time_point start_;
  int rate_;
  int64_t n_ = 0;
};

// The open window. One at a time per process: SDL's video layer is global, and it is shut down
// when the window goes.
class Window {
 public:
  struct State;
  static Result<Window> open(const Options& opt);
  Window(Window&&) noexcept;
  Window& operator=(Window&&) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Sleeps until the next tick is due (never spins), then takes the events that came since the
  // last call. The close box only sets `closeRequested`: the window stays until it is destroyed.
  // With a `rest` the caller's screen is at rest (nothing on it moves by itself): the tick
  // sleeps instead until an event comes, wake() is called or `rest` has passed, and then at once
  // takes the events. The first tick does not rest, nor does any where the system can only be
  // asked for events over and over (an invisible driver, a joystick plugged in), nor one that
  // has a press still to give out (two clicks came in one batch): those tick at the rate.
  void tick(Input& in, std::chrono::milliseconds rest = {});
  // Shows an RGB24 buffer (cairo's: 32 bits per pixel, x8r8g8b8 native-endian) of w x h pixels
  // whose rows are `stride` bytes apart. A buffer smaller or larger than the window is stretched.
  // `changed` names the only rectangles in which the buffer differs from the one shown last:
  // just those are copied and sent to the screen. Empty, or whenever the window cannot keep
  // what it showed (the first frame, a new size, a lost surface), the whole buffer is shown.
  Status present(const uint8_t* rgb24, int stride, int w, int h, std::span<const Rect> changed = {});
  void setTitle(std::string_view title);
  // The window's icon where the system takes it from the program (X11's _NET_WM_ICON); on
  // Windows the program file's own icon is already the window's.
  void setIcon(const Icon& icon);
  // Changes the pointer only when the shape differs from the one shown.
  void setCursor(Cursor c);
  // Asks the desktop to draw the player's eye to the window until it gets the focus.
  void flash();

  // Device pixels per logical unit. It may change from one tick to the next (a Wayland window
  // moved to another monitor, a full-screen window whose display changed size).
  double scale() const;
  // The frame's size in device pixels: the window's drawable, or under gamescope the box the
  // frame is centred in (positions in the input snapshot are the frame's too).
  int pixelWidth() const;
  int pixelHeight() const;
  // SDL's name for the video driver in use: "x11", "wayland", "offscreen", ...
  std::string driver() const;
  // Whether the driver shows nothing on any screen (offscreen, dummy).
  bool invisible() const;
  // The system's handle of the window where another part of the program must name it to the
  // system (Windows' HWND, for UI Automation); 0 elsewhere.
  uintptr_t nativeHandle() const;

 private:
  explicit Window(std::unique_ptr<State> st);
  std::unique_ptr<State> st_;
};

}  // namespace shell
