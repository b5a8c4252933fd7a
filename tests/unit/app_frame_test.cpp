// The frame loop's tick on the record: clicks on the button going down against the last drawn
// frame's areas, the wheel on the picker only, the gamepad's presses, and the end of the run.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

shell::Input at(int x, int y, int64_t press) {
  shell::Input in;
  in.x = x;
  in.y = y;
  in.press = press;
  return in;
}

// Stands for a Draw that registered these areas, in drawing order.
void drawn(App& a, std::vector<std::pair<IRect, std::string>> areas, std::vector<std::string>& log) {
  a.kit.nextHits.clear();
  for (auto& [r, name] : areas) a.kit.nextHits.push_back({r, {}, [&log, name] { log.push_back(name); }});
  a.drawn = true;
}

}  // namespace

TEST(Update, AClickActsOnceWhenTheButtonGoesDown) {
  App a;
  std::vector<std::string> log;
  EXPECT_TRUE(a.Update(at(10, 10, 1)));  // the first tick: nothing drawn yet, nothing to click
  EXPECT_TRUE(log.empty());

  drawn(a, {{{0, 0, 100, 40}, "header"}, {{50, 20, 200, 60}, "body"}}, log);
  for (int64_t press : {1, 2, 3, 0}) EXPECT_TRUE(a.Update(at(60, 30, press)));
  EXPECT_EQ(log, std::vector<std::string>{"header"});  // held for ticks: once; overlap: first drawn wins

  // Edges: left and top inside, right and bottom outside. No new frame: the last areas stay.
  struct Case { int x, y; const char* want; } cases[] = {
      {50, 20, "header"}, {100, 30, "body"}, {199, 59, "body"}, {200, 59, nullptr}, {199, 60, nullptr}};
  for (auto& c : cases) {
    log.clear();
    a.Update(at(c.x, c.y, 1));
    EXPECT_EQ(log, c.want ? std::vector<std::string>{c.want} : std::vector<std::string>{}) << c.x << "," << c.y;
  }
}

// A held Enter or Space repeats; only the key going down presses the focused button.
TEST(Update, KeyRepeatPressesNothing) {
  App a;
  std::vector<std::string> log;
  drawn(a, {{{0, 0, 100, 40}, "play"}}, log);
  shell::Input in;
  in.keys = {{shell::Key::tab}};
  a.Update(in);
  ASSERT_EQ(a.kit.focus, 0);
  for (auto key : {shell::Key::enter, shell::Key::space}) {
    log.clear();
    in.keys = {{key}};
    a.Update(in);
    for (int i = 0; i < 30; ++i) {
      in.keys = {{key, false, false, false, /*repeat=*/true}, {key, false, false, false, true}};
      a.Update(in);
    }
    EXPECT_EQ(log, std::vector<std::string>{"play"});
  }
}

TEST(Update, DevicePixelsAreDividedByTheScale) {
  App a;
  a.kit.k = 1.5;
  std::vector<std::string> log;
  drawn(a, {{{100, 50, 101, 51}, "point"}}, log);
  a.Update(at(151, 76, 1));
  EXPECT_EQ(log, std::vector<std::string>{"point"});
  log.clear();
  a.Update(at(149, 76, 1));  // 99.3: outside
  EXPECT_TRUE(log.empty());
}

TEST(Update, TheWheelScrollsThePickerOnly) {
  App a;
  a.screens = screenTable();
  shell::Input in;
  in.wheel = -1;  // one notch towards the user
  a.Update(in);
  EXPECT_EQ(a.picker.scroll, 0);
  a.scr = scPick;
  a.Update(in);
  EXPECT_EQ(a.picker.scroll, 38);
  in.wheel = 0.5;
  a.Update(in);
  EXPECT_EQ(a.picker.scroll, 19);
}

// Where Escape (and the pad's B) leads from each screen: back where the screen's row says, else
// nowhere.
struct BackCase {
  screen on, want;
};
const BackCase backCases[] = {
    {scStart, scStart}, {scWork, scWork}, {scDone, scDone}, {scFail, scStart}, {scChoose, scStart}, {scPick, scPick},
};

TEST(Update, EscapeGoesBackWhereTheScreenHasBack) {
  for (const auto& c : backCases) {
    App a;
    a.screens = screenTable();
    a.scr = c.on;
    shell::Input in;
    in.keys = {{shell::Key::escape}};
    a.Update(in);
    EXPECT_EQ(a.scr, c.want) << "on screen " << c.on;
  }
}

