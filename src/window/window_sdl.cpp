// The window shell over SDL2: opening the window at the desktop's scale, the tick clock, turning
// SDL's events into one input snapshot per tick, and showing the caller's RGB24 buffer through
// one streaming texture of the software renderer.
#include <SDL.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/fs.h"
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
using CursorPtr = std::unique_ptr<SDL_Cursor, Free<SDL_FreeCursor>>;

std::atomic<bool> windowOpen{false};

// Holds the one-window slot and SDL's video layer; both are given back last.
struct Video {
  bool slot = false, sdl = false;
  ~Video() {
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
    default: return std::nullopt;
  }
}

// The left button as ticks see it. Presses are queued, so that a click that begins and ends
// between two ticks, or two such clicks, still each give one tick of 1.
class Button {
 public:
  void down(int x, int y) {
    if (pending_.size() < 4) pending_.push_back({x, y});
    held_ = true;
  }
  void up() { held_ = false; }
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
  WindowPtr window;
  RendererPtr renderer;
  TexturePtr texture;
  int texW = 0, texH = 0;
  CursorPtr arrow, hand;
  Cursor cursor = Cursor::arrow;
  std::string title;
  std::string driver;
  bool followDrawable = false;  // Wayland without a scale variable: k is the drawable's ratio
  double k = 1;
  Ticker ticker{Ticker::clock::now(), 30};
  int x = 0, y = 0;
  bool over = false;
  Button left;
  bool firstTick = true;

  void measure() {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window.get(), &ww, &wh);
    SDL_GetWindowSizeInPixels(window.get(), &pw, &ph);
    if (ww > 0 && pw > 0) k = double(pw) / ww;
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
  const char* drv = SDL_GetCurrentVideoDriver();
  st->driver = drv ? drv : "";
  if (!opt.headless && invisibleDriver(st->driver))
    return fail(errorf("no display could be opened (SDL offers only its invisible \"{}\" driver)", st->driver));

  bool wayland = st->driver == "wayland";
  const auto gdk = getEnv("GDK_SCALE"), qt = getEnv("QT_SCALE_FACTOR");
  auto env = envScale(gdk ? gdk->c_str() : nullptr, qt ? qt->c_str() : nullptr);
  // SDL's Wayland backend has no window framebuffer of its own, so there the renderer must be
  // SDL's accelerated one. Elsewhere, without this hint SDL backs the software framebuffer with
  // OpenGL and loads Mesa: several times the CPU and memory for the same pixels.
  if (!wayland) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  st->followDrawable = wayland && !env;

  Uint32 flags = SDL_WINDOW_HIDDEN | (st->followDrawable ? SDL_WINDOW_ALLOW_HIGHDPI : 0);
  double k0 = env.value_or(1);
  // The title goes through sys::setTitle alone: see there why not through SDL.
  st->window.reset(SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    int(opt.width * k0), int(opt.height * k0), flags));
  if (!st->window) return fail(sdlError("opening the window"));
  st->title = opt.title;
  sys::setTitle(st->window.get(), st->title);
  if (st->followDrawable) {
    st->measure();
  } else {
    st->k = env ? *env : sys::desktopScale(st->window.get()).value_or(1);
    if (st->k != k0) {
      SDL_SetWindowSize(st->window.get(), int(opt.width * st->k), int(opt.height * st->k));
      SDL_SetWindowPosition(st->window.get(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
  }
  SDL_ShowWindow(st->window.get());
  if (st->followDrawable) st->measure();

  st->renderer.reset(SDL_CreateRenderer(st->window.get(), -1, wayland ? 0 : SDL_RENDERER_SOFTWARE));
  if (!st->renderer && !wayland) st->renderer.reset(SDL_CreateRenderer(st->window.get(), -1, 0));
  if (!st->renderer) return fail(sdlError("making the window's renderer"));

  st->arrow.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
  st->hand.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND));
  if (st->arrow) SDL_SetCursor(st->arrow.get());
  SDL_StartTextInput();
  // The first tick is due at once, so the first frame is not a tick late.
  st->ticker = Ticker(Ticker::clock::now() - std::chrono::nanoseconds(nsPerSecond / opt.rate), opt.rate);
  return Window(std::move(st));
}

void Window::tick(Input& in) {
  State& s = *st_;
  auto due = s.ticker.next(Ticker::clock::now());
  std::this_thread::sleep_until(due);

  in.keys.clear();
  in.text.clear();
  in.wheel = 0;
  in.closeRequested = false;
  in.exposed = std::exchange(s.firstTick, false);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        in.closeRequested = true;
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: in.closeRequested = true; break;
          case SDL_WINDOWEVENT_ENTER: s.over = true; break;
          case SDL_WINDOWEVENT_LEAVE: s.over = false; break;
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
        s.texture.reset();  // gone with the device; made again by the next present
        in.exposed = true;
        break;
      case SDL_RENDER_TARGETS_RESET:
        in.exposed = true;
        break;
      case SDL_MOUSEMOTION:
        s.x = e.motion.x;
        s.y = e.motion.y;
        s.over = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
        s.x = e.button.x;
        s.y = e.button.y;
        if (e.button.button == SDL_BUTTON_LEFT) s.left.down(e.button.x, e.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) s.left.up();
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
      default: break;
    }
  }
  if (s.followDrawable) {
    double before = s.k;
    s.measure();
    if (s.k != before) in.exposed = true;
  }
  int px = s.x, py = s.y;
  in.press = s.left.advance(px, py);
  in.x = px;
  in.y = py;
  in.over = s.over;
  in.focused = (SDL_GetWindowFlags(s.window.get()) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void Window::flash() {
  // Until the player comes to the window: the taskbar button blinks on Windows, the urgency hint
  // is set on X11. A window that has the focus is left alone.
  (void)SDL_FlashWindow(st_->window.get(), SDL_FLASH_UNTIL_FOCUSED);
}

Status Window::present(const uint8_t* rgb24, int stride, int w, int h) {
  State& s = *st_;
  if (!rgb24 || w <= 0 || h <= 0 || stride < w * 4)
    return fail(errorf("present: a {}x{} frame cannot have rows of {} bytes", w, h, stride));
  if (!s.texture || s.texW != w || s.texH != h) {
    s.texture.reset(SDL_CreateTexture(s.renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h));
    if (!s.texture) return fail(sdlError("making the frame texture"));
    s.texW = w;
    s.texH = h;
  }
  if (SDL_UpdateTexture(s.texture.get(), nullptr, rgb24, stride) != 0) return fail(sdlError("uploading the frame"));
  if (SDL_RenderCopy(s.renderer.get(), s.texture.get(), nullptr, nullptr) != 0) return fail(sdlError("drawing the frame"));
  SDL_RenderPresent(s.renderer.get());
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

int Window::pixelWidth() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(st_->renderer.get(), &w, &h);
  return w;
}

int Window::pixelHeight() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(st_->renderer.get(), &w, &h);
  return h;
}

std::string Window::driver() const { return st_->driver; }
bool Window::invisible() const { return invisibleDriver(st_->driver); }

}  // namespace shell
