// The window shell on a real X server (Xvfb, started here on a free display): the window's size
// at each scale and fitted to smaller screens, the pixels it shows, real clicks, wheel and keys
// through xdotool, and the window manager's close message. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "window/window.h"

#include <SDL.h>

// Last: Xlib defines macros (Status, Bool, None) that would garble the headers above.
#include "xvfb.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Xvfb* server = nullptr;

// A failed request on the checking connection is a failed check, not the end of the process
// (Xlib's default handler exits).
int xError(Display* dpy, XErrorEvent* e) {
  char text[256];
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  ADD_FAILURE() << "X error: " << text << " (request " << int(e->request_code) << ")";
  return 0;
}

class OnXvfb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!onPath("Xvfb")) return;
    XSetErrorHandler(xError);
    server = new Xvfb;
    if (!server->start()) {
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_NE(server, nullptr) << "Xvfb did not start";
    dpy = server->dpy();
    saveEnv("DISPLAY", server->name().c_str());
    saveEnv("WAYLAND_DISPLAY", nullptr);
    saveEnv("GDK_SCALE", nullptr);
    saveEnv("QT_SCALE_FACTOR", nullptr);
    // This display has no session bus; without an address libdbus (which SDL uses for input
    // methods) would try to start one for it, and keep what it read for the life of the process.
    saveEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-bus");
    setResources(nullptr);
  }
  void TearDown() override {
    win.reset();
    if (dpy) setResources(nullptr);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  void saveEnv(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }

  // The resource database that desktops publish on the root window, as xrdb would.
  void setResources(const char* text) {
    Window root = DefaultRootWindow(dpy);
    if (text)
      XChangeProperty(dpy, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
    else
      XDeleteProperty(dpy, root, XA_RESOURCE_MANAGER);
    XSync(dpy, False);
  }

  void open(const char* title = "vesk window test", shell::AppId* appId = nullptr) {
    auto w = shell::Window::open({.title = title, .appId = appId});
    ASSERT_TRUE(w) << w.error().msg;
    win.emplace(std::move(*w));
    wid = find(title);
    ASSERT_NE(wid, 0u) << "no top-level window named " << title;
  }

  // A text property of a window, as stored; nullopt when it is not set.
  std::optional<std::string> property(::Window w, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 4096, False, type, &actual, &format, &n,
                           &after, &data) != Success || !data)
      return std::nullopt;
    std::string v(reinterpret_cast<char*>(data), actual == type ? n : 0);
    XFree(data);
    if (actual != type) return std::nullopt;
    return v;
  }
  std::optional<std::string> netName(::Window w) {
    return property(w, "_NET_WM_NAME", XInternAtom(dpy, "UTF8_STRING", False));
  }

  // The top-level window with this title (there is no window manager to reparent it).
  ::Window find(const std::string& title) {
    ::Window root = DefaultRootWindow(dpy), parent = 0, *kids = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++)
      if (netName(kids[i]) == title) found = kids[i];
    if (kids) XFree(kids);
    return found;
  }

  XWindowAttributes attributes() {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, wid, &a);
    return a;
  }

  // Ticks until pred holds or n ticks have passed; whether it held.
  bool tickUntil(const std::function<bool()>& pred, int n = 90) {
    for (int i = 0; i < n; i++) {
      win->tick(in);
      if (pred()) return true;
    }
    return false;
  }

  static int run(const std::string& cmd) { return std::system(cmd.c_str()); }
  void xdotool(const std::string& args) {
    ASSERT_EQ(run("xdotool " + args), 0) << "xdotool " << args;
  }

  Display* dpy = nullptr;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  std::optional<shell::Window> win;
  ::Window wid = 0;
  shell::Input in;
};

#define NEED_XDOTOOL() \
  if (!onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)"

