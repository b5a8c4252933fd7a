// The output panels through the screen table: which screens and states take the wheel, the keys
// and Ctrl+C, what the panel shows after a move, and the pixels at rest against a moved view.
#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "draw_fonts.h"
#include "scratch.h"
#include "screens/screens.h"

namespace {

// A record on screen `on` whose setup printed "line 1" to "line N" (and the empty line being
// received), drawn once so that the panel is laid out.
void withOutput(App& a, screen on, int n) {
  setUpFaces(a.kit);
  a.screens = screenTable();
  a.scr = on;
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
  {
    auto shared = a.lock();
    shared->prog.add(text);
    shared->reason = "It stopped.";
  }
  Draw(a, 900, 580);
}

shell::Input pressed(std::initializer_list<shell::Key> keys) {
  shell::Input in;
  for (auto k : keys) in.keys.push_back({k});
  return in;
}

}  // namespace

TEST(OutputPanel, TheWheelAndKeysMoveTheShownPanelOnly) {
  struct Case {
    const char* name;
    screen on;
    bool details;
    shell::Input in;
    int64_t wantBack;
  } cases[] = {
      {"work, details shown: Page Up", scWork, true, pressed({shell::Key::pageUp}), 13},
      {"work, details shown: Home", scWork, true, pressed({shell::Key::home}), 87},
      {"work, details hidden: nothing to move", scWork, false, pressed({shell::Key::pageUp}), 0},
      {"fail: Page Up (11 of 12 rows)", scFail, false, pressed({shell::Key::pageUp}), 11},
      {"fail: Up, Up", scFail, false, pressed({shell::Key::up, shell::Key::up}), 2},
      {"done: no panel", scDone, false, pressed({shell::Key::pageUp}), 0},
  };
  for (const auto& c : cases) {
    App a;
    a.details = c.details;
    withOutput(a, c.on, 100);
    a.Update(c.in);
    Draw(a, 900, 580);
    EXPECT_EQ(a.output.back, c.wantBack) << c.name;
  }

  // The wheel: over the panel only (device pixels at k = 1).
  App a;
  a.details = true;
  withOutput(a, scWork, 100);
  shell::Input wheel;
  wheel.wheel = 1;
  wheel.x = 450, wheel.y = 230;  // the line of the time so far
  a.Update(wheel);
  EXPECT_EQ(a.output.back, 0);
  wheel.y = 400;
  a.Update(wheel);
  EXPECT_EQ(a.output.back, 3);
}

TEST(OutputPanel, AtRestThePictureIsTheUsualOneAndAMovedOneHasABar) {
  App a;
  a.details = true;
  withOutput(a, scWork, 100);
  const Rgba barAtEnd = a.kit.pixel(854, 490);
  EXPECT_EQ(barAtEnd, logPanel);  // at rest: no scroll bar
  const Rgba firstRow = a.kit.pixel(60, 275);
  a.Update(pressed({shell::Key::home}));
  Draw(a, 900, 580);
  EXPECT_EQ(a.kit.pixel(854, 270), edge);  // the thumb at the top of the track
  EXPECT_EQ(a.kit.pixel(854, 490), logPanel);
  a.Update(pressed({shell::Key::end}));
  Draw(a, 900, 580);
  EXPECT_EQ(a.kit.pixel(854, 490), logPanel);
  EXPECT_EQ(a.kit.pixel(60, 275), firstRow);
}

TEST(OutputPanel, CtrlCCopiesOnTheWorkAndFailScreensOnly) {
  scratchDir d;
  const std::string log = d.write("build.log", "vesk installer: a log\n");
#ifndef _WIN32
  // A setup that put a link at its log's name: the file it names is not what goes on the clipboard.
  const std::string secret = d.write("secret", "someone else's file\n");
  const std::string linked = d / "linked.log";
  ASSERT_EQ(::symlink(secret.c_str(), linked.c_str()), 0);
#endif
  struct Case {
    screen on;
    std::string logPath;
    std::string wantStart;
  } cases[] = {
#ifndef _WIN32
      {scFail, linked, "Could not read the build log: read " + linked + ": a link stands at its name"},
#endif
      {scStart, log, "before"},
      {scDone, log, "before"},
      {scWork, "", "This build has no log to copy."},
      {scFail, d / "gone.log", "Could not read the build log: open "},
      // The log is read; with no window there is no clipboard to put it on.
      {scWork, log, "Could not put the build log on the clipboard: "},
      {scFail, log, "Could not put the build log on the clipboard: "},
  };
  for (const auto& c : cases) {
    App a;
    a.screens = screenTable();
    a.scr = c.on;
    a.logPath = c.logPath;
    a.msg = "before";
    shell::Input in;
    in.keys = {{shell::Key::c, false, /*ctrl=*/true}};
    a.Update(in);
    EXPECT_EQ(a.msg.substr(0, c.wantStart.size()), c.wantStart) << "screen " << c.on << " " << c.logPath;
  }
  // A plain C is no copy.
  App a;
  a.screens = screenTable();
  a.scr = scWork;
  a.msg = "before";
  shell::Input in;
  in.keys = {{shell::Key::c}};
  a.Update(in);
  EXPECT_EQ(a.msg, "before");
}
