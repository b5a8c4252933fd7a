// The window shell without a display: the scale rules, the tick clock's deadlines, and the input
// snapshot built from SDL events, on SDL's offscreen driver.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scratch.h"
#include "window/system.h"
#include "window/window.h"

namespace {

using namespace std::chrono_literals;
using shell::Input;
using shell::Key;

// Sets or unsets environment variables for one scope, and puts back what was there.
class EnvScope {
 public:
  void set(const char* name, const char* value) {
    saved_.push_back({name, readEnv(name)});
    writeEnv(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~EnvScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) writeEnv(it->first.c_str(), it->second);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(WindowScale, EnvironmentVariables) {
  struct Case {
    const char *gdk, *qt;
    std::optional<double> want;
  } cases[] = {
      {nullptr, nullptr, std::nullopt},
      {"2", nullptr, 2},
      {nullptr, "1.5", 1.5},
      {"2", "1.5", 2},           // GDK_SCALE first
      {"", "1.25", 1.25},        // empty counts as unset
      {"abc", "1.5", 1.5},       // so does a value that is no number
      {" 2\n", nullptr, 2},      // blanks around are fine
      {"2x", nullptr, std::nullopt},
      {"0", nullptr, std::nullopt},
      {"-1", nullptr, std::nullopt},
      {"0.4", nullptr, std::nullopt},
      {"0.5", nullptr, 0.5},
      {"8", nullptr, 8},
      {"9", nullptr, std::nullopt},
      {"nan", "inf", std::nullopt},
      {"1e1", nullptr, std::nullopt},
      {"1,5", nullptr, std::nullopt},  // a decimal comma is not read as a point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "GDK_SCALE=" << (c.gdk ? c.gdk : "(unset)")
                                    << " QT_SCALE_FACTOR=" << (c.qt ? c.qt : "(unset)"));
    EXPECT_EQ(shell::envScale(c.gdk, c.qt), c.want);
  }
}

#ifndef _WIN32  // the X resource database is read on X11 only
TEST(WindowScale, XftDpiFromResourceDatabase) {
  struct Case {
    const char* resources;
    std::optional<double> want;
  } cases[] = {
      {"Xft.dpi:\t192\n", 2},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
      {"Xft.dpi: 120", 1.25},
      {"*dpi:\t192\n", 2},                   // a loose binding matches too, as in Xlib
      {"! Xft.dpi: 192\n", std::nullopt},     // a comment
      {"Xcursor.size:\t24\n", std::nullopt},
      {"Xft.dpi:\tlarge\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t9600\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources);
    EXPECT_EQ(shell::sys::xftScale(c.resources), c.want);
  }
}
#endif

// The desktop's scale, lowered only as far as the screen needs and never below 1 by that.
TEST(WindowFit, TheLargestScaleThatFitsTheUsableArea) {
  using shell::Box;
  struct Case {
    double k;
    Box area;
    shell::Borders b;
    double wantK;
    Box want;
  } cases[] = {
      {1.5, {0, 0, 1920, 1080}, {}, 1.5, {285, 105, 1350, 870}},            // fits: centred, kept
      {1.5, {0, 0, 1280, 800}, {}, 800.0 / 580, {19, 0, 1241, 800}},         // a handheld: lowered to the height
      {2, {0, 0, 1200, 2000}, {}, 1200.0 / 900, {0, 613, 1200, 773}},       // lowered to the width
      {1.5, {0, 32, 1280, 768}, {}, 768.0 / 580, {44, 32, 1191, 768}},      // a panel on top
      {1.5, {0, 0, 1280, 800}, {30, 2, 2, 2}, 768.0 / 580, {44, 30, 1191, 768}},  // a title bar
      {1.5, {0, 0, 800, 600}, {}, 1, {0, 0, 900, 580}},                      // not even 1 fits: top left
      {1, {1920, 24, 800, 576}, {20, 1, 1, 1}, 1, {1921, 44, 900, 580}},     // a second display, borders
      {1.25, {0, 0, 1920, 1080}, {}, 1.25, {397, 177, 1125, 725}},
      {0.75, {0, 0, 600, 400}, {}, 0.75, {0, 0, 675, 435}},                  // a scale under 1 stays
      {2, {0, 0, 1800, 1160}, {}, 2, {0, 0, 1800, 1160}},                    // exactly the size
  };
  for (const auto& c : cases) {
    const auto p = shell::fitWindow(c.k, 900, 580, c.area, c.b);
    EXPECT_DOUBLE_EQ(p.k, c.wantK) << c.k << " in " << c.area.w << "x" << c.area.h;
    EXPECT_EQ(p.window, c.want) << c.k << " in " << c.area.w << "x" << c.area.h << ": " << p.window.x << ","
                                << p.window.y << " " << p.window.w << "x" << p.window.h;
  }
}

TEST(WindowFit, TheFrameCentredInAFullScreen) {
  using shell::Box;
  struct Case {
    int w, h;
    double k;
    Box want;
  } cases[] = {
      {1280, 800, 800.0 / 580, {19, 0, 1241, 800}},   // Steam Deck: bands left and right
      {1920, 1080, 1080.0 / 580, {122, 0, 1675, 1080}},
      {900, 580, 1, {0, 0, 900, 580}},
      {1024, 1280, 1024.0 / 900, {0, 310, 1024, 659}},  // a portrait screen: bands above and below
      {640, 480, 640.0 / 900, {0, 34, 640, 412}},     // smaller than the frame: drawn smaller
  };
  for (const auto& c : cases) {
    const auto p = shell::letterbox(900, 580, c.w, c.h);
    EXPECT_DOUBLE_EQ(p.k, c.k) << c.w << "x" << c.h;
    EXPECT_EQ(p.window, c.want) << c.w << "x" << c.h << ": " << p.window.x << "," << p.window.y << " "
                                << p.window.w << "x" << p.window.h;
  }
}

TEST(WindowFit, GamescopeSessions) {
  struct Case {
    const char *wayland, *desktop;
    bool want;
  } cases[] = {
      {"gamescope-0", nullptr, true},
      {"gamescope-0", "KDE", true},
      {nullptr, "gamescope", true},
      {nullptr, "Gamescope", true},
      {nullptr, "KDE:gamescope", true},
      {"", "gamescope:GNOME", true},
      {nullptr, nullptr, false},
      {"", "", false},
      {nullptr, "GNOME", false},
      {nullptr, "ubuntu:GNOME", false},
      {nullptr, "gamescopeX", false},
      {nullptr, "notgamescope", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::gamescopeSession(c.wayland, c.desktop), c.want)
        << (c.wayland ? c.wayland : "-") << " " << (c.desktop ? c.desktop : "-");
}

// A held direction as a person holding a key sees it: one press, a pause, then a steady beat.
TEST(PadRepeat, AHeldDirectionRepeatsLikeAHeldKey) {
  using shell::PadButton;
  shell::PadRepeat r;
  EXPECT_EQ(r.due(0), std::nullopt);
  r.down(PadButton::down, 1000);
  std::vector<uint64_t> at;
  for (uint64_t ms = 1000; ms <= 1800; ms += 33)  // the ticks of 30 a second
    if (auto d = r.due(ms)) {
      EXPECT_EQ(*d, PadButton::down);
      at.push_back(ms);
    }
  EXPECT_EQ(at, (std::vector<uint64_t>{1429, 1528, 1627, 1726}));

  // A tick three seconds late gives one press, and the beat goes on from there.
  EXPECT_EQ(r.due(4800), PadButton::down);
  EXPECT_EQ(r.due(4850), std::nullopt);
  EXPECT_EQ(r.due(4900), PadButton::down);

  // Another direction takes over; letting go of the first changes nothing, of the second ends it.
  r.down(PadButton::right, 5000);
  r.up(PadButton::down);
  EXPECT_EQ(r.due(5400), PadButton::right);
  r.up(PadButton::right);
  EXPECT_EQ(r.due(6000), std::nullopt);
}

TEST(PadSticks, TheLeftStickAsADirection) {
  using shell::PadButton;
  using D = std::optional<PadButton>;
  struct Case {
    int x, y;
    D held, want;
  } cases[] = {
      {0, 0, {}, {}},
      {8000, -12000, {}, {}},                        // a drift: inside half-way on both axes
      {0, 16384, {}, PadButton::down},               // y grows downwards
      {0, -32768, {}, PadButton::up},
      {32767, 0, {}, PadButton::right},
      {-20000, 5000, {}, PadButton::left},
      {20000, 25000, {}, PadButton::down},           // a diagonal: the larger axis
      {-25000, -25000, {}, PadButton::left},         // an even one: across
      {0, 12000, PadButton::down, PadButton::down},  // on the way back: held until inside a third
      {0, 10000, PadButton::down, {}},
      {25000, 12000, PadButton::down, PadButton::down},  // held beats a larger other axis
      {25000, 9000, PadButton::down, PadButton::right},
      {0, -20000, PadButton::down, PadButton::up},   // flicked across
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::stickDirection(c.x, c.y, c.held), c.want) << c.x << "," << c.y;
}

TEST(PadSticks, TheRightStickAsAWheel) {
  EXPECT_EQ(shell::stickScroll(0), 0);
  EXPECT_EQ(shell::stickScroll(8192), 0);    // the dead zone
  EXPECT_EQ(shell::stickScroll(-8000), 0);
  EXPECT_DOUBLE_EQ(shell::stickScroll(-32768), 0.5);  // up: away from the user, as the wheel
  EXPECT_DOUBLE_EQ(shell::stickScroll(32767), -0.5);
  // Gentle near the dead zone, so that a short push moves the list a little.
  const double quarter = shell::stickScroll(8192 + (32767 - 8192) / 2);
  EXPECT_NEAR(quarter, -0.125, 1e-4);
  for (int y = 8192; y < 32767; y += 997) EXPECT_LE(shell::stickScroll(y + 997), shell::stickScroll(y)) << y;
}

TEST(WindowTicker, DeadlinesCountFromTheStart) {
  auto t0 = shell::Ticker::clock::time_point(1000s);
  shell::Ticker t(t0, 30);
  EXPECT_EQ(t.due(1) - t0, 33'333'333ns);
  EXPECT_EQ(t.due(2) - t0, 66'666'666ns);
  EXPECT_EQ(t.due(30) - t0, 1s);  // no rounding carried over 30 ticks
  EXPECT_EQ(t.due(30 * 3600 * 24 * 365) - t0, 3600s * 24 * 365);

  // On time, or a little late: every tick in turn.
  EXPECT_EQ(t.next(t0), t.due(1));
  EXPECT_EQ(t.next(t.due(1) + 1ms), t.due(2));
  EXPECT_EQ(t.next(t.due(2) + 30ms), t.due(3));  // late but by less than a period: not skipped
  // A tick that held the loop for 10.5 s: the ones missed are dropped, the clock does not rush.
  auto late = t0 + 10500ms;
  EXPECT_EQ(t.next(late), t.due(315));
  EXPECT_LE(t.due(315), late);
  EXPECT_EQ(t.next(late), t.due(316));
  EXPECT_GT(t.due(316), late);
}

// A window on the offscreen driver, and SDL events pushed into its queue as the system would.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("GDK_SCALE", nullptr);
    env.set("QT_SCALE_FACTOR", nullptr);
    auto w = shell::Window::open({.title = "test", .headless = true});
    ASSERT_TRUE(w) << w.error().msg;
    win.emplace(std::move(*w));
    win->tick(in);  // the first tick, which always reports an exposed window
  }

  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static void button(Uint32 type, int x, int y, Uint8 which = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    push(e);
  }
  static void motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    push(e);
  }
  static void wheel(float dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = int(dy);
    e.wheel.preciseY = dy;
    push(e);
  }
  static void key(SDL_Keycode sym, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    push(e);
  }
  static void window(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    push(e);
  }
  // The press values of n ticks.
  std::vector<int64_t> presses(int n) {
    std::vector<int64_t> out;
    for (int i = 0; i < n; i++) {
      win->tick(in);
      out.push_back(in.press);
    }
    return out;
  }