TEST_F(OnXvfb, OpensAtTheDesktopScale) {
  struct Case {
    const char *gdk, *qt, *resources;
    double k;
    int w, h;
  } cases[] = {
      {nullptr, nullptr, nullptr, 1, 900, 580},
      {"2", nullptr, nullptr, 2, 1800, 1160},
      {nullptr, nullptr, "Xft.antialias:\t1\nXft.dpi:\t144\n", 1.5, 1350, 870},
      {nullptr, nullptr, "Xft.dpi:\t96\n", 1, 900, 580},
      {"1", nullptr, "Xft.dpi:\t192\n", 1, 900, 580},  // the variable wins over the desktop
      {nullptr, "1.25", "Xft.dpi:\t192\n", 1.25, 1125, 725},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "GDK_SCALE=" << (c.gdk ? c.gdk : "-") << " QT_SCALE_FACTOR="
                                    << (c.qt ? c.qt : "-") << " resources=" << (c.resources ? c.resources : "-"));
    saveEnv("GDK_SCALE", c.gdk);
    saveEnv("QT_SCALE_FACTOR", c.qt);
    setResources(c.resources);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(win->driver(), "x11");
    EXPECT_FALSE(win->invisible());
    EXPECT_EQ(win->scale(), c.k);
    XWindowAttributes a = attributes();
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(a.width, c.w);
    EXPECT_EQ(a.height, c.h);
    EXPECT_EQ(win->pixelWidth(), c.w);
    EXPECT_EQ(win->pixelHeight(), c.h);
    win.reset();
  }
}

// A desktop's panels leave a usable area (the work area a window manager publishes on the root
// window); a window that fits keeps its scale, a larger one is lowered until it fits, down to 1,
// and one that does not fit even then opens at the area's top left.
TEST_F(OnXvfb, FitsTheUsableArea) {
  struct Case {
    const char* screen;
    long area[4];  // x, y, width, height
    const char* gdk;
    double k;
    int x, y, w, h;
  } cases[] = {
      {"1920x1080x24", {0, 40, 1920, 1040}, "1.5", 1.5, 285, 125, 1350, 870},  // fits: centred in the area
      {"1280x800x24", {0, 40, 1280, 760}, "1.5", 760.0 / 580, 50, 40, 1179, 760},
      {"1280x800x24", {100, 0, 1180, 800}, "2", 1180.0 / 900, 100, 20, 1180, 760},
      {"800x600x24", {0, 30, 800, 570}, "1.5", 1, 0, 30, 900, 580},
      {"800x600x24", {0, 0, 800, 600}, nullptr, 1, 0, 0, 900, 580},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen << " area " << c.area[0] << "," << c.area[1] << " " << c.area[2]
                                    << "x" << c.area[3] << " GDK_SCALE=" << (c.gdk ? c.gdk : "-"));
    Xvfb own;
    ASSERT_TRUE(own.start(c.screen));
    // The window goes before its server does, and the checks go back to the suite's server.
    struct Back {
      std::function<void()> fn;
      ~Back() { fn(); }
    } back{[this] {
      win.reset();
      dpy = server->dpy();
    }};
    dpy = own.dpy();
    saveEnv("DISPLAY", own.name().c_str());
    saveEnv("GDK_SCALE", c.gdk);
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(c.area), 4);
    XSync(dpy, False);
    auto w = shell::Window::open({.title = "vesk fit test", .fitScreen = true});
    ASSERT_TRUE(w) << w.error().msg;
    win.emplace(std::move(*w));
    wid = find("vesk fit test");
    ASSERT_NE(wid, 0u);
    EXPECT_DOUBLE_EQ(win->scale(), c.k);
    XWindowAttributes a = attributes();
    EXPECT_EQ(a.x, c.x);
    EXPECT_EQ(a.y, c.y);
    EXPECT_EQ(a.width, c.w);
    EXPECT_EQ(a.height, c.h);
    EXPECT_EQ(win->pixelWidth(), c.w);
  }
}

