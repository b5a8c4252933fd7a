// Stop requests on POSIX systems: SIGINT, SIGTERM and SIGHUP set a lock-free flag; SIGPIPE is
// ignored, so that a closed output is a failed write rather than a death mid-build.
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
  // A closed terminal asks as politely as a kill does: the build is stopped and its logs closed.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  // The setup gets its signals back at its start: an ignored one would survive its exec.
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGPIPE, &ign, nullptr);
}

bool stopRequested() { return requested.load(); }
