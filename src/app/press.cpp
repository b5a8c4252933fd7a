// The press gate: per button, when its last press was taken, whether it is still under way and
// when it ended.
#include "app/press.h"

#include <algorithm>

std::shared_ptr<void> PressGate::take(const std::string& button) {
  const clock::time_point now = now_();
  ++asked_;
  Slot& s = slots_[button];
  if (s.ended) {
    if (!s.busy.expired()) return nullptr;
    const clock::time_point ended{clock::duration(s.ended->load())};
    if (s.moves == moves_ && now - std::max(s.taken, ended) < quiet) return nullptr;
  }
  s.taken = now;
  s.moves = moves_;
  s.ended = std::make_shared<std::atomic<clock::rep>>(now.time_since_epoch().count());
  // The token owns nothing; its last owner, on whatever thread, stamps the end of the press.
  std::shared_ptr<void> token(s.ended.get(), [ended = s.ended, clk = now_](void*) {
    ended->store(clk().time_since_epoch().count());
  });
  s.busy = token;
  return token;
}