// Screen shots may run while a display is there; the window must still not appear on it.
TEST_F(OnXvfb, HeadlessStaysOffTheScreen) {
  auto w = shell::Window::open({.title = "vesk headless", .headless = true});
  ASSERT_TRUE(w) << w.error().msg;
  w->tick(in);
  EXPECT_EQ(w->driver(), "offscreen");
  EXPECT_EQ(find("vesk headless"), 0u);
  // The offscreen driver has no wait for events: a rest is a tick at the rate, not SDL looking
  // at its queue every millisecond until the rest is over.
  const auto t0 = std::chrono::steady_clock::now();
  w->tick(in, std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// What XGetImage reads from the screen where the window is.
uint32_t pixelAt(Display* dpy, ::Window w, int x, int y) {
  XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0xdeadbeef;
  uint32_t v = uint32_t(XGetPixel(img, 0, 0)) & 0xffffff;
  XDestroyImage(img);
  return v;
}

TEST_F(OnXvfb, ShowsThePresentedFrame) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Rows padded past their width; left half red, right half blue, a green square at (100, 200).
  const int w = 900, h = 580, stride = (w + 16) * 4;
  std::vector<uint32_t> px(stride / 4 * h, 0xffffff);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = x < 450 ? 0xff0000 : 0x0000ff;
      if (x >= 100 && x < 110 && y >= 200 && y < 210) c = 0x00ff00;
      px[y * (stride / 4) + x] = c;
    }
  auto shown = [&] {
    return pixelAt(dpy, wid, 0, 0) == 0xff0000 && pixelAt(dpy, wid, 899, 579) == 0x0000ff;
  };
  ASSERT_TRUE(tickUntil([&] {
    EXPECT_TRUE(win->present(reinterpret_cast<const uint8_t*>(px.data()), stride, w, h));
    return shown();
  }, 30));
  EXPECT_EQ(pixelAt(dpy, wid, 449, 300), 0xff0000u);
  EXPECT_EQ(pixelAt(dpy, wid, 450, 300), 0x0000ffu);
  EXPECT_EQ(pixelAt(dpy, wid, 100, 200), 0x00ff00u);
  EXPECT_EQ(pixelAt(dpy, wid, 109, 209), 0x00ff00u);
  EXPECT_EQ(pixelAt(dpy, wid, 110, 209), 0xff0000u);
  EXPECT_EQ(pixelAt(dpy, wid, 0, 579), 0xff0000u);
}

// What the X server holds after a present naming one changed rectangle: that rectangle's new
// pixels, and the old ones wherever the buffer changed outside it.
TEST_F(OnXvfb, SendsOnlyTheChangedRectangles) {
  ASSERT_NO_FATAL_FAILURE(open());
  const int w = 900, h = 580;
  std::vector<uint32_t> px(size_t(w) * h, 0x202020);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(px.data());
  ASSERT_TRUE(tickUntil([&] {
    EXPECT_TRUE(win->present(bytes, w * 4, w, h));
    return pixelAt(dpy, wid, 450, 290) == 0x202020;
  }, 30));
  for (int y = 196; y < 210; y++)
    for (int x = 36; x < 864; x++) px[size_t(y) * w + size_t(x)] = x < 100 ? 0xff8080 : 0x80ff80;
  const shell::Rect bar[] = {{36, 196, 64, 14}};
  ASSERT_TRUE(win->present(bytes, w * 4, w, h, bar));
  win->tick(in);
  EXPECT_EQ(pixelAt(dpy, wid, 36, 196), 0xff8080u);
  EXPECT_EQ(pixelAt(dpy, wid, 99, 209), 0xff8080u);
  EXPECT_EQ(pixelAt(dpy, wid, 100, 200), 0x202020u);  // changed, but not named
  EXPECT_EQ(pixelAt(dpy, wid, 863, 209), 0x202020u);
  EXPECT_EQ(pixelAt(dpy, wid, 35, 196), 0x202020u);
  ASSERT_TRUE(win->present(bytes, w * 4, w, h));
  win->tick(in);
  EXPECT_EQ(pixelAt(dpy, wid, 100, 200), 0x80ff80u);
  EXPECT_EQ(pixelAt(dpy, wid, 863, 209), 0x80ff80u);
}

