// A gamepad in the real window and frame loop: the program's record from newApp, the window on
// an Xvfb of the test's own, and SDL's virtual pad plugged in after the window opened, pressed
// and pushed as a player would, on the start screen, the picker and the folder chooser. Folder dialogs are a fake zenity on PATH. Skipped without Xvfb.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/app.h"
#include "catalog/picker.h"
#include "scratch.h"
#include "screens/screens.h"
#include "window/window.h"

// Last: Xlib's macros would garble the headers above.
#include "xvfb.h"
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

// The records stay to the end of the run: a dialog task may outlive its test.
std::vector<std::unique_ptr<App>> keep;

class PadInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_TRUE(x.start());
    display.emplace("DISPLAY", x.name());
    // No session bus: the folder dialog is the fake zenity below.
    bus.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-test-bus");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("GDK_SCALE");
    ::unsetenv("QT_SCALE_FACTOR");
    ::unsetenv("GAMESCOPE_WAYLAND_DISPLAY");
    bin = home.dir.mkdir("bin");
    fs::copy_file(sourceDir() + "/tests/fixtures/after/fake-tool.sh", bin + "/zenity");
    ::chmod((bin + "/zenity").c_str(), 0755);
    path.emplace("PATH", bin);
    args = home.dir / "args";
    fakeArgs.emplace("FAKE_ARGS", args);
    chosen = home.dir.mkdir("chosen root");
    fakeOut.emplace("FAKE_OUT", chosen);
  }

  void TearDown() override {
    if (pad) SDL_JoystickClose(pad);
    win.reset();  // before its server goes
  }

  // The record and the window, focused as a person's click would leave it, with nothing pressed.
  void open(bool allGames) {
    auto made = newApp(allGames, screenTable());
    ASSERT_TRUE(made) << made.error().msg;
    a = keep.emplace_back(std::move(*made)).get();
    auto w = shell::Window::open({.title = "vesk pad test", .fitScreen = true, .gamepads = true});
    ASSERT_TRUE(w) << w.error().msg;
    win.emplace(std::move(*w));
    tick(3);
    wid = topLevel();
    ASSERT_NE(wid, 0u);
    XSetInputFocus(x.dpy(), wid, RevertToParent, CurrentTime);
    XSync(x.dpy(), False);
    ASSERT_TRUE(frames(90, [&] { return SDL_GetKeyboardFocus() != nullptr; })) << "the window never had the focus";
  }

  // A pad plugged in; true once the window has taken it.
  bool plugIn() {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.name = "vesk test pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) {
      ADD_FAILURE() << "attaching a virtual pad: " << SDL_GetError();
      return false;
    }
    pad = SDL_JoystickOpen(index);
    if (!pad) return false;
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    return frames(30, [id] { return SDL_GameControllerFromInstanceID(id) != nullptr; });
  }
  bool unplug() {
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    pad = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    return frames(30, [id] { return SDL_GameControllerFromInstanceID(id) == nullptr; });
  }

  // One turn of the frame loop as the program runs it; then pred. True as soon as pred holds.
  bool frames(int n, const std::function<bool()>& pred) {
    for (int i = 0; i < n; ++i) {
      win->tick(in, a->rest());
      a->kit.k = win->scale();
      if (in.over) a->kit.setPointer(in.x, in.y);
      else a->kit.clearPointer();
      a->Update(in);
      if (in.exposed) a->kit.forceRaster();
      if (Draw(*a, win->pixelWidth(), win->pixelHeight()))
        (void)win->present(a->kit.pixels(), a->kit.stride(), a->kit.imageW(), a->kit.imageH());
      if (pred()) return true;
    }
    return false;
  }
  void tick(int n = 1) { frames(n, [] { return false; }); }

  // A button pressed for one tick and let go.
  void press(SDL_GameControllerButton b) {
    SDL_JoystickSetVirtualButton(pad, b, 1);
    tick();
    SDL_JoystickSetVirtualButton(pad, b, 0);
    tick();
  }

  ::Window topLevel() {
    ::Window root = DefaultRootWindow(x.dpy()), parent = 0, *kids = nullptr, found = 0;
    unsigned n = 0;
    XQueryTree(x.dpy(), root, &root, &parent, &kids, &n);
    for (unsigned i = 0; i < n && !found; i++) {
      XWindowAttributes at{};
      if (XGetWindowAttributes(x.dpy(), kids[i], &at) && at.map_state == IsViewable) found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
  }
  // What the screen shows at a window unit (k is 1 here).
  uint32_t shown(int ux, int uy) {
    XImage* img = XGetImage(x.dpy(), wid, ux, uy, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xdeadbeef;
    uint32_t v = uint32_t(XGetPixel(img, 0, 0)) & 0xffffff;
    XDestroyImage(img);
    return v;
  }
  static uint32_t hex(Rgba c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

  std::vector<std::string> called() const {
    std::ifstream f(args);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }

  Xvfb x;
  scratchHome home;
  std::optional<scopedEnv> display, bus, path, fakeArgs, fakeOut;
  std::string bin, args, chosen;
  App* a = nullptr;
  std::optional<shell::Window> win;
  ::Window wid = 0;
  shell::Input in;
  SDL_Joystick* pad = nullptr;
};

// The focus ring shows on the first press; down twice and A press the start screen's second
// button, "Change…", whose folder dialog then sets where the build goes.
TEST_F(PadInWindow, DownTwiceAndAPressTheSecondButton) {
  ASSERT_NO_FATAL_FAILURE(open(false));
  ASSERT_EQ(a->scr, scStart);
  ASSERT_TRUE(plugIn());
  tick(2);
  // The ring around "Choose folder…" (674, 162, 170 × 40) is 3 units wide in the accent.
  EXPECT_EQ(a->kit.focus, -1);
  EXPECT_EQ(shown(672, 182), hex(panel)) << "no ring before the pad is used";

  press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(a->kit.focus, 0);
  EXPECT_TRUE(frames(10, [&] { return shown(672, 182) == hex(a->accent); })) << "the ring on the first button";
  press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(a->kit.focus, 1);
  EXPECT_TRUE(frames(10, [&] { return shown(672, 308) == hex(a->accent) && shown(672, 182) == hex(panel); }))
      << "the ring moved to Change…";
  press(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(frames(300, [&] { return a->st.Root == chosen; })) << "Change… was not pressed";
  const auto call = called();
  ASSERT_GE(call.size(), 4u);
  EXPECT_EQ(call[0], "zenity");
  EXPECT_EQ(call[3], "--title=Where to build it");
}

TEST_F(PadInWindow, BOnTheChooseScreenGoesBack) {
  ASSERT_NO_FATAL_FAILURE(open(false));
  ASSERT_TRUE(plugIn());
  a->scr = scChoose;
  tick(2);
  press(SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(a->scr, scStart);
  // On the start screen, which has nowhere to go back to, B does nothing.
  press(SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(a->scr, scStart);
}

// The folder chooser drawn in the window with the pad alone: down to a row (the ring on it), A
// opens it, the right stick scrolls a long list, A on "Choose this folder" answers, B goes back.
TEST_F(PadInWindow, TheFolderChooserWithThePadAlone) {
  ASSERT_NO_FATAL_FAILURE(open(false));
  ASSERT_TRUE(plugIn());
  const std::string games = home.dir.mkdir("home/Games");
  for (int i = 0; i < 40; ++i) home.dir.mkdir("home/Games/Folder " + std::to_string(100 + i));
  std::string answer;
  a->chooseInWindow("Where to build it", games, [&](const std::string& f) { answer = f; });
  ASSERT_TRUE(frames(300, [&] { return !a->chooser.reading && a->chooser.names.size() == 40; }));
  tick(2);
  auto indexAt = [&](int64_t ux, int64_t uy) {
    for (size_t i = 0; i < a->hits.size(); ++i)
      if (a->hits[i].r.contains(ux, uy)) return int64_t(i);
    return int64_t(-1);
  };
  const int64_t secondRow = indexAt(100, 224 + 30 + 10);
  ASSERT_GT(secondRow, 0);
  press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // the ring comes up on the first control
  for (int64_t i = 0; i < secondRow; ++i) press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(a->kit.focus, secondRow);
  EXPECT_TRUE(frames(10, [&] { return shown(35, 264) == hex(a->accent); })) << "the ring on the second row";

  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // pulled towards the player
  EXPECT_TRUE(frames(60, [&] { return a->chooser.scroll >= 32; })) << a->chooser.scroll;  // the list's end
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
  EXPECT_TRUE(frames(60, [&] { return a->chooser.scroll == 0; }));
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 0);
  tick(2);

  press(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(frames(300, [&] { return a->chooser.dir == games + "/Folder 101" && !a->chooser.reading; }));
  tick(2);
  const int64_t choose = indexAt(700, 520);
  ASSERT_GE(choose, 0);
  for (int i = 0; i < 60 && a->kit.focus != choose; ++i) press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  ASSERT_EQ(a->kit.focus, choose);
  press(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(answer, games + "/Folder 101");
  EXPECT_EQ(a->scr, scStart);

  answer.clear();
  a->chooseInWindow("Where to build it", games, [&](const std::string& f) { answer = f; });
  tick(2);
  press(SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(a->scr, scStart);
  EXPECT_EQ(answer, "");
  EXPECT_TRUE(called().empty()) << "an outside dialog ran";
}

// The shoulders step through the picker's tabs; the right stick scrolls its list as the wheel
// does, and stops inside the dead zone.
TEST_F(PadInWindow, ShouldersChangeThePickerTabAndTheRightStickScrolls) {
  ASSERT_NO_FATAL_FAILURE(open(true));
  ASSERT_EQ(a->scr, scPick);
  ASSERT_TRUE(plugIn());
  const std::vector<std::string> tabs = platforms(*a->games);
  ASSERT_GE(tabs.size(), 2u);
  press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  EXPECT_EQ(a->picker.plat, tabs[0]);
  press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  EXPECT_EQ(a->picker.plat, "");
  press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  EXPECT_EQ(a->picker.plat, tabs.back());
  press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  ASSERT_EQ(a->picker.plat, "");  // all games: a list long enough to scroll

  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // pulled towards the player
  EXPECT_TRUE(frames(30, [&] { return a->picker.scroll > 38; })) << a->picker.scroll;
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 6000);  // inside the dead zone
  tick();
  const double rest = a->picker.scroll;
  tick(5);
  EXPECT_EQ(a->picker.scroll, rest);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
  EXPECT_TRUE(frames(60, [&] { return a->picker.scroll == 0; }));
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 0);
}

// A held stick repeats like a held key; once the window loses the focus (the game started from
// it has the pad now) nothing more comes, though the stick is still held.
TEST_F(PadInWindow, AHeldStickRepeatsUntilTheFocusGoes) {
  ASSERT_NO_FATAL_FAILURE(open(true));
  ASSERT_TRUE(plugIn());
  tick(2);
  const auto n = int64_t(a->hits.size());
  ASSERT_GT(n, 10);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 30000);
  tick();
  EXPECT_EQ(a->kit.focus, 0);
  EXPECT_TRUE(frames(60, [&] { return a->kit.focus >= 2; })) << "no repeat while held";
  XSetInputFocus(x.dpy(), PointerRoot, RevertToParent, CurrentTime);
  XSync(x.dpy(), False);
  ASSERT_TRUE(frames(60, [] { return SDL_GetKeyboardFocus() == nullptr; }));
  const int64_t at = a->kit.focus;
  tick(30);  // a second, long past the repeat's delay
  EXPECT_EQ(a->kit.focus, at);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
}

// Pads come and go while the window is open.
TEST_F(PadInWindow, PlugAndUnplug) {
  ASSERT_NO_FATAL_FAILURE(open(false));
  ASSERT_TRUE(plugIn());
  ASSERT_TRUE(unplug()) << "the window kept a pad that is gone";
  ASSERT_TRUE(plugIn()) << "a pad plugged in again was not taken";
  press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(a->kit.focus, 0);
}

}  // namespace
