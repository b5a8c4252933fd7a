// The window shell over SDL2: opening the window at the desktop's scale fitted to the screen
// (or full screen under gamescope), the tick clock, turning SDL's events and gamepads into one
// input snapshot per tick, and showing the caller's RGB24 buffer: the changed rectangles copied
// into the window's own framebuffer and sent to the screen alone, or, on Wayland and under
// gamescope, uploaded into one streaming texture of SDL's renderer.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "window/system.h"
#include "window/window.h"

namespace shell {

AppId::AppId(const std::string& id) {
  for (const auto& [name, value] : sys::startEnvironment(id)) {
    saved_.push_back({name, getEnv(name)});
    (void)setEnv(name, value);
  }
}

AppId::~AppId() { restore(); }

// Threads started since may be reading the environment: a value replaced, or an entry removed with
// the later ones sliding down, leaves the table where it is (a reader may miss the entry that slid).
void AppId::restore() {
  for (const auto& [name, old] : saved_) (void)(old ? setEnv(name, *old) : unsetEnv(name));
  saved_.clear();
}

namespace {
constexpr int64_t nsPerSecond = 1'000'000'000;
}

Ticker::clock::time_point Ticker::due(int64_t n) const {
  // Counted from the start for every tick: 1/30 s is not a whole number of nanoseconds, so adding
  // a period to the last deadline would drift. Split so that no product overflows.
  int64_t ns = n / rate_ * nsPerSecond + n % rate_ * nsPerSecond / rate_;
  return start_ + std::chrono::nanoseconds(ns);
}

Ticker::clock::time_point Ticker::next(clock::time_point now) {
  ++n_;
  if (now - due(n_) >= std::chrono::nanoseconds(nsPerSecond / rate_)) {
    // Late by a whole period or more: the last tick due at or before now runs, at once.
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
    n_ = ns / nsPerSecond * rate_ + ns % nsPerSecond * rate_ / nsPerSecond;
  }
  return due(n_);
}

namespace {

Error sdlError(std::string_view what) { return errorf("{}: {}", what, SDL_GetError()); }

template <auto F>
struct Free {
  template <class T>
  void operator()(T* p) const { F(p); }
};
using WindowPtr = std::unique_ptr<SDL_Window, Free<SDL_DestroyWindow>>;
using RendererPtr = std::unique_ptr<SDL_Renderer, Free<SDL_DestroyRenderer>>;
using TexturePtr = std::unique_ptr<SDL_Texture, Free<SDL_DestroyTexture>>;
using SurfacePtr = std::unique_ptr<SDL_Surface, Free<SDL_FreeSurface>>;
using CursorPtr = std::unique_ptr<SDL_Cursor, Free<SDL_FreeCursor>>;
using ControllerPtr = std::unique_ptr<SDL_GameController, Free<SDL_GameControllerClose>>;

std::atomic<bool> windowOpen{false};

// What wake() pushes into SDL's queue: the event type SDL gave the open window, 0 while none is
// open (written only by the UI thread). The mutex keeps a wake from another thread off SDL's
// queue while it is made or taken down.
std::mutex wakeMu;
Uint32 wakeType = 0;
// A wake is in the queue and not yet taken by a tick: more wakes add nothing. Cleared when the
// tick takes it out of the queue, so that a wake that comes after (while the woken tick's frame is
// made) is one of its own.
std::atomic<bool> wakePending{false};

// Holds the one-window slot and SDL's video layer; both are given back last.
struct Video {
  bool slot = false, sdl = false;
  ~Video() {
    {
      std::lock_guard lock(wakeMu);
      wakeType = 0;
    }
    if (sdl) SDL_Quit();
    if (slot) windowOpen = false;
  }
};

bool invisibleDriver(std::string_view d) { return d == "offscreen" || d == "dummy"; }

std::optional<Key> keyOf(SDL_Keycode k) {
  switch (k) {
    case SDLK_TAB: return Key::tab;
    case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: return Key::enter;
    case SDLK_SPACE: return Key::space;
    case SDLK_ESCAPE: return Key::escape;
    case SDLK_LEFT: return Key::left;
    case SDLK_RIGHT: return Key::right;
    case SDLK_UP: return Key::up;
    case SDLK_DOWN: return Key::down;
    case SDLK_PAGEUP: return Key::pageUp;
    case SDLK_PAGEDOWN: return Key::pageDown;
    case SDLK_HOME: return Key::home;
    case SDLK_END: return Key::end;
    case SDLK_BACKSPACE: return Key::backspace;
    case SDLK_DELETE: return Key::del;
    case SDLK_c: return Key::c;
    default: return std::nullopt;
  }
}

std::optional<PadButton> padButtonOf(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::right;
    case SDL_CONTROLLER_BUTTON_A: return PadButton::a;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::b;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::leftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::rightShoulder;
    default: return std::nullopt;
  }
}

bool isDirection(PadButton b) {
  return b == PadButton::up || b == PadButton::down || b == PadButton::left || b == PadButton::right;
}

// One gamepad that is plugged in.
struct Pad {
  ControllerPtr controller;
  std::optional<PadButton> stick;  // the direction the left stick holds
  PadRepeat repeat;                // of the D-pad's and the stick's held direction
};

// The left button as ticks see it. Presses are queued, so that a click that begins and ends
// between two ticks, or two such clicks, still each give one tick of 1.
class Button {
 public:
  void down(int x, int y) {
    if (pending_.size() < 4) pending_.push_back({x, y});
    held_ = true;
  }
  void up() { held_ = false; }
  // Presses that came and are not given to a tick yet: the next tick must not rest.
  bool waiting() const { return !pending_.empty(); }
  // The press duration for the tick being finished; (x, y) become where a new press began.
  int64_t advance(int& x, int& y) {
    if (!pending_.empty()) {
      std::tie(x, y) = pending_.front();
      pending_.pop_front();
      return press_ = 1;
    }
    return press_ = (held_ && press_ > 0) ? press_ + 1 : 0;
  }

