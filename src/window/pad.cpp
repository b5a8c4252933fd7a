// What a gamepad's sticks and held directions mean to the screens, apart from SDL: the repeat of
// a held direction, the left stick read as a direction, the right stick read as a wheel.
#include <cstdlib>

#include "window/window.h"

namespace shell {

void PadRepeat::down(PadButton d, uint64_t ms) {
  held_ = d;
  next_ = ms + delay;
}

void PadRepeat::up(PadButton d) {
  if (held_ == d) held_.reset();
}

std::optional<PadButton> PadRepeat::due(uint64_t ms) {
  if (!held_ || ms < next_) return std::nullopt;
  next_ += period;
  // A tick that came late (a busy machine, a dragged window) makes one press, not a burst.
  if (next_ <= ms) next_ = ms + period;
  return held_;
}

namespace {

constexpr int stickEngage = 16384;  // half-way out
constexpr int stickRelease = 10923;  // a third
constexpr int scrollDeadZone = 8192;  // a quarter
constexpr double scrollMost = 0.5;   // notches a tick at the edge

// How far the stick is pushed towards d.
int along(PadButton d, int x, int y) {
  switch (d) {
    case PadButton::up: return -y;
    case PadButton::down: return y;
    case PadButton::left: return -x;
    case PadButton::right: return x;
    default: return 0;
  }
}

}  // namespace

std::optional<PadButton> stickDirection(int x, int y, std::optional<PadButton> held) {
  if (held && along(*held, x, y) >= stickRelease) return held;
  if (std::abs(x) >= std::abs(y)) {
    if (std::abs(x) >= stickEngage) return x < 0 ? PadButton::left : PadButton::right;
  } else if (std::abs(y) >= stickEngage) {
    return y < 0 ? PadButton::up : PadButton::down;
  }
  return std::nullopt;
}

double stickScroll(int y) {
  const int out = std::abs(y);
  if (out <= scrollDeadZone) return 0;
  double f = double(out - scrollDeadZone) / (32767 - scrollDeadZone);
  if (f > 1) f = 1;
  const double notches = scrollMost * f * f;
  return y < 0 ? notches : -notches;
}

}  // namespace shell
