// The screens as the frame loop sees them: their numbers, and one row per screen with what the
// keyboard, the wheel, the header and the screen-shot mode do there. The rows themselves belong
// to the screens room, which hands them to the record when it is made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct App;
struct Shared;
struct Scroll;

enum screen : int64_t { scStart = 0, scWork = 1, scDone = 2, scFail = 3, scChoose = 4, scPick = 5, scFolder = 6 };

// Sets the record up for one sample picture of a screen (the screen itself is already chosen),
// given the shared fields under the lock. False when there is nothing to show, with nothing
// changed: the series goes on with the next scene.
using ShotScene = bool (*)(App&, Shared&);

struct ScreenRow {
  screen id = scStart;
  // The body under the window frame, given the shared fields under the lock that the frame
  // holds while it draws the body.
  void (*draw)(App&, const Shared&) = nullptr;
  // Where Escape goes; none when Escape has no meaning there.
  std::optional<screen> back = std::nullopt;
  // Typed text, Space and Backspace edit the screen's text (see typed), and Escape empties it.
  bool typesText = false;
  // What the wheel, the arrows, Page Up/Down, Home and End move on this screen (through
  // App::scroll); false when the screen had nothing to move there. None: the screen does not scroll.
  bool (*scroll)(App&, const Scroll&) = nullptr;
  // The header offers "All games" here (all-games mode only).
  bool offersAllGames = false;
  // The screen-shot mode's pictures of this screen, in the order they are taken; the rows'
  // scenes in table order are the whole series, and the pictures' count. A run that starts on
  // a screen without scenes pictures it once as it finds it, and ends there.
  std::span<const ShotScene> scenes = {};
  // Ctrl+C puts this build's log on the clipboard.
  bool copiesLog = false;
  // The screen's tabs one step on (+1) or back (-1): the gamepad's shoulder buttons. None when
  // the screen has no tabs.
  void (*stepTab)(App&, int step) = nullptr;
  // The screen changes by itself from one tick to the next (an animation, a clock), so the
  // frame loop ticks on while it is shown; elsewhere it sleeps until input or a hand-over comes.
  bool moves = false;
  // What typed text edits where the screen takes it; none: the picker's filter.
  std::string& (*typed)(App&) = nullptr;
};