  EnvScope env;
  std::optional<shell::Window> win;
  Input in;
};

TEST_F(Headless, ReportsItsDriver) {
  EXPECT_EQ(win->driver(), "offscreen");
  EXPECT_TRUE(win->invisible());
  EXPECT_TRUE(in.exposed);
  win->tick(in);
  EXPECT_FALSE(in.exposed);
  window(SDL_WINDOWEVENT_EXPOSED);
  win->tick(in);
  EXPECT_TRUE(in.exposed);
}

TEST_F(Headless, PressDurations) {
  using V = std::vector<int64_t>;
  // Held over ticks: counted up, then 0 once released.
  button(SDL_MOUSEBUTTONDOWN, 10, 20);
  EXPECT_EQ(presses(3), (V{1, 2, 3}));
  button(SDL_MOUSEBUTTONUP, 10, 20);
  EXPECT_EQ(presses(2), (V{0, 0}));

  // Down and up between two ticks: the click is still seen, for one tick.
  button(SDL_MOUSEBUTTONDOWN, 30, 40);
  button(SDL_MOUSEBUTTONUP, 30, 40);
  EXPECT_EQ(presses(2), (V{1, 0}));

  // Two whole clicks between two ticks: two presses, on two ticks.
  for (int i = 0; i < 2; i++) {
    button(SDL_MOUSEBUTTONDOWN, 5, 5);
    button(SDL_MOUSEBUTTONUP, 5, 5);
  }
  EXPECT_EQ(presses(3), (V{1, 1, 0}));

  // Released and pressed again between two ticks while held: a new press.
  button(SDL_MOUSEBUTTONDOWN, 5, 5);
  EXPECT_EQ(presses(2), (V{1, 2}));
  button(SDL_MOUSEBUTTONUP, 5, 5);
  button(SDL_MOUSEBUTTONDOWN, 6, 6);
  EXPECT_EQ(presses(2), (V{1, 2}));
  button(SDL_MOUSEBUTTONUP, 6, 6);

  // The other buttons are no press.
  button(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_RIGHT);
  button(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_MIDDLE);
  EXPECT_EQ(presses(2), (V{0, 0}));
}

TEST_F(Headless, APressReportsWhereItBegan) {
  motion(100, 100);
  button(SDL_MOUSEBUTTONDOWN, 151, 76);
  motion(300, 200);  // moved on before the tick came
  win->tick(in);
  EXPECT_EQ(in.press, 1);
  EXPECT_EQ(in.x, 151);
  EXPECT_EQ(in.y, 76);
  EXPECT_TRUE(in.over);
  win->tick(in);
  EXPECT_EQ(in.press, 2);
  EXPECT_EQ(in.x, 300);
  EXPECT_EQ(in.y, 200);

  // The second of two clicks inside one tick reports its own place on its own tick.
  button(SDL_MOUSEBUTTONUP, 300, 200);
  win->tick(in);
  button(SDL_MOUSEBUTTONDOWN, 1, 2);
  button(SDL_MOUSEBUTTONUP, 1, 2);
  button(SDL_MOUSEBUTTONDOWN, 7, 8);
  button(SDL_MOUSEBUTTONUP, 7, 8);
  motion(9, 9);
  win->tick(in);
  EXPECT_EQ(std::tuple(in.press, in.x, in.y), std::tuple(1, 1, 2));
  win->tick(in);
  EXPECT_EQ(std::tuple(in.press, in.x, in.y), std::tuple(1, 7, 8));
  win->tick(in);
  EXPECT_EQ(std::tuple(in.press, in.x, in.y), std::tuple(0, 9, 9));

  window(SDL_WINDOWEVENT_LEAVE);
  win->tick(in);
  EXPECT_FALSE(in.over);
}

TEST_F(Headless, WheelIsPerTick) {
  wheel(1);
  wheel(0.5f);
  win->tick(in);
  EXPECT_DOUBLE_EQ(in.wheel, 1.5);
  win->tick(in);
  EXPECT_EQ(in.wheel, 0);
  wheel(-1);
  win->tick(in);
  EXPECT_DOUBLE_EQ(in.wheel, -1);
}

TEST_F(Headless, CloseIsARequestOnly) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  win->tick(in);
  EXPECT_TRUE(in.closeRequested);
  win->tick(in);
  EXPECT_FALSE(in.closeRequested);  // reported in the tick it came, not again
  window(SDL_WINDOWEVENT_CLOSE);
  win->tick(in);
  EXPECT_TRUE(in.closeRequested);
  // The window is still there and shows frames.
  std::vector<uint32_t> px(900 * 580, 0x336699);
  EXPECT_TRUE(win->present(reinterpret_cast<const uint8_t*>(px.data()), 900 * 4, 900, 580));
}

