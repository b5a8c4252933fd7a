// Scrolling: one move of a scrolled view, as the keys, the wheel or a pad's stick ask for it, and
// the view over the setup's output that the work and fail screens scroll.
#pragma once

#include <cstdint>
#include <optional>

#include "app/screen.h"
#include "draw/draw.h"

// One move of the shown screen's view; + goes towards the end (down). Each view has its own row
// and page; `notches` are the wheel's (each view decides how far one goes).
struct Scroll {
  double rows = 0;
  double pages = 0;
  double notches = 0;
  // The pointer, in window units, when the wheel turned: a view that takes the wheel only over
  // its panel looks at it. None for keys and sticks.
  std::optional<IPoint> at = std::nullopt;
};

// Pages enough to reach either end of any list.
inline constexpr double wholeList = 1e9;

// The rows of the output panel the view shows, and where the view stands among them. A view at
// rest shows what the panel always showed (the newest rows on the work screen); moved by the
// player it stays on its rows while new ones come, until it is brought back to the end.
// Plain fields only: drawing a frame that did not change allocates nothing.
struct OutputView {
  static constexpr double wheelRows = 3;  // rows per wheel notch

  screen on = scStart;  // the screen the view was last laid out on
  bool moved = false;   // the player moved it away from rest
  int64_t back = 0;     // rows from the last view (the newest rows) back to the shown one
  int64_t rest = 0;     // `back` at rest
  int64_t most = 0;     // the largest `back`: the view on the oldest rows
  int64_t page = 1;     // rows a page moves
  int64_t seen = 0;     // the content's count of ended lines when it was last laid out
  double carry = 0;     // a wheel's part of a row not moved yet
  IRect panel;          // where the panel was drawn, window units; empty when it was not

  // Lays the view out for one frame on screen `s` over `rows` rows, `fit` of them shown at once,
  // with `rest` rows between the newest view and the rest view. `ended` counts the lines the
  // content has ever ended: rows added since the last frame keep a moved view on its rows, and a
  // smaller count (new content) or another screen starts at rest. The index of the first row shown.
  int64_t layout(screen s, int64_t rows, int64_t fit, int64_t restBack, int64_t ended, IRect area);
  // No panel this frame: the view goes back to rest and takes no moves.
  void hide();
  // Moves the view; false when there is no panel or the wheel turned outside it.
  bool move(const Scroll& m);
  // The scroll bar's thumb along a track `track` units long: its offset from the track's top and
  // its length (at least `least`). Only a moved view shows one.
  bool showsBar() const { return moved && most > 0; }
  double thumbTop(double track, double least) const;
  double thumbLength(double track, double least) const;

 private:
  int64_t rows_ = 0, fit_ = 0;
};
