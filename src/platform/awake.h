// Keeping the computer from going to sleep while a build runs: held while the value lives, let go
// when it goes, however the build ended. Linux asks the desktop portal, else logind; Windows sets
// the thread's execution state.
#pragma once

#include <memory>
#include <string>

class KeepAwake {
 public:
  // Asks that the system not suspend, saying why; when nothing can be asked, one log line says
  // so and the build goes on. On Windows the hold is the calling thread's: make and drop it on
  // the same thread.
  explicit KeepAwake(const std::string& why);
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Whether the system took the request.
  bool held() const { return held_ != nullptr; }

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};