TEST_F(Headless, KeysAndText) {
  key(SDLK_TAB);
  key(SDLK_TAB, KMOD_LSHIFT);
  key(SDLK_KP_ENTER);
  key(SDLK_F5);  // not one of ours
  key(SDLK_PAGEDOWN, KMOD_RCTRL);
  key(SDLK_BACKSPACE);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::strcpy(t.text.text, "h\xc3\xa9");
  push(t);
  std::strcpy(t.text.text, "!");
  push(t);
  win->tick(in);
  ASSERT_EQ(in.keys.size(), 5u);
  EXPECT_EQ(in.keys[0].key, Key::tab);
  EXPECT_FALSE(in.keys[0].shift);
  EXPECT_EQ(in.keys[1].key, Key::tab);
  EXPECT_TRUE(in.keys[1].shift);
  EXPECT_EQ(in.keys[2].key, Key::enter);
  EXPECT_EQ(in.keys[3].key, Key::pageDown);
  EXPECT_TRUE(in.keys[3].ctrl);
  EXPECT_FALSE(in.keys[3].shift);
  EXPECT_EQ(in.keys[4].key, Key::backspace);
  EXPECT_EQ(in.text, "h\xc3\xa9!");
  win->tick(in);
  EXPECT_TRUE(in.keys.empty());
  EXPECT_TRUE(in.text.empty());
}