// The software path must not pull in the OpenGL stack (Mesa, LLVM): that costs several times
// the CPU and memory for the same pixels.
TEST_F(OnXvfb, SoftwarePathLoadsNoOpenGL) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<uint32_t> px(900 * 580, 0x808080);
  ASSERT_TRUE(win->present(reinterpret_cast<const uint8_t*>(px.data()), 900 * 4, 900, 580));
  win->tick(in);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* lib : {"libGLX_mesa", "libEGL_mesa", "_dri.so", "libLLVM", "libgallium"})
      EXPECT_EQ(line.find(lib), std::string::npos) << line;
  }
}

// The program runs in the C locale (it never calls setlocale), where Xlib's text conversion
// cannot carry an em dash.
TEST_F(OnXvfb, TitleIsUtf8AndChangeable) {
  ASSERT_NO_FATAL_FAILURE(open("Spiel — vesk installer v0.1.0"));  // found by its _NET_WM_NAME
  EXPECT_EQ(property(wid, "WM_NAME", XA_STRING), "Spiel ? vesk installer v0.1.0");
  win->setTitle("Über — vesk");
  win->tick(in);
  EXPECT_EQ(netName(wid), "Über — vesk");
  EXPECT_EQ(property(wid, "WM_NAME", XA_STRING), "\xdc" "ber ? vesk");  // Latin-1
  EXPECT_EQ(property(wid, "_NET_WM_ICON_NAME", XInternAtom(dpy, "UTF8_STRING", False)), "Über — vesk");
}

// Docks match a window to its desktop entry by the X11 class. The programs started later inherit
// the environment: they must not get the launcher's class, and one the user set stays theirs.
TEST_F(OnXvfb, CarriesTheApplicationIdAndLeavesTheEnvironmentAsItWas) {
  for (const char* before : {static_cast<const char*>(nullptr), "users-own-class"}) {
    SCOPED_TRACE(before ? before : "(unset)");
    saveEnv("SDL_VIDEO_X11_WMCLASS", before);
    saveEnv("SDL_VIDEO_WAYLAND_WMCLASS", nullptr);
    shell::AppId id("io.vesk.Test");
    ASSERT_NO_FATAL_FAILURE(open("vesk class test", &id));
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(dpy, wid, &hint), 0);
    EXPECT_STREQ(hint.res_name, "io.vesk.Test");
    EXPECT_STREQ(hint.res_class, "io.vesk.Test");
    XFree(hint.res_name);
    XFree(hint.res_class);
    const char* now = std::getenv("SDL_VIDEO_X11_WMCLASS");
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt,
              before ? std::optional<std::string>(before) : std::nullopt);
    EXPECT_EQ(std::getenv("SDL_VIDEO_WAYLAND_WMCLASS"), nullptr);
    win.reset();
  }
}

TEST_F(OnXvfb, ClicksGivePressDurations) {
  NEED_XDOTOOL();
  ASSERT_NO_FATAL_FAILURE(open());
  std::string w = std::to_string(wid);
  xdotool("mousemove --window " + w + " 150 75 click 1");
  ASSERT_TRUE(tickUntil([&] { return in.press != 0; }));
  EXPECT_EQ(in.press, 1);
  EXPECT_EQ(in.x, 150);
  EXPECT_EQ(in.y, 75);
  EXPECT_TRUE(in.over);
  win->tick(in);
  EXPECT_EQ(in.press, 0);

  // Held: 1, 2, 3, ... until the button comes up, then 0.
  xdotool("mousemove --window " + w + " 300 200 mousedown 1");
  ASSERT_TRUE(tickUntil([&] { return in.press != 0; }));
  std::vector<int64_t> seen{in.press};
  for (int i = 0; i < 4; i++) {
    win->tick(in);
    seen.push_back(in.press);
  }
  xdotool("mouseup 1");
  ASSERT_TRUE(tickUntil([&] {
    seen.push_back(in.press);
    return in.press == 0;
  }));
  for (size_t i = 0; i + 1 < seen.size(); i++) EXPECT_EQ(seen[i], int64_t(i + 1)) << "tick " << i;
  EXPECT_GE(seen.size(), 6u);
  EXPECT_EQ(in.x, 300);
  EXPECT_EQ(in.y, 200);
}

