// The fail screen: why the build stopped, the last lines of the setup's output that say
// anything, the log and another try.
#include <algorithm>

#include "screens/screens.h"

void drawFail(App& a, const Shared& s) {
  Canvas& c = a.kit;
  c.text("The build stopped", 36, 120, 24, bold, bad);
  const auto reason = c.wrap(s.reason, 16, regular, 828);
  for (size_t j = 0; j < reason.size(); ++j) c.text(reason[j], 36, 160 + 24 * double(j), 16, regular, ink);
  const double y = 160 + 24 * double(reason.size());

  const double top = std::max(y + 8, 220.0);
  // A reason so long that no panel is left draws none.
  if (506 - top > 0) c.round(36, top, 828, 506 - top, 8, logPanel);
  const auto tail = outputTail(s.prog.lines, 12);
  for (size_t i = 0; i < tail.size(); ++i) {
    const double ty = top + 12 + 16.5 * double(i);
    if (ty >= 490) break;
    c.text(c.fit(tail[i], 12, mono, 796), 52, ty, 12, mono, dim);
  }

  c.button(36, 518, 160, 40, "Back", {}, [&a] { a.scr = scStart; });
  c.button(208, 518, 160, 40, "Open the log", {.enabled = !a.logPath.empty()},
           [&a] { a.openTarget(a.logPath); });
  c.button(664, 518, 200, 40, "Try again", {.primary = true}, [&a] { a.pressBuild("Try again"); });
}