 private:
  std::deque<std::pair<int, int>> pending_;
  bool held_ = false;
  int64_t press_ = 0;
};

}  // namespace

struct Window::State {
  Video video;
  std::map<SDL_JoystickID, Pad> pads;  // closed before the video layer goes
  WindowPtr window;
  // Wayland only, where SDL has no framebuffer of the window's own; elsewhere frames go into
  // the window's framebuffer (SDL_GetWindowSurface), which a renderer may not share.
  RendererPtr renderer;
  TexturePtr texture;
  int texW = 0, texH = 0;
  // What the screen shows is no longer the last frame (none yet, a new size, an expose, a lost
  // device): the next present sends the whole buffer whatever it is told changed.
  bool wholeNext = true;
  const SDL_Surface* shown = nullptr;  // the framebuffer the last frame went into
  std::vector<SDL_Rect> rects;         // reused by every present
  CursorPtr arrow, hand;
  Cursor cursor = Cursor::arrow;
  std::string title;
  std::string driver;
  bool followDrawable = false;  // Wayland without a scale variable: k is the drawable's ratio
  double k = 1;
  // Full screen (gamescope): the frame's box in the window, and the colour around it.
  bool letterboxed = false;
  Box frame;
  uint32_t margin = 0;
  int logicalW = 0, logicalH = 0;
  Ticker ticker{Ticker::clock::now(), 30};
  int x = 0, y = 0;
  bool over = false;
  Button left;
  bool firstTick = true;

  void take(const SDL_Event& e, Input& in);

  // Whether a tick may sleep in SDL's wait for events. Not on the invisible drivers, which have
  // no such wait, nor while a joystick is plugged in: SDL then looks at the queue every
  // millisecond instead of sleeping, which costs far more than ticking.
  bool canRest() const { return !invisibleDriver(driver) && SDL_NumJoysticks() == 0; }