// A screen at rest: the tick sleeps in the wait for events, not thirty times a second, and
// input or another thread's wake ends the sleep at once.
TEST_F(OnXvfb, ARestingTickSleepsUntilInputOrAWake) {
  NEED_XDOTOOL();
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(open());
  // The first frame never waits.
  auto t0 = Clock::now();
  win->tick(in, 20s);
  EXPECT_TRUE(in.exposed);
  EXPECT_LT(Clock::now() - t0, 10s);
  for (int i = 0; i < 10; i++) win->tick(in);  // the window's appearing, at the rate

  // Nothing comes: a tick per rest.
  t0 = Clock::now();
  int ticks = 0;
  while (Clock::now() - t0 < 1500ms) {
    win->tick(in, 500ms);
    ++ticks;
  }
  EXPECT_LE(ticks, 4);

  std::thread waker([] {
    std::this_thread::sleep_for(200ms);
    shell::wake();
    shell::wake();  // one more before the tick has taken the first adds nothing
  });
  t0 = Clock::now();
  win->tick(in, 20s);
  EXPECT_LT(Clock::now() - t0, 10s);
  waker.join();

  // A click wakes it, and comes in the tick it woke (or the one after, when the pointer's move
  // came first).
  const std::string w = std::to_string(wid);
  std::thread clicker([w] { run("xdotool mousemove --window " + w + " 150 75 click 1"); });
  t0 = Clock::now();
  bool clicked = false;
  for (int i = 0; i < 4 && !clicked; i++) {
    win->tick(in, 20s);
    clicked = in.press == 1;
  }
  clicker.join();
  EXPECT_TRUE(clicked);
  EXPECT_LT(Clock::now() - t0, 10s);
  EXPECT_EQ(in.x, 150);

  win.reset();
  shell::wake();  // no window: nothing to wake, and no harm
}

// What reached the window while a woken tick was being used is not left for the rest after it:
// a second click that came in the same batch as the first (a busy moment, a quick double
// click), and a wake from another thread while the woken tick's frame is made.
TEST_F(OnXvfb, AWokenTickLeavesNothingWaitingForTheNextRest) {
  NEED_XDOTOOL();
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(open());
  for (int i = 0; i < 10; i++) win->tick(in);
  const std::string w = std::to_string(wid);
  xdotool("mousemove --window " + w + " 150 75");
  for (int i = 0; i < 3; i++) win->tick(in);  // the pointer's move taken

  // Both clicks are in the queue before the tick looks: one press a tick, the second at once.
  xdotool("click 1 click 1");
  std::vector<int64_t> presses;
  auto t0 = Clock::now();
  for (int i = 0; i < 6 && std::count(presses.begin(), presses.end(), 1) < 2; i++) {
    win->tick(in, 20s);
    presses.push_back(in.press);
  }
  EXPECT_EQ(std::count(presses.begin(), presses.end(), 1), 2);
  EXPECT_LT(Clock::now() - t0, 5s);

  // Woken by another thread, then (as if while that tick's frame were made) woken again: the
  // next tick does not sleep through the second wake.
  std::thread waker([] {
    std::this_thread::sleep_for(100ms);
    shell::wake();
  });
  win->tick(in, 20s);
  waker.join();
  shell::wake();
  t0 = Clock::now();
  win->tick(in, 20s);
  EXPECT_LT(Clock::now() - t0, 5s);
}

TEST_F(OnXvfb, WheelNotches) {
  NEED_XDOTOOL();
  ASSERT_NO_FATAL_FAILURE(open());
  xdotool("mousemove --window " + std::to_string(wid) + " 400 300");
  for (auto [button, want] : {std::pair{4, 1.0}, std::pair{5, -1.0}, std::pair{4, 1.0}}) {
    xdotool("click " + std::to_string(button));
    double sum = 0;
    ASSERT_TRUE(tickUntil([&] {
      sum += in.wheel;
      return sum != 0;
    }));
    for (int i = 0; i < 3; i++) {  // nothing more comes of one notch
      win->tick(in);
      sum += in.wheel;
    }
    EXPECT_EQ(sum, want) << "button " << button;
  }
}

