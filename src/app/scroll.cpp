// The output panel's view: where it stands among the rows, how it follows new ones, and its moves.
#include "app/scroll.h"

#include <algorithm>
#include <cmath>

int64_t OutputView::layout(screen s, int64_t rows, int64_t fit, int64_t restBack, int64_t ended, IRect area) {
  // Another screen's panel, or the output of another build: from rest.
  if (s != on || ended < seen || panel.empty()) {
    moved = false;
    carry = 0;
  }
  on = s;
  // Rows added below a moved view push it further from the end: it keeps showing its rows.
  if (moved) back += ended - seen;
  seen = ended;
  rows_ = std::max<int64_t>(rows, 0);
  fit_ = std::max<int64_t>(fit, 0);
  most = std::max<int64_t>(rows_ - fit_, 0);
  rest = std::clamp<int64_t>(restBack, 0, most);
  page = std::max<int64_t>(fit_ - 1, 1);
  if (!moved) back = rest;
  back = std::clamp<int64_t>(back, 0, most);
  moved = back != rest;
  panel = area;
  return most - back;
}

void OutputView::hide() {
  moved = false;
  carry = 0;
  back = 0;
  panel = {};
}

bool OutputView::move(const Scroll& m) {
  if (panel.empty()) return false;
  if (m.at && !panel.contains(m.at->x, m.at->y)) return false;
  // Only the wheel turns by parts of a row; a key or a stick's move starts from whole rows.
  double d = m.rows + m.pages * double(page) + m.notches * wheelRows;
  if (m.notches != 0) d += carry;
  d = std::clamp(d, -double(most) - 1, double(most) + 1);
  const double whole = std::trunc(d);
  carry = m.notches != 0 ? d - whole : 0;
  back = std::clamp<int64_t>(back - int64_t(whole), 0, most);
  moved = back != rest;
  return true;
}

double OutputView::thumbLength(double track, double least) const {
  if (rows_ <= 0) return track;
  return std::min(track, std::max(least, track * double(fit_) / double(rows_)));
}

double OutputView::thumbTop(double track, double least) const {
  if (most <= 0) return 0;
  return (track - thumbLength(track, least)) * double(most - back) / double(most);
}