TEST_F(Headless, PresentRejectsAShortStride) {
  std::vector<uint32_t> px(10 * 10);
  auto st = win->present(reinterpret_cast<const uint8_t*>(px.data()), 9 * 4, 10, 10);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().msg, "present: a 10x10 frame cannot have rows of 36 bytes");
  EXPECT_FALSE(win->present(nullptr, 40, 10, 10));
}

TEST_F(Headless, OneWindowAtATime) {
  auto second = shell::Window::open({.title = "second", .headless = true});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().msg, "window: another window is already open");
  // The refused open took nothing down: the first still ticks and presents.
  std::vector<uint32_t> px(4, 0);
  EXPECT_TRUE(win->present(reinterpret_cast<const uint8_t*>(px.data()), 8, 2, 2));
}

// The offscreen driver keeps SDL's scale variables, so screen shots can be made at any scale.
TEST(WindowHeadless, SizeFollowsTheScaleVariables) {
  struct Case {
    const char *gdk, *qt;
    double k;
    int w, h;
  } cases[] = {
      {nullptr, nullptr, 1, 900, 580},
      {"2", nullptr, 2, 1800, 1160},
      {nullptr, "1.5", 1.5, 1350, 870},
      {"bad", "1.25", 1.25, 1125, 725},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "GDK_SCALE=" << (c.gdk ? c.gdk : "(unset)")
                                    << " QT_SCALE_FACTOR=" << (c.qt ? c.qt : "(unset)"));
    EnvScope env;
    env.set("GDK_SCALE", c.gdk);
    env.set("QT_SCALE_FACTOR", c.qt);
    auto w = shell::Window::open({.title = "scale", .headless = true});
    ASSERT_TRUE(w) << w.error().msg;
    EXPECT_EQ(w->scale(), c.k);
    EXPECT_EQ(w->pixelWidth(), c.w);
    EXPECT_EQ(w->pixelHeight(), c.h);
  }
}

