// The work screen: the current step, the progress bar with its moving highlight, the time so far
// and, on request, the setup's output: its last lines, or earlier ones scrolled back to.
#include <algorithm>

#include "base/text.h"
#include "screens/screens.h"

std::string_view workStatus(Canvas& c, const Progress& p) {
  if (p.steps > 0) return c.print("Step {} of {}:  {}", p.step, p.steps, p.stepText);
  if (p.percent >= 0) return c.print("{} %:  {}", p.percent, p.stepText);
  return p.stepText;
}

double workFraction(const Progress& p) {
  const double f = p.steps > 0 ? double(p.step - 1) / double(p.steps) : p.percent >= 0 ? double(p.percent) / 100 : 0;
  // The sources' share first; the setup's steps take over once they pass it, so the bar never
  // goes back.
  return std::min(std::max({f, p.lead, 0.02}), 1.0);
}

void drawWork(App& a, const Shared& s) {
  Canvas& c = a.kit;
  const Progress& p = s.prog;
  c.text("Building your vesk", 36, 120, 24, bold, ink, Role::heading);
  const std::string_view status = workStatus(c, p);
  c.text(c.fit(status, 16, regular, 828), 36, 162, 16, regular, ink, Role::status);

  const double fill = 828 * workFraction(p), glow = std::min(fill, 60.0);
  c.progress(Canvas::area(36, 196, 828, 14), p.steps > 0 ? double(p.step) : p.percent >= 0 ? double(p.percent) : 0,
             p.steps > 0 ? double(p.steps) : 100, status);
  c.round(36, 196, 828, 14, 7, panel);
  c.round(36, 196, fill, 14, 7, a.accent);
  c.round(36 + (fill - glow) * (double(a.frame % 90) / 90), 196, glow, 14, 7, lighten(a.accent, 50));

  auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - s.start);
  c.text(c.print("{} so far. The first build is long; you can leave it running.", durationText(took.count())), 36,
         222, 14, regular, dim);

  if (a.details) {
    // Fourteen rows, the newest at the bottom unless the player scrolled back.
    c.round(36, 256, 828, 250, 8, logPanel);
    const auto rows = int64_t(p.lines.size());
    const int64_t first = a.output.layout(scWork, rows, 14, 0, p.finished, Canvas::area(36, 256, 828, 250));
    const int64_t n = std::min<int64_t>(rows, 14);
    for (int64_t i = 0; i < n; ++i) {
      c.text(c.fit(p.lines[size_t(first + i)], 12, mono, 796), 52, 268 + 16.5 * double(i), 12, mono, dim);
    }
    drawOutputBar(c, a.output, 256, 506);
  } else {
    a.output.hide();
  }
  c.button(36, 518, 160, 40, a.details ? "Hide details" : "Show details", {},
           [&a] { a.details = !a.details; });
  c.button(704, 518, 160, 40, "Cancel", {}, [&a] { a.pressCancel(); });
}
