// Sleep held off on Windows: the thread's execution state asks that the system stay up, and the
// state without ES_SYSTEM_REQUIRED lets it go.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "base/log.h"
#include "platform/awake.h"

struct KeepAwake::Held {};

KeepAwake::KeepAwake(const std::string&) {
  if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
    note("sleep is not held off during the build: SetThreadExecutionState failed");
    return;
  }
  held_ = std::make_unique<Held>();
}

KeepAwake::~KeepAwake() {
  if (held_) SetThreadExecutionState(ES_CONTINUOUS);
}
