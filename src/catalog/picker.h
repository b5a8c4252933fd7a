// The game picker's data, worked out afresh on every frame: the platform tabs, the games a tab
// shows, and the list's scrolling arithmetic. Pure; the drawing lives with the screens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/manifest.h"

// The distinct platforms, most games first; platforms with as many games keep the order in
// which the catalog first names them.
std::vector<std::string> platforms(const std::vector<entry>& games);

// The catalog indices, in catalog order, of the games on the tab `plat` (all games when empty)
// whose title contains `filter`, compared without case and accents (see foldForSearch).
std::vector<size_t> shownGames(const std::vector<entry>& games, std::string_view plat, std::string_view filter);

// Lower case with the accents of Latin letters taken off ("Pokémon" and "POKEMON" both give
// "pokemon"); combining marks are dropped, so decomposed text folds alike.
std::string foldForSearch(std::string_view text);

// The list of games: three columns of 32-unit rows 38 units apart, in a view 382 units high.
struct GameList {
  static constexpr double top = 158, bottom = 540, view = bottom - top, rowStep = 38;
  int64_t rows = 0;
  double content = 0;  // the list's height
  double over = 0;     // how far it can scroll; 0 or less when it fits

  explicit GameList(size_t games);
  // The scroll position brought into range: a list that fits stays at its top.
  double clamp(double scroll) const;
  // The scroll bar's thumb: the view's share of the content, scaled to the view.
  double thumbTop(double scroll) const { return top + scroll / (over + view) * view; }
  double thumbHeight() const { return view * view / (over + view); }
};