// The offscreen driver writes each shown frame to a BMP file in the current folder when asked to:
// what the window would show, pixel for pixel, with no display at all. For its scope the current
// folder is a scratch one, and the frames shown so far can be read back in order.
class OffscreenFrames {
 public:
  OffscreenFrames() : cwd_(std::filesystem::current_path()) {
    env_.set("GDK_SCALE", nullptr);
    env_.set("QT_SCALE_FACTOR", nullptr);
    env_.set("SDL_VIDEO_OFFSCREEN_SAVE_FRAMES", "1");
    std::filesystem::current_path(utf8Path(dir_.path()));
  }
  ~OffscreenFrames() { std::filesystem::current_path(cwd_); }
  OffscreenFrames(const OffscreenFrames&) = delete;
  OffscreenFrames& operator=(const OffscreenFrames&) = delete;

  // The frame files, numbered in the order shown.
  std::vector<std::filesystem::path> shown() const {
    std::vector<std::filesystem::path> frames;
    for (auto& e : std::filesystem::directory_iterator(utf8Path(dir_.path()))) frames.push_back(e.path());
    std::sort(frames.begin(), frames.end());
    return frames;
  }

 private:
  scratchDir dir_;
  EnvScope env_;
  std::filesystem::path cwd_;
};

// A frame file's pixels as 0xrrggbb; empty when it does not read.
struct FramePixels {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};
FramePixels readFrame(const std::filesystem::path& file) {
  FramePixels f;
  SDL_Surface* bmp = SDL_LoadBMP(pathText(file).c_str());  // SDL takes UTF-8
  if (!bmp) return f;
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(bmp, SDL_PIXELFORMAT_RGB888, 0);
  SDL_FreeSurface(bmp);
  if (!rgb) return f;
  f.w = rgb->w;
  f.h = rgb->h;
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x)
      f.px.push_back(static_cast<const uint32_t*>(rgb->pixels)[y * rgb->pitch / 4 + x] & 0xffffff);
  SDL_FreeSurface(rgb);
  return f;
}

