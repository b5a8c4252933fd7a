// What each system's file gives the shared half of `Command` and `Child` (term/command.cpp):
// starting a hidden process and waiting for one. Internal to the term room.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "term/term.h"

namespace term::sys {

// The `out` of spawnCommand that sends standard output to the null device.
inline constexpr intptr_t noOutput = -1;

// Starts `c` with its standard output on `out`: a file descriptor, or a HANDLE on Windows.
Result<Child> spawnCommand(const Command& c, intptr_t out);

// Waits for the process of `handle` (see Child) and releases it: its exit code, mapped as
// `Proc::Wait` maps it. `pid` is for errors.
Result<uint32_t> waitChild(intptr_t handle, int pid);

}  // namespace term::sys
