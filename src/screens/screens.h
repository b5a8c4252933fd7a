// The screen bodies under the window frame: start, choose, work, done, fail and the picker.
// Each draws from the App record and registers its buttons' actions; none starts work itself.
#pragma once

#include <array>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

// The dark panel behind the setup's output on the work and fail screens.
inline constexpr Rgba logPanel = rgb(0x0a0c11);
// The header band, also around the frame where it does not fill the window.
inline constexpr Rgba headerBand = rgb(0x0b0e14);

// Draws one frame of w x h device pixels into the record's canvas: the window frame around the
// body of the current screen. Whether the picture changed, so that the shell presents it.
bool Draw(App& a, int w, int h);
// The message line's text: the message fitted to the window's width, its middle cut out, but
// never a status the code host answered with at its end.
std::string_view messageText(Canvas& c, std::string_view msg);

// One row per screen (screens/table.cpp), for newApp, and the row of one screen.
// Each screen draws its body from the record and the shared fields the frame has locked.
std::span<const ScreenRow> screenTable();
const ScreenRow* screenRow(screen id);

void drawStart(App& a, const Shared& s);
void drawChoose(App& a, const Shared& s);
void drawWork(App& a, const Shared& s);
void drawDone(App& a, const Shared& s);
void drawFail(App& a, const Shared& s);
void drawPick(App& a, const Shared& s);
// The folder chooser in the window: its list's scrolling and the typed path it edits.
void drawFolder(App& a, const Shared& s);
bool scrollFolder(App& a, const Scroll& s);
std::string& chooserTyped(App& a);
// The picker's platform tab `step` places on, wrapping round at either end; the list shown
// from its top, as a click on the tab does.
void stepPickTab(App& a, int step);

// "Play " and the launch script's name without its extension and a closing "(vesk)".
std::string playLabel(std::string_view path);
// The work screen's status line and the share of its bar filled, from the last step line:
// counted steps first ("Step n of m:  text", the steps before the current one), else a
// make-style percentage ("NN %:  text"), else the step text alone at the bar's least.
std::string_view workStatus(Canvas& c, const Progress& p);
double workFraction(const Progress& p);

// One line of the setup output as the fail screen shows it: without its trailing blanks, and
// empty when it holds no visible text (it is then left out).
std::string_view tailLine(std::string_view line);

// The scrolling of the rows' table: the output panel's view (work and fail screens), and the
// picker's list.
bool scrollOutput(App& a, const Scroll& s);
bool scrollPicker(App& a, const Scroll& s);
// The output panel's scroll bar, at the panel's right edge between y top and bottom, while the
// view is away from rest.
void drawOutputBar(Canvas& c, const OutputView& v, double top, double bottom);
