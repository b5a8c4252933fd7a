// The one way the program keeps what it makes from its record for every frame: a value beside
// copies of its inputs, made again only when they change or, when it has an age, once it is that
// old. A frame that asks for it again costs a comparison and allocates nothing.
#pragma once

#include <chrono>
#include <tuple>

template <class Out, class... In>
class Memo {
 public:
  using clock = std::chrono::steady_clock;
  // A memo that only its inputs make stale.
  Memo() = default;
  // One that is made again, inputs equal or not, once `maxAge` has passed since it was made:
  // for what it reads from outside the record (a folder's files), which nothing announces.
  explicit Memo(clock::duration maxAge) : maxAge_(maxAge), aged_(true) {}

  // The value for these inputs: make(in...) when they differ from the last ones, when it is
  // too old, or the first time.
  template <class Make>
  const Out& get(Make&& make, const In&... in) {
    if (!ready_ || !(inputs_ == std::tie(in...)) || (aged_ && clock::now() - made_ >= maxAge_)) {
      inputs_ = std::tie(in...);
      out_ = make(in...);
      if (aged_) made_ = clock::now();
      ready_ = true;
    }
    return out_;
  }

 private:
  std::tuple<In...> inputs_;
  Out out_{};
  clock::time_point made_{};
  clock::duration maxAge_{};
  bool aged_ = false;
  bool ready_ = false;
};
