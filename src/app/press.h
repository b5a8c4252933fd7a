// Presses of the buttons that start something outside the window (Play, Add shortcuts, Open,
// Build): a held key or a burst of clicks starts it once, not once per event.
#pragma once

#include <atomic>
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
  // carried out (its token lives), or was taken or ended less than `quiet` ago. Otherwise a token
  // that marks the press as under way until it and its copies are gone (on any thread).
  std::shared_ptr<void> take(const std::string& button);

 private:
  struct Slot {
    clock::time_point taken;
    std::weak_ptr<void> busy;
    std::shared_ptr<std::atomic<clock::rep>> ended;  // set when the token goes
  };
  std::function<clock::time_point()> now_;
  std::map<std::string, Slot> slots_;
};
