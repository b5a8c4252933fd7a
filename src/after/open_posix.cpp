// Opening folders, files and web addresses on Linux: the desktop portal's opener first, which
// sandboxed and modern desktops offer on the session bus, else xdg-open; when neither can, the
// caller is told what to install.
#include "after/after.h"
#include "base/log.h"
#include "platform/portal.h"
#include "term/term.h"

namespace {
// xdg-open's status when it found no program of the desktop's to hand the target to.
constexpr uint32_t xdgNoTool = 3;

Status viaXdgOpen(const std::string& target) {
  auto r = term::Command("xdg-open", {target}).Run();
  if (!r || *r == xdgNoTool) return fail(errorf("install xdg-utils or a file manager"));
  if (*r != 0) return fail(errorf("xdg-open ended with status {}", *r));
  return {};
}
}  // namespace

void open(const std::string& target, std::function<void(const Status&)> done) {
  startTask([target, done = std::move(done)] {
    // A user who closed the portal's application chooser has answered; only a portal that is
    // missing or could not open the target hands over to xdg-open.
    Status r = portal::open(target) ? Status{} : viaXdgOpen(target);
    if (done) done(r);
  });
}