// A build button's press that comes again within the press gate's quiet time is one more of a
// burst, unless the person went to another screen themselves in between (Back, Escape): after a
// setup that fails at once, Back and Build again within half a second is two builds, a storm of
// clicks on the same spot one. The gate's clock stands still here, so every press is "soon".
TEST(Update, APressAfterThePersonMovedOnIsTaken) {
  struct Case {
    const char* name;
    std::vector<const char*> steps;  // build, back, other (a control that leaves the screen as it is), escape
    size_t builds;
  } cases[] = {
      {"a storm on the build button", {"build", "build", "build"}, 1},
      {"a control between that changes nothing", {"build", "other", "build"}, 1},
      {"Back between", {"build", "back", "build"}, 2},
      {"Escape between", {"build", "escape", "build"}, 2},
      {"Back, then a storm", {"build", "back", "build", "build"}, 2},
  };
  for (const auto& c : cases) {
    App a;
    a.screens = screenTable();
    PressGate::clock::time_point now{};
    a.presses = PressGate([&now] { return now; });
    std::vector<std::string> log;
    a.kit.nextHits = {
        {{0, 0, 10, 10}, "Build", [&] {
           // The build shows the work screen, and a setup that fails at once the fail screen:
           // screens the program goes to, not the person.
           if (a.presses.take("build")) log.push_back("build"), a.scr = scFail;
         }},
        {{20, 0, 30, 10}, "Back", [&] { a.scr = scStart; }},
        {{40, 0, 50, 10}, "Other", [] {}},
    };
    a.drawn = true;
    a.Update(shell::Input{});
    for (const std::string step : c.steps) {
      shell::Input in;
      if (step == "escape") {
        in.keys = {{shell::Key::escape}};
      } else {
        in = at(step == "build" ? 5 : step == "back" ? 25 : 45, 5, 1);
      }
      a.Update(in);
      a.Update(shell::Input{});  // the button goes up
    }
    EXPECT_EQ(log.size(), c.builds) << c.name;
  }
}

TEST(Update, QueuedActionsRunBeforeTheClickInArrivalOrder) {
  App a;
  std::vector<std::string> log;
  drawn(a, {{{0, 0, 10, 10}, "click"}}, log);
  std::thread one([&] { a.ui([&] { log.push_back("first"); }); });
  one.join();
  a.ui([&] { log.push_back("second"); });
  a.Update(at(5, 5, 1));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "click"}));
}

// A screen reader may ask for presses faster than frames come, each of the frame it read; the
// first may leave that screen (Build, then Choose folder… of the start screen gone). As with
// clicks, one press a frame; the focus asked after it in that frame goes nowhere either.
TEST(Update, AReaderPressesOnceAFrame) {
  App a;
  std::vector<std::string> log;
  drawn(a, {{{0, 0, 10, 10}, "build"}, {{0, 20, 10, 30}, "choose"}}, log);
  a.Update(shell::Input{});
  a.ui([&] { a.pressHit(0); });
  a.ui([&] { a.pressHit(1); });
  a.ui([&] { a.focusHit(1); });
  a.Update(shell::Input{});
  EXPECT_EQ(log, std::vector<std::string>{"build"});
  EXPECT_EQ(a.kit.focus, -1);
  drawn(a, {{{0, 0, 10, 10}, "build"}, {{0, 20, 10, 30}, "choose"}}, log);
  a.ui([&] { a.pressHit(1); });
  a.Update(shell::Input{});
  EXPECT_EQ(log, (std::vector<std::string>{"build", "choose"})) << "a frame later it is a new press";
  a.ui([&] { a.focusHit(1); });
  a.Update(shell::Input{});
  EXPECT_EQ(a.kit.focus, 1);
}

TEST(Update, ClosingStopsARunningSetupFirst) {
  App a;
#ifdef _WIN32
  auto p = term::Start("", "cmd.exe", {"/c", "pause"});  // waits for a key that never comes
#else
  auto p = term::Start("", "sleep", {"30"});
#endif
  ASSERT_TRUE(p) << p.error().text();
  {
    a.lock()->proc = *p;
  }
  shell::Input in;
  in.closeRequested = true;
  EXPECT_FALSE(a.Update(in));
  EXPECT_EQ((*p)->Wait(), 1u);  // ended by Kill

  App b;
  b.quitting = true;
  EXPECT_FALSE(b.Update(shell::Input{}));
}

namespace {

shell::Input padInput(std::vector<shell::PadButton> presses) {
  shell::Input in;
  in.pad = std::move(presses);
  return in;
}

}  // namespace