  void measure() {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window.get(), &ww, &wh);
    SDL_GetWindowSizeInPixels(window.get(), &pw, &ph);
    if (ww > 0 && pw > 0) k = double(pw) / ww;
  }

  // The frame's scale and box in the full-screen window as it is now.
  void layOut() {
    int pw = 0, ph = 0;
    if (renderer) SDL_GetRendererOutputSize(renderer.get(), &pw, &ph);
    else SDL_GetWindowSizeInPixels(window.get(), &pw, &ph);
    const Placement p = letterbox(logicalW, logicalH, pw, ph);
    k = p.k;
    frame = p.window;
  }

  // Places the window in the usable area of its display, given the frame the system draws
  // around it; false when the system does not say where that area is.
  bool fit(double want, Borders borders) {
    SDL_Rect usable;
    const int display = SDL_GetWindowDisplayIndex(window.get());
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return false;
    const Placement p = fitWindow(want, logicalW, logicalH, {usable.x, usable.y, usable.w, usable.h}, borders);
    k = p.k;
    SDL_SetWindowSize(window.get(), p.window.w, p.window.h);
    SDL_SetWindowPosition(window.get(), p.window.x, p.window.y);
    return true;
  }

  void padAdded(int device) {
    ControllerPtr c(SDL_GameControllerOpen(device));
    if (!c) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c.get()));
    pads[id].controller = std::move(c);
  }

  // The sticks and held directions, once a tick after the events. A window without the
  // keyboard focus takes nothing from a pad: the game started from it may be using the pad, and
  // a stick held when the focus went must not go on moving the focus ring here.
  void padTick(Input& in) {
    const bool focused = SDL_GetKeyboardFocus() == window.get();
    const uint64_t now = SDL_GetTicks64();
    for (auto& [id, pad] : pads) {
      if (!focused) {
        pad.stick.reset();
        pad.repeat = PadRepeat();
        continue;
      }
      SDL_GameController* c = pad.controller.get();
      auto dir = stickDirection(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                                SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY), pad.stick);
      if (dir != pad.stick) {
        if (pad.stick) pad.repeat.up(*pad.stick);
        if (dir) {
          in.pad.push_back(*dir);
          pad.repeat.down(*dir, now);
        }
        pad.stick = dir;
      }
      if (auto again = pad.repeat.due(now)) in.pad.push_back(*again);
      in.padScroll += stickScroll(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    }
  }
};

Window::Window(std::unique_ptr<State> st) : st_(std::move(st)) {}
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() = default;