TEST(WindowHeadless, PresentedFrameIsWhatIsShown) {
  OffscreenFrames out;
  {
    auto w = shell::Window::open({.title = "frame", .width = 40, .height = 30, .headless = true});
    ASSERT_TRUE(w) << w.error().msg;
    // Rows padded past their width, as cairo may pad them; left half red, right half blue.
    const int stride = 48 * 4;
    std::vector<uint32_t> px(stride / 4 * 30, 0x00ff00);
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 40; x++) px[y * 48 + x] = x < 20 ? 0xff0000 : 0x0000ff;
    ASSERT_TRUE(w->present(reinterpret_cast<const uint8_t*>(px.data()), stride, 40, 30));
  }
  const auto frames = out.shown();
  ASSERT_EQ(frames.size(), 1u);
  const FramePixels f = readFrame(frames[0]);
  ASSERT_EQ(f.w, 40) << SDL_GetError();
  ASSERT_EQ(f.h, 30);
  EXPECT_EQ(f.at(0, 0), 0xff0000u);
  EXPECT_EQ(f.at(19, 29), 0xff0000u);
  EXPECT_EQ(f.at(20, 0), 0x0000ffu);
  EXPECT_EQ(f.at(39, 29), 0x0000ffu);
}

// Only the rectangles named as changed reach what is shown: a change outside them stays unseen
// until a present that names it, or one that names nothing and so sends everything.
TEST(WindowHeadless, PresentsOnlyTheChangedRectangles) {
  OffscreenFrames out;
  const int w = 40, h = 30, stride = 44 * 4;  // rows padded past their width
  std::vector<uint32_t> px(stride / 4 * h, 0xff0000);
  auto paint = [&](int x0, int y0, uint32_t c) {
    for (int y = y0; y < y0 + 4; y++)
      for (int x = x0; x < x0 + 4; x++) px[size_t(y) * (stride / 4) + size_t(x)] = c;
  };
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(px.data());
  {
    auto win = shell::Window::open({.title = "rects", .width = w, .height = h, .headless = true});
    ASSERT_TRUE(win) << win.error().msg;
    ASSERT_TRUE(win->present(bytes, stride, w, h));
    paint(2, 2, 0x0000ff);
    paint(30, 20, 0x00ff00);
    const shell::Rect first[] = {{2, 2, 4, 4}};
    ASSERT_TRUE(win->present(bytes, stride, w, h, first));
    // Rectangles reaching past the frame are cut to it.
    const shell::Rect second[] = {{28, 18, 400, 400}, {-5, -5, 2, 2}};
    paint(0, 0, 0xffffff);
    ASSERT_TRUE(win->present(bytes, stride, w, h, second));
    ASSERT_TRUE(win->present(bytes, stride, w, h));
  }
  const auto frames = out.shown();
  ASSERT_EQ(frames.size(), 4u);
  struct Seen {
    uint32_t square, corner, away;  // at (3, 3), (0, 0) and (31, 21)
  } want[] = {
      {0xff0000, 0xff0000, 0xff0000},
      {0x0000ff, 0xff0000, 0xff0000},
      {0x0000ff, 0xff0000, 0x00ff00},
      {0xffffff, 0xffffff, 0x00ff00},
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(frames[i].filename().string());
    const FramePixels f = readFrame(frames[i]);
    ASSERT_EQ(f.w, w) << SDL_GetError();
    ASSERT_EQ(f.h, h);
    EXPECT_EQ(f.at(3, 3), want[i].square);
    EXPECT_EQ(f.at(0, 0), want[i].corner);
    EXPECT_EQ(f.at(31, 21), want[i].away);
  }
}

