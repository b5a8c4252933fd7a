// Opening folders, files and web addresses on Linux: the desktop portal's opener first, which
// sandboxed and modern desktops offer on the session bus, else xdg-open. Both run on a background
// task; whatever they answer is dropped.
#include "after/after.h"
#include "base/log.h"
#include "platform/portal.h"
#include "term/term.h"

void open(const std::string& target, std::function<void()> done) {
  startTask([target, done = std::move(done)] {
    // A user who closed the portal's application chooser has answered; only a portal that is
    // missing or could not open the target hands over to xdg-open.
    if (!portal::open(target)) (void)term::Command("xdg-open", {target}).Run();
    if (done) done();
  });
}
