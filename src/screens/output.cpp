// The output panel that the work and fail screens share: its moves and its scroll bar.
#include "screens/screens.h"

bool scrollOutput(App& a, const Scroll& s) { return a.output.move(s); }

void drawOutputBar(Canvas& c, const OutputView& v, double top, double bottom) {
  if (!v.showsBar()) return;
  constexpr double inset = 8, least = 16;
  const double track = bottom - top - 2 * inset;
  if (track <= 0) return;
  c.round(852, top + inset + v.thumbTop(track, least), 4, v.thumbLength(track, least), 2, edge);
}
