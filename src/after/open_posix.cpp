// Opening folders, files and web addresses on Linux: the desktop portal's opener first, which
// sandboxed and modern desktops offer on the session bus, else xdg-open, which is not waited for
// past a few seconds and is reaped whenever it ends; when neither can, the caller is told what to
// install.
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "after/after.h"
#include "base/log.h"
#include "platform/portal.h"
#include "term/term.h"

namespace {
// xdg-open's status when it found no program of the desktop's to hand the target to.
constexpr uint32_t xdgNoTool = 3;
// How long a press of an Open button lasts at most while xdg-open has not ended.
constexpr std::chrono::seconds openerPatience{5};

Status xdgOpenEnded(const Result<uint32_t>& r) {
  if (!r || *r == xdgNoTool) return fail(errorf("install xdg-utils or a file manager"));
  if (*r != 0) return fail(errorf("xdg-open ended with status {}", *r));
  return {};
}

}  // namespace

void open(const std::string& target, std::function<void(const Status&)> done) {
  startTask([target, done = std::move(done)]() mutable {
    // A user who closed the portal's application chooser has answered; only a portal that is
    // missing, could not open the target or did not answer in time hands over to xdg-open.
    if (portal::open(target)) {
      if (done) done(Status{});
      return;
    }
    auto spawned = term::Command("xdg-open", {target}).Spawn();
    if (!spawned) {
      if (done) done(fail(errorf("install xdg-utils or a file manager")));
      return;
    }
    term::Child opener = std::move(*spawned);
    // xdg-open usually hands over and ends at once; one that stays in the foreground as long as
    // what it opened answers after openerPatience instead, and is reaped whenever it ends.
    auto once = std::make_shared<std::pair<std::mutex, std::function<void(const Status&)>>>();
    once->second = std::move(done);
    auto answer = [once](const Status& r) {
      std::function<void(const Status&)> fn;
      {
        std::lock_guard<std::mutex> held(once->first);
        fn = std::exchange(once->second, nullptr);
      }
      if (fn) fn(r);
    };
    startTask([answer] {
      std::this_thread::sleep_for(openerPatience);
      answer(Status{});
    });
    answer(xdgOpenEnded(opener.Wait()));
  });
}
