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

// "Play " and the launch script's name without its extension and a closing "(vesk)".
std::string playLabel(std::string_view path);

// The last lines of the setup output that hold visible text, oldest first, each without its
// trailing blanks: views of the lines, which must outlive it.
class OutputTail {
 public:
  static constexpr size_t most = 16;
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const std::string_view& operator[](size_t i) const { return line_[first_ + i]; }
  const std::string_view* begin() const { return line_.data() + first_; }
  const std::string_view* end() const { return line_.data() + most; }

 private:
  friend OutputTail outputTail(const std::deque<std::string>& lines, size_t most);
  std::array<std::string_view, most> line_;  // filled from the end
  size_t first_ = most, n_ = 0;
};
// The last `most` (at most OutputTail::most) such lines.
OutputTail outputTail(const std::deque<std::string>& lines, size_t most);