TEST_F(OnXvfb, Keys) {
  NEED_XDOTOOL();
  ASSERT_NO_FATAL_FAILURE(open());
  xdotool("mousemove --window " + std::to_string(wid) + " 400 300");
  xdotool("key Tab shift+Tab Return Escape Up Next Home BackSpace space");
  xdotool("type ok");
  std::vector<shell::Keystroke> keys;
  std::string text;
  ASSERT_TRUE(tickUntil([&] {
    keys.insert(keys.end(), in.keys.begin(), in.keys.end());
    text += in.text;
    return text.find("ok") != std::string::npos;
  }));
  using shell::Key;
  std::vector<Key> want{Key::tab, Key::tab, Key::enter, Key::escape, Key::up, Key::pageDown, Key::home,
                        Key::backspace, Key::space};
  ASSERT_EQ(keys.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(keys[i].key, want[i]) << "key " << i;
    EXPECT_EQ(keys[i].shift, i == 1) << "key " << i;
  }
  EXPECT_EQ(text, " ok");  // space types a blank too
}

TEST_F(OnXvfb, PointerShapes) {
  ASSERT_NO_FATAL_FAILURE(open());
  SDL_Cursor* arrow = SDL_GetCursor();
  ASSERT_NE(arrow, nullptr);
  win->setCursor(shell::Cursor::hand);
  SDL_Cursor* hand = SDL_GetCursor();
  EXPECT_NE(hand, arrow);
  win->setCursor(shell::Cursor::hand);
  EXPECT_EQ(SDL_GetCursor(), hand);
  win->setCursor(shell::Cursor::arrow);
  EXPECT_EQ(SDL_GetCursor(), arrow);
}

// What a window manager sends when the close box is clicked. xdotool's windowclose would
// destroy the window instead, which is not what a close box does.
void sendDelete(Display* dpy, ::Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &e);
  XSync(dpy, False);
}

TEST_F(OnXvfb, CloseBoxOnlyRaisesARequest) {
  ASSERT_NO_FATAL_FAILURE(open());
  sendDelete(dpy, wid);
  ASSERT_TRUE(tickUntil([&] { return in.closeRequested; }));
  // Still there, still mapped, still showing what it is given.
  for (int i = 0; i < 3; i++) win->tick(in);
  EXPECT_FALSE(in.closeRequested);
  EXPECT_EQ(find("vesk window test"), wid);
  EXPECT_EQ(attributes().map_state, IsViewable);
  std::vector<uint32_t> px(900 * 580, 0x00ff00);
  ASSERT_TRUE(win->present(reinterpret_cast<const uint8_t*>(px.data()), 900 * 4, 900, 580));
  XSync(dpy, False);
  EXPECT_TRUE(tickUntil([&] { return pixelAt(dpy, wid, 450, 290) == 0x00ff00; }, 30));
}

// The close box pressed while the window rests, and the window taken down at once, as the
// program does: nothing of SDL's waking of its wait may reach the server after the window has
// gone as an X error (whose default handler ends the process with status 1). The server orders
// two connections' requests as it likes, so it is tried a number of times.
TEST_F(OnXvfb, ClosedAtRestGoesWithoutAnXError) {
  using namespace std::chrono_literals;
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_NO_FATAL_FAILURE(open());
    for (int i = 0; i < 3; i++) win->tick(in);
    std::thread closer([d = dpy, w = wid] {
      std::this_thread::sleep_for(30ms);
      sendDelete(d, w);
    });
    for (int i = 0; i < 5 && !in.closeRequested; i++) win->tick(in, 5s);
    closer.join();
    EXPECT_TRUE(in.closeRequested);
    win.reset();
    XSync(dpy, False);
  }
}

}  // namespace