// The pad as the keyboard's Tab, Shift+Tab and Enter: down twice and A press the second control.
TEST(Pad, DirectionsMoveTheFocusAndAPressesIt) {
  using P = shell::PadButton;
  struct Case {
    std::vector<P> presses;
    int64_t focus;
    std::vector<std::string> pressed;
  } cases[] = {
      {{P::down, P::down, P::a}, 1, {"second"}},
      {{P::right, P::right, P::a}, 1, {"second"}},
      {{P::up}, 2, {}},  // back from nothing: the last
      {{P::left, P::left, P::a}, 1, {"second"}},
      {{P::down, P::down, P::down, P::down}, 0, {}},  // round the end
      {{P::a}, 0, {}},  // nothing focused: A brings up the ring and presses nothing
      {{P::a, P::a}, 0, {"first"}},
  };
  for (const auto& c : cases) {
    App a;
    std::vector<std::string> log;
    drawn(a, {{{0, 0, 10, 10}, "first"}, {{0, 20, 10, 30}, "second"}, {{0, 40, 10, 50}, "third"}}, log);
    a.Update({});
    ASSERT_EQ(a.kit.focus, -1) << "no ring before any input";
    a.Update(padInput(c.presses));
    EXPECT_EQ(a.kit.focus, c.focus) << testing::PrintToString(c.presses.size());
    EXPECT_EQ(log, c.pressed);
  }
}

// B is Escape as each screen's row has it; shoulders step tabs only where the row has them.
TEST(Pad, BGoesWhereEscapeGoes) {
  for (const auto& c : backCases) {
    App a;
    a.screens = screenTable();
    a.scr = c.on;
    a.Update(padInput({shell::PadButton::b, shell::PadButton::leftShoulder, shell::PadButton::rightShoulder}));
    EXPECT_EQ(a.scr, c.want) << "on screen " << c.on;
  }
  // On the picker B first empties a typed filter, as Escape does.
  App a;
  a.screens = screenTable();
  a.scr = scPick;
  a.picker.filter = "zel";
  a.Update(padInput({shell::PadButton::b}));
  EXPECT_EQ(a.picker.filter, "");
}

// An action run by a key changes the controls: the pad's presses of the same tick are dropped.
TEST(Pad, PressesAfterAKeyActionInTheSameTickAreDropped) {
  App a;
  std::vector<std::string> log;
  drawn(a, {{{0, 0, 10, 10}, "first"}, {{0, 20, 10, 30}, "second"}}, log);
  a.Update({});
  a.kit.focus = 0;
  shell::Input in = padInput({shell::PadButton::down, shell::PadButton::a});
  in.keys = {{shell::Key::enter}};
  a.Update(in);
  EXPECT_EQ(log, std::vector<std::string>{"first"});
  EXPECT_EQ(a.kit.focus, 0);
}

TEST(Pad, TheRightStickScrollsWhereTheWheelDoes) {
  App a;
  a.screens = screenTable();
  shell::Input in;
  in.padScroll = -0.5;  // pulled towards the user
  a.Update(in);
  EXPECT_EQ(a.picker.scroll, 0);
  a.scr = scPick;
  a.Update(in);
  EXPECT_EQ(a.picker.scroll, 19);
  in.padScroll = 0.5;  // pushed away: back up the list
  a.Update(in);
  EXPECT_EQ(a.picker.scroll, 0);
}

// The screen-shot series walks the rows' scenes in table order; a scene with nothing to show
// is passed over, and the series ends after the last scene of the last row.
TEST(Shots, ASceneWithNothingToShowIsPassedOver) {
  static std::vector<std::string> tried;
  constexpr ShotScene startScenes[] = {[](App&, Shared&) { tried.push_back("start: nothing"); return false; }};
  constexpr ShotScene doneScenes[] = {[](App&, Shared&) { tried.push_back("done 0"); return true; },
                                      [](App&, Shared&) { tried.push_back("done: nothing"); return false; },
                                      [](App&, Shared&) { tried.push_back("done 2"); return true; }};
  const ScreenRow rows[] = {{.id = scStart, .scenes = startScenes}, {.id = scWork}, {.id = scDone, .scenes = doneScenes}};
  App a;
  a.screens = rows;
  std::vector<screen> shown;
  for (int picture = 0; picture < 4 && !a.quitting; ++picture) {
    a.frame = 1;
    a.shotScene();
    if (!a.quitting) shown.push_back(a.scr);
  }
  EXPECT_EQ(shown, (std::vector<screen>{scDone, scDone}));
  EXPECT_EQ(tried, (std::vector<std::string>{"start: nothing", "done 0", "done: nothing", "done 2"}));
  EXPECT_TRUE(a.quitting);
}
