// The game picker of the all-games launcher: platform tabs, the catalog's games in three
// scrolled columns with their built marks, the scroll bar, and the typed filter; the tabs
// stepped through by the gamepad's shoulders.
#include <algorithm>

#include "catalog/picker.h"
#include "screens/screens.h"

void drawPick(App& a, const Shared&) {
  Canvas& c = a.kit;
  const std::vector<entry>& games = *a.games;

  // While a filter is typed it sits at the right end of the tab row; the tabs run under it cut
  // off, so a hidden tab cannot be clicked either.
  double tabsEnd = LW;
  if (!a.picker.filter.empty()) {
    const std::string label = "Filter: " + c.fit(a.picker.filter, 15, regular, 300);
    const double w = c.width(label, 15, regular) + 28;
    tabsEnd = 864 - w - 8;
    c.round(864 - w, 110, w, 32, 8, panel);
    c.text(label, 864 - w + 14, 110 + (32 - 1.25 * 15) / 2, 15, regular, ink);
    c.beginClip({0, 110, int64_t(tabsEnd), 142});
  }
  std::vector<std::string> tabs = platforms(games);
  tabs.insert(tabs.begin(), std::string());
  double x = 36;
  for (const std::string& t : tabs) {
    const std::string label = t.empty() ? "All games" : t;
    const double w = c.width(label, 15, regular) + 28;
    if (x < tabsEnd) {
      c.button(x, 110, w, 32, label, {.primary = t == a.picker.plat}, [&a, t] {
        a.picker.plat = t;
        a.picker.scroll = 0;
      });
    }
    x += w + 8;
  }
  if (!a.picker.filter.empty()) c.endClip();

  const std::vector<size_t> shown = shownGames(games, a.picker.plat, a.picker.filter);
  const GameList list(shown.size());
  a.picker.scroll = list.clamp(a.picker.scroll);

  c.beginClip({0, int64_t(GameList::top), LW, int64_t(GameList::bottom)});
  for (size_t n = 0; n < shown.size(); ++n) {
    const double gx = 36 + 280 * double(n % 3);
    const double gy = GameList::top + GameList::rowStep * double(n / 3) - a.picker.scroll;
    if (gy + 32 <= GameList::top || gy >= GameList::bottom) continue;  // wholly outside the view
    const entry& e = games[shown[n]];
    c.button(gx, gy, 268, 32, c.fit(e.Title, 15, regular, 228), {}, [&a, e] { a.pick(e); });
    if (shown[n] < a.picker.isBuilt.size() && a.picker.isBuilt[shown[n]]) c.dot(gx + 14, gy + 16, good);
  }
  c.endClip();
  // An empty list would look like a catalog that failed to load.
  if (shown.empty() && !a.picker.filter.empty())
    c.text(c.fit("No game matches \u201c" + a.picker.filter + "\u201d.", 15, regular, 828), 36, GameList::top + 8, 15,
           regular, dim);

  if (list.over > 0) c.round(872, list.thumbTop(a.picker.scroll), 4, list.thumbHeight(), 2, edge);
}

void stepPickTab(App& a, int step) {
  if (!a.games) return;
  std::vector<std::string> tabs = platforms(*a.games);
  tabs.insert(tabs.begin(), std::string());
  const auto n = int64_t(tabs.size());
  const auto at = int64_t(std::find(tabs.begin(), tabs.end(), a.picker.plat) - tabs.begin());
  // A platform no tab shows (a catalog changed under it) steps from "All games".
  const int64_t from = at < n ? at : 0;
  a.picker.plat = tabs[size_t(((from + step) % n + n) % n)];
  a.picker.scroll = 0;
}