#ifdef _WIN32
// Windows always has its desktop: DISPLAY means nothing there (Wine sets it for its own driver,
// which keeps its connection when the variable leaves the process's environment).
TEST(WindowOpen, NeedsNoDisplayVariableOnWindows) {
  EnvScope env;
  env.set("DISPLAY", nullptr);
  env.set("WAYLAND_DISPLAY", nullptr);
  EXPECT_TRUE(shell::hasDisplay());
  auto w = shell::Window::open({.title = "no display variables"});
  ASSERT_TRUE(w) << w.error().msg;
  EXPECT_EQ(w->driver(), "windows");
  EXPECT_FALSE(w->invisible());
}
#else
TEST(WindowOpen, NeedsADisplayUnlessHeadless) {
  EnvScope env;
  env.set("DISPLAY", nullptr);
  env.set("WAYLAND_DISPLAY", "");
  EXPECT_FALSE(shell::hasDisplay());
  auto w = shell::Window::open({.title = "no display"});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().msg, "the window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set");

  // A display that cannot be reached: SDL would fall back to its invisible driver, which only
  // a headless window may run on.
  env.set("DISPLAY", ":65000");
  EXPECT_TRUE(shell::hasDisplay());
  auto v = shell::Window::open({.title = "unreachable"});
  if (v) {
    EXPECT_FALSE(v->invisible()) << "opened on " << v->driver();
  } else {
    EXPECT_NE(v.error().msg.find("no display could be opened"), std::string::npos) << v.error().msg;
  }
}
#endif

}  // namespace
