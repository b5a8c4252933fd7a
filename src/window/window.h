// The window shell: one fixed-size SDL2 window that shows a cairo RGB24 buffer, a steady 30-tick
// clock, and each tick a snapshot of the input. Knows nothing of the rest of the program; the
// app layer drives it (open, tick, present) and keeps all drawing to itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace shell {

// The keys the screens act on; everything else arrives only as typed text.
enum class Key { tab, enter, space, escape, left, right, up, down, pageUp, pageDown, home, end, backspace, del };

struct Keystroke {
  Key key;
  bool shift = false, ctrl = false, alt = false;
  bool repeat = false;  // the key is held and the system repeats it
};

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
  bool focused = true;          // the window has the keyboard focus (true where nobody can tell)
  std::vector<Keystroke> keys;  // in arrival order
  std::string text;             // UTF-8 typed this tick
  // The window's contents were lost or its size changed: present the next frame even when it
  // equals the last one. Always set on the first tick.
  bool exposed = false;
};

enum class Cursor { arrow, hand };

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
};


// A visible window may be possible. On Windows always: the desktop is there whatever the
// environment says. Elsewhere when DISPLAY or WAYLAND_DISPLAY is set to something.
bool hasDisplay();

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
  void tick(Input& in);
  // Shows an RGB24 buffer (cairo's: 32 bits per pixel, x8r8g8b8 native-endian) of w x h pixels
  // whose rows are `stride` bytes apart. A buffer smaller or larger than the window is stretched.
  Status present(const uint8_t* rgb24, int stride, int w, int h);
  void setTitle(std::string_view title);
  // The window's icon where the system takes it from the program (X11's _NET_WM_ICON); on
  // Windows the program file's own icon is already the window's.
  void setIcon(const Icon& icon);
  // Changes the pointer only when the shape differs from the one shown.
  void setCursor(Cursor c);
  // Asks the desktop to draw the player's eye to the window until it gets the focus.
  void flash();

  // Device pixels per logical unit.
  double scale() const;
  // The window's drawable size in device pixels.
  int pixelWidth() const;
  int pixelHeight() const;
  // SDL's name for the video driver in use: "x11", "wayland", "offscreen", ...
  std::string driver() const;
  // Whether the driver shows nothing on any screen (offscreen, dummy).
  bool invisible() const;

 private:
  explicit Window(std::unique_ptr<State> st);
  std::unique_ptr<State> st_;
};

}  // namespace shell
