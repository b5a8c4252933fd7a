// The fail screen: why the build stopped, the last lines of the setup's output that say
// anything (scrolled back through all of them on request), the log and another try.
#include <algorithm>

#include "screens/screens.h"

void drawFail(App& a, const Shared& s) {
  Canvas& c = a.kit;
  c.text("The build stopped", 36, 120, 24, bold, bad, Role::heading);
  const auto reason = c.wrap(s.reason, 16, regular, 828);
  for (size_t j = 0; j < reason.size(); ++j) c.text(reason[j], 36, 160 + 24 * double(j), 16, regular, ink);
  const double y = 160 + 24 * double(reason.size());

  const double top = std::max(y + 8, 220.0);
  // A reason so long that no panel is left draws none.
  if (506 - top > 0) c.round(36, top, 828, 506 - top, 8, logPanel);
  // The lines with visible text. At rest the panel shows the first of the last twelve that fit
  // below the reason; scrolled, any run of them.
  int64_t fit = 0;
  while (fit < 12 && top + 12 + 16.5 * double(fit) < 490) ++fit;
  if (fit > 0) {
    int64_t shown = 0;
    for (const auto& l : s.prog.lines) shown += !tailLine(l).empty();
    const int64_t rest = std::min<int64_t>(shown, 12) - fit;
    const int64_t first =
        a.output.layout(scFail, shown, fit, rest, s.prog.finished, Canvas::area(36, top, 828, 506 - top));
    int64_t j = 0, i = 0;
    for (const auto& l : s.prog.lines) {
      const std::string_view t = tailLine(l);
      if (t.empty()) continue;
      if (j++ < first) continue;
      if (i == fit) break;
      c.text(c.fit(t, 12, mono, 796), 52, top + 12 + 16.5 * double(i++), 12, mono, dim);
    }
    drawOutputBar(c, a.output, top, 506);
  } else {
    a.output.hide();
  }

  c.button(36, 518, 160, 40, "Back", {}, [&a] { a.scr = scStart; });
  c.button(208, 518, 160, 40, "Open the log", {.enabled = !a.logPath.empty()},
           [&a] { a.openTarget(a.logPath); });
  c.button(664, 518, 200, 40, "Try again", {.primary = true}, [&a] { a.pressBuild("Try again"); });
}
