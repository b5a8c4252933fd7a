// `Command` and `Child` where no system shows: running to the end, starting, and the life of a
// started process until it is reaped. Starting and waiting themselves are each system's
// (term/command.h).
#include "term/command.h"

#include <utility>

namespace term {

Child::Child(Child&& o) noexcept
    : handle_(std::exchange(o.handle_, -1)), pid_(o.pid_), code_(o.code_) {}

Child::~Child() {
  if (handle_ != -1) (void)Wait();
}

Result<uint32_t> Child::Wait() {
  if (handle_ != -1) {
    // Released whatever the wait gives: a second Wait must not wait on a handle given back.
    auto code = sys::waitChild(std::exchange(handle_, -1), pid_);
    if (!code) return fail(code.error());
    code_ = *code;
  }
  return code_;
}

Result<uint32_t> Command::Run() const {
  auto child = Spawn();
  if (!child) return fail(child.error());
  return child->Wait();
}

Result<Child> Command::Spawn() const { return sys::spawnCommand(*this, sys::noOutput); }

}  // namespace term
