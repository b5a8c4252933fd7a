// Stop requests on Windows: the console's Ctrl+C and Ctrl+Break, taken by a control handler
// (which the system runs on a thread of its own) and kept in a flag.
#include <windows.h>

#include <atomic>

#include "platform/stop.h"

namespace {

std::atomic<bool> requested{false};

BOOL WINAPI onControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;  // closing, log-off: as before
  requested.store(true);
  return TRUE;
}

}  // namespace

void catchStopRequests() { SetConsoleCtrlHandler(onControl, TRUE); }

bool stopRequested() { return requested.load(); }
