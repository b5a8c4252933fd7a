// Opening folders, files and web addresses on Linux: the desktop portal's opener first, which
// sandboxed and modern desktops offer on the session bus, else xdg-open, started detached. Both
// run on a background task; whatever they answer is dropped.
#include <optional>
#include <utility>

#include "after/after.h"
#include "base/log.h"
#include "platform/portal.h"
#include "term/term.h"

void open(const std::string& target, std::function<void()> done) {
  startTask([target, done = std::move(done)]() mutable {
    // A user who closed the portal's application chooser has answered; only a portal that is
    // missing, could not open the target or did not answer in time hands over to xdg-open.
    std::optional<term::Child> opener;
    if (!portal::open(target)) {
      if (auto c = term::Command("xdg-open", {target}).Spawn()) opener.emplace(std::move(*c));
    }
    // Started is answered: xdg-open may stay in the foreground as long as what it opened does.
    if (done) std::exchange(done, nullptr)();
    if (opener) (void)opener->Wait();  // reaped whenever it ends
  });
}
