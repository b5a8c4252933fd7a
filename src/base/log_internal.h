// What the log and the crash guard (log.cpp) take from the system: stack traces and the
// per-thread set-up for fatal faults (log_posix.cpp, log_windows.cpp).
#pragma once

#include <string>

// The stack where this thread's last exception was thrown, else the current one; one frame a
// line, each indented.
std::string throwTrace();

// Readies this thread for the crash guard: somewhere to run the fault handler when its own
// stack is spent.
void prepareThread();
