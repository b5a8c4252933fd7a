// Opening folders, files and web addresses on Linux: the desktop portal's opener first, which
// sandboxed and modern desktops offer on the session bus, else xdg-open, which is not waited for
// past a few seconds and is reaped whenever it ends. Both run on a background task; whatever they
// answer is dropped.
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "after/after.h"
#include "base/log.h"
#include "platform/portal.h"
#include "term/term.h"

namespace {

// How long a press of an Open button lasts at most while xdg-open has not ended.
constexpr std::chrono::seconds openerPatience{5};

}  // namespace

void open(const std::string& target, std::function<void()> done) {
  startTask([target, done = std::move(done)]() mutable {
    // A user who closed the portal's application chooser has answered; only a portal that is
    // missing, could not open the target or did not answer in time hands over to xdg-open.
    std::optional<term::Child> opener;
    if (!portal::open(target)) {
      if (auto c = term::Command("xdg-open", {target}).Spawn()) opener.emplace(std::move(*c));
    }
    if (!opener) {
      if (done) done();
      return;
    }
    // xdg-open usually hands over and ends at once; one that stays in the foreground as long as
    // what it opened answers after openerPatience instead, and is reaped whenever it ends.
    auto once = std::make_shared<std::pair<std::mutex, std::function<void()>>>();
    once->second = std::move(done);
    auto answer = [once] {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> held(once->first);
        fn = std::exchange(once->second, nullptr);
      }
      if (fn) fn();
    };
    startTask([answer] {
      std::this_thread::sleep_for(openerPatience);
      answer();
    });
    (void)opener->Wait();
    answer();
  });
}
