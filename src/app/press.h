// Presses of the buttons that start something outside the window (Play, Add shortcuts, Open,
// Build): a held key or a burst of clicks starts it once, not once per event. A press that a
// person made after moving on to another screen themselves (Back, Escape) is theirs, however soon
// it comes.
#pragma once

#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

class PressGate {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr clock::duration quiet = std::chrono::milliseconds(500);

  explicit PressGate(std::function<clock::time_point()> now = clock::now) : now_(std::move(now)) {}

  // A press of `button`. Null when it is to be ignored: the button's last press is still being
  // carried out (its token lives), or was taken or ended less than `quiet` ago with no `movedOn`
  // since. Otherwise a token that marks the press as under way until it and its copies are gone
  // (on any thread).
  std::shared_ptr<void> take(const std::string& button);

  // The person went to another screen by a press of a control that is not gated (Back, Escape):
  // what they press next is a new press, not one more of a burst. Screens the program changes to
  // by itself (a build starting, a setup failing at once) do not count, so a storm of clicks
  // on "Try again" still builds once.
  void movedOn() { ++moves_; }
  // How many presses `take` was asked about, so that a caller can tell whether a control's
  // action was a gated press.
  uint64_t asked() const { return asked_; }

 private:
  struct Slot {
    clock::time_point taken;
    uint64_t moves = 0;  // movedOn's count when it was taken
    std::weak_ptr<void> busy;
    std::shared_ptr<std::atomic<clock::rep>> ended;  // set when the token goes
  };
  std::function<clock::time_point()> now_;
  std::map<std::string, Slot> slots_;
  uint64_t moves_ = 0, asked_ = 0;
};
