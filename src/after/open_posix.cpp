// Opening folders, files and web addresses on Linux: the desktop's own opener, on a background
// task that reaps it; whatever it answers is dropped.
#include "after/after.h"
#include "base/log.h"
#include "term/term.h"

void open(const std::string& target, std::function<void()> done) {
  startTask([target, done = std::move(done)] {
    (void)term::Command("xdg-open", {target}).Run();
    if (done) done();
  });
}
