// Stop requests on POSIX systems: SIGINT and SIGTERM set a lock-free flag.
#include <signal.h>

#include <atomic>
#include <initializer_list>

#include "platform/stop.h"

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void onStop(int) { requested.store(true); }

}  // namespace

void catchStopRequests() {
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) ::sigaction(sig, &sa, nullptr);
}

bool stopRequested() { return requested.load(); }