Result<Window> Window::open(const Options& opt) {
  if (opt.width <= 0 || opt.height <= 0 || opt.rate <= 0)
    return fail(errorf("window: a size of {}x{} at {} ticks per second cannot be opened", opt.width,
                       opt.height, opt.rate));
  if (!opt.headless && !hasDisplay())
    return fail(Error("the window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set"));
  auto st = std::make_unique<State>();
  if (windowOpen.exchange(true)) return fail(Error("window: another window is already open"));
  st->video.slot = true;

  if (opt.headless) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  } else {
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
  // A launcher is not a game: let the screen saver run and the compositor draw the window.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SDL drops a click that comes within 10 ms of the window getting the focus, timed when the
  // event is read; events read once a tick make that "whenever focus and click share a tick", so
  // the first click on an unfocused window would be lost at random. Every click counts instead.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  sys::prepare();
  int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  if (opt.appId) opt.appId->restore();
  if (started != 0) return fail(sdlError("starting SDL's video"));
  st->video.sdl = true;
  if (const Uint32 type = SDL_RegisterEvents(1); type != Uint32(-1)) {
    std::lock_guard lock(wakeMu);
    wakeType = type;
    wakePending = false;
  }
  const char* drv = SDL_GetCurrentVideoDriver();
  st->driver = drv ? drv : "";
  if (!opt.headless && invisibleDriver(st->driver))
    return fail(errorf("no display could be opened (SDL offers only its invisible \"{}\" driver)", st->driver));

  if (opt.gamepads) {
    // Optional: a system whose input devices cannot be read still has the mouse and keys.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) note("gamepads are not read: {}", SDL_GetError());
  }

  bool wayland = st->driver == "wayland";
  const auto gdk = getEnv("GDK_SCALE"), qt = getEnv("QT_SCALE_FACTOR");
  auto env = envScale(gdk ? gdk->c_str() : nullptr, qt ? qt->c_str() : nullptr);
  const auto gsWayland = getEnv("GAMESCOPE_WAYLAND_DISPLAY"), desktop = getEnv("XDG_CURRENT_DESKTOP");
  st->letterboxed = opt.fitScreen && !opt.headless &&
                    gamescopeSession(gsWayland ? gsWayland->c_str() : nullptr, desktop ? desktop->c_str() : nullptr);
  st->margin = opt.margin;
  st->logicalW = opt.width;
  st->logicalH = opt.height;
  // SDL's Wayland backend has no window framebuffer of its own, so there the renderer must be
  // SDL's accelerated one. Elsewhere, without this hint SDL backs the software framebuffer with
  // OpenGL and loads Mesa: several times the CPU and memory for the same pixels.
  if (!wayland) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  st->followDrawable = wayland && !env && !st->letterboxed;

  Uint32 flags = SDL_WINDOW_HIDDEN | (st->followDrawable ? SDL_WINDOW_ALLOW_HIGHDPI : 0);
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  double k0 = env.value_or(1);
  int w = int(opt.width * k0), h = int(opt.height * k0);
  if (st->letterboxed) {
    // The whole display from the start, so that a session without a window manager to obey the
    // full-screen state shows the same.
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Rect whole;
    if (SDL_GetDisplayBounds(0, &whole) == 0) std::tie(x, y, w, h) = std::tie(whole.x, whole.y, whole.w, whole.h);
  }
  // The title goes through sys::setTitle alone: see there why not through SDL.
  st->window.reset(SDL_CreateWindow("", x, y, w, h, flags));
  if (!st->window) return fail(sdlError("opening the window"));
  st->title = opt.title;
  sys::setTitle(st->window.get(), st->title);
  double want = k0;
  if (st->followDrawable) {
    st->measure();
  } else if (!st->letterboxed) {
    want = st->k = env ? *env : sys::desktopScale(st->window.get()).value_or(1);
    if (!(opt.fitScreen && st->fit(want, {})) && st->k != k0) {
      SDL_SetWindowSize(st->window.get(), int(opt.width * st->k), int(opt.height * st->k));
      SDL_SetWindowPosition(st->window.get(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
  }
  SDL_ShowWindow(st->window.get());
  if (st->followDrawable) st->measure();
  if (opt.fitScreen && !st->followDrawable && !st->letterboxed) {
    // A window manager's title bar and borders are known once the window is shown; the window
    // fits with them.
    Borders b;
    if (SDL_GetWindowBordersSize(st->window.get(), &b.top, &b.left, &b.bottom, &b.right) == 0 &&
        (b.top || b.left || b.bottom || b.right))
      st->fit(want, b);
  }

  // Wayland has no framebuffer of the window's own, and under gamescope the frame sits scaled in
  // a larger window: both go through SDL's renderer. Elsewhere frames go into the window's
  // framebuffer, which a renderer may not share.
  if (wayland || st->letterboxed) {
    st->renderer.reset(SDL_CreateRenderer(st->window.get(), -1, wayland ? 0 : SDL_RENDERER_SOFTWARE));
    if (!st->renderer && !wayland) st->renderer.reset(SDL_CreateRenderer(st->window.get(), -1, 0));
    if (!st->renderer) return fail(sdlError("making the window's renderer"));
  } else if (!SDL_GetWindowSurface(st->window.get())) {
    return fail(sdlError("making the window's framebuffer"));
  }
  if (st->letterboxed) st->layOut();

  st->arrow.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
  st->hand.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND));
  if (st->arrow) SDL_SetCursor(st->arrow.get());
  SDL_StartTextInput();
  // The first tick is due at once, so the first frame is not a tick late.
  st->ticker = Ticker(Ticker::clock::now() - std::chrono::nanoseconds(nsPerSecond / opt.rate), opt.rate);
  return Window(std::move(st));
}

// One event into the tick's snapshot and the window's own state.
void Window::State::take(const SDL_Event& e, Input& in) {
  switch (e.type) {
    case SDL_QUIT:
      // The last window's close comes before the quit it causes.
      if (!in.closeRequested) in.quitRequested = true;
      in.closeRequested = true;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: in.closeRequested = true; break;
        case SDL_WINDOWEVENT_ENTER: over = true; break;
        case SDL_WINDOWEVENT_LEAVE: over = false; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          in.exposed = true;
          break;
        default: break;
      }
      break;
    case SDL_RENDER_DEVICE_RESET:
      texture.reset();  // gone with the device; made again by the next present
      in.exposed = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
      in.exposed = true;
      break;
    case SDL_MOUSEMOTION:
      x = e.motion.x;
      y = e.motion.y;
      over = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
      x = e.button.x;
      y = e.button.y;
      if (e.button.button == SDL_BUTTON_LEFT) left.down(e.button.x, e.button.y);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) left.up();
      break;
    case SDL_MOUSEWHEEL:
      // As the system reports it: a user's reversed ("natural") setting is kept.
      in.wheel += e.wheel.preciseY;
      break;
    case SDL_KEYDOWN:
      if (auto k = keyOf(e.key.keysym.sym)) {
        Uint16 m = e.key.keysym.mod;
        in.keys.push_back(Keystroke{*k, (m & KMOD_SHIFT) != 0, (m & KMOD_CTRL) != 0,
                                   (m & KMOD_ALT) != 0, e.key.repeat != 0});
      }
      break;
    case SDL_TEXTINPUT:
      in.text += e.text.text;
      break;
    case SDL_CONTROLLERDEVICEADDED:
      padAdded(e.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      pads.erase(e.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (auto it = pads.find(e.cbutton.which); it != pads.end()) {
        auto b = padButtonOf(e.cbutton.button);
        if (!b) break;
        if (e.type == SDL_CONTROLLERBUTTONUP) {
          it->second.repeat.up(*b);
          break;
        }
        in.pad.push_back(*b);
        if (isDirection(*b)) it->second.repeat.down(*b, SDL_GetTicks64());
      }
      break;
    default:
      if (e.type == wakeType) wakePending = false;
      break;
  }
}

void Window::tick(Input& in, std::chrono::milliseconds rest) {
  State& s = *st_;

  in.keys.clear();
  in.text.clear();
  in.pad.clear();
  in.wheel = 0;
  in.padScroll = 0;
  in.closeRequested = in.quitRequested = false;
  // The first frame is never kept waiting.
  const bool first = std::exchange(s.firstTick, false);
  in.exposed = first;
  SDL_Event e;
  // A press already taken from the system but not given out yet (two clicks in one batch) is
  // the next tick's at once, not after the rest.
  if (!first && rest > std::chrono::milliseconds(0) && s.canRest() && !s.left.waiting()) {
    // At rest: asleep in the system's own wait for input until something comes, a wake, or the
    // longest rest has passed. What came is the tick's first event; the rest are polled below.
    const auto ms = std::min<std::chrono::milliseconds::rep>(rest.count(), std::numeric_limits<int>::max());
    if (SDL_WaitEventTimeout(&e, int(ms))) s.take(e, in);
  } else {
    std::this_thread::sleep_until(s.ticker.next(Ticker::clock::now()));
  }
  while (SDL_PollEvent(&e)) s.take(e, in);
  s.padTick(in);
  if (s.followDrawable) {
    double before = s.k;
    s.measure();
    if (s.k != before) in.exposed = true;
  }
  if (s.letterboxed) {
    const Box before = s.frame;
    s.layOut();
    if (s.frame != before) in.exposed = true;
  }
  if (in.exposed) s.wholeNext = true;
  int px = s.x, py = s.y;
  in.press = s.left.advance(px, py);
  // Positions are the frame's: under gamescope it sits inside a larger window.
  const Box f = s.letterboxed ? s.frame : Box{0, 0, 0, 0};
  in.x = px - f.x;
  in.y = py - f.y;
  in.over = s.over && (!s.letterboxed || (in.x >= 0 && in.y >= 0 && in.x < f.w && in.y < f.h));
  in.focused = (SDL_GetWindowFlags(s.window.get()) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void wake() {
  if (wakePending.exchange(true)) return;
  std::lock_guard lock(wakeMu);
  if (wakeType == 0) return;
  SDL_Event e{};
  e.type = wakeType;
  // Not in the queue (it is full): the next wake tries again.
  if (SDL_PushEvent(&e) <= 0) wakePending = false;
}

void Window::flash() {
  // Until the player comes to the window: the taskbar button blinks on Windows, the urgency hint
  // is set on X11. A window that has the focus is left alone.
  (void)SDL_FlashWindow(st_->window.get(), SDL_FLASH_UNTIL_FOCUSED);
}

namespace {

// r within a w x h image, in SDL's terms; empty (zero size) when nothing of it is inside.
SDL_Rect within(const Rect& r, int w, int h) {
  const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.w, w), y1 = std::min<int64_t>(int64_t(r.y) + r.h, h);
  if (x1 <= x0 || y1 <= y0) return SDL_Rect{0, 0, 0, 0};
  return SDL_Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

}  // namespace

Status Window::present(const uint8_t* rgb24, int stride, int w, int h, std::span<const Rect> changed) {
  State& s = *st_;
  if (!rgb24 || w <= 0 || h <= 0 || stride < w * 4)
    return fail(errorf("present: a {}x{} frame cannot have rows of {} bytes", w, h, stride));
  const Rect all{0, 0, w, h};
  bool whole = s.wholeNext || changed.empty();

  if (s.renderer) {
    if (!s.texture || s.texW != w || s.texH != h) {
      s.texture.reset(SDL_CreateTexture(s.renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h));
      if (!s.texture) return fail(sdlError("making the frame texture"));
      s.texW = w;
      s.texH = h;
      whole = true;
    }
    for (const Rect& r : whole ? std::span(&all, 1) : changed) {
      const SDL_Rect in = within(r, w, h);
      if (in.w == 0) continue;
      if (SDL_UpdateTexture(s.texture.get(), &in, rgb24 + size_t(in.y) * size_t(stride) + size_t(in.x) * 4, stride) != 0)
        return fail(sdlError("uploading the frame"));
    }
    if (s.letterboxed) {
      SDL_SetRenderDrawColor(s.renderer.get(), Uint8(s.margin >> 16), Uint8(s.margin >> 8), Uint8(s.margin), 255);
      SDL_RenderClear(s.renderer.get());
      const SDL_Rect to{s.frame.x, s.frame.y, s.frame.w, s.frame.h};
      if (SDL_RenderCopy(s.renderer.get(), s.texture.get(), nullptr, &to) != 0) return fail(sdlError("drawing the frame"));
    } else if (SDL_RenderCopy(s.renderer.get(), s.texture.get(), nullptr, nullptr) != 0) {
      return fail(sdlError("drawing the frame"));
    }
    SDL_RenderPresent(s.renderer.get());
    s.wholeNext = false;
    return {};
  }

  SDL_Surface* out = SDL_GetWindowSurface(s.window.get());
  if (!out) return fail(sdlError("getting the window's framebuffer"));
  if (out->w != w || out->h != h) {
    // A frame of another size (the window changed under it): stretched over the whole window.
    SurfacePtr in(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgb24), w, h, 32, stride, SDL_PIXELFORMAT_RGB888));
    if (!in) return fail(sdlError("wrapping the frame"));
    if (SDL_BlitScaled(in.get(), nullptr, out, nullptr) != 0) return fail(sdlError("drawing the frame"));
    if (SDL_UpdateWindowSurface(s.window.get()) != 0) return fail(sdlError("showing the frame"));
    s.shown = nullptr;  // the window shows no frame of this size yet
    return {};
  }
  whole = whole || out != s.shown;
  s.rects.clear();
  const bool locked = SDL_MUSTLOCK(out);
  if (locked && SDL_LockSurface(out) != 0) return fail(sdlError("locking the window's framebuffer"));
  const int bpp = out->format->BytesPerPixel;
  int failed = 0;
  for (const Rect& r : whole ? std::span(&all, 1) : changed) {
    const SDL_Rect in = within(r, w, h);
    if (in.w == 0) continue;
    failed |= SDL_ConvertPixels(in.w, in.h, SDL_PIXELFORMAT_RGB888,
                                rgb24 + size_t(in.y) * size_t(stride) + size_t(in.x) * 4, stride, out->format->format,
                                static_cast<uint8_t*>(out->pixels) + size_t(in.y) * size_t(out->pitch) + size_t(in.x) * size_t(bpp),
                                out->pitch);
    s.rects.push_back(in);
  }
  if (locked) SDL_UnlockSurface(out);
  if (failed != 0) return fail(sdlError("copying the frame"));
  if (!s.rects.empty() && SDL_UpdateWindowSurfaceRects(s.window.get(), s.rects.data(), int(s.rects.size())) != 0)
    return fail(sdlError("showing the frame"));
  s.shown = out;
  s.wholeNext = false;
  return {};
}

void Window::setTitle(std::string_view title) {
  if (title == st_->title) return;
  st_->title = title;
  sys::setTitle(st_->window.get(), st_->title);
}

void Window::setIcon(const Icon& icon) { sys::setIcon(st_->window.get(), icon); }

void Window::setCursor(Cursor c) {
  if (c == st_->cursor) return;
  SDL_Cursor* want = c == Cursor::hand ? st_->hand.get() : st_->arrow.get();
  if (!want) return;  // the system has no such shape: keep what is shown
  SDL_SetCursor(want);
  st_->cursor = c;
}

double Window::scale() const { return st_->k; }

namespace {
std::pair<int, int> pixelSize(SDL_Window* window, SDL_Renderer* renderer) {
  int w = 0, h = 0;
  if (renderer) {
    SDL_GetRendererOutputSize(renderer, &w, &h);
  } else {
    SDL_GetWindowSizeInPixels(window, &w, &h);
  }
  return {w, h};
}
}  // namespace

int Window::pixelWidth() const {
  if (st_->letterboxed) return st_->frame.w;
  return pixelSize(st_->window.get(), st_->renderer.get()).first;
}
int Window::pixelHeight() const {
  if (st_->letterboxed) return st_->frame.h;
  return pixelSize(st_->window.get(), st_->renderer.get()).second;
}

Status setClipboard(const std::string& text) {
  if (SDL_SetClipboardText(text.c_str()) != 0) return fail(sdlError("SDL_SetClipboardText"));
  return {};
}

std::string Window::driver() const { return st_->driver; }
bool Window::invisible() const { return invisibleDriver(st_->driver); }
uintptr_t Window::nativeHandle() const { return sys::nativeHandle(st_->window.get()); }

}  // namespace shell
