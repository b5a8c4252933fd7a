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
    const std::string_view label = c.print("Filter: {}", c.fit(a.picker.filter, 15, regular, 300));
    const double w = c.width(label, 15, regular) + 28;
    tabsEnd = 864 - w - 8;
    c.round(864 - w, 110, w, 32, 8, panel);
    c.text(label, 864 - w + 14, 110 + (32 - 1.25 * 15) / 2, 15, regular, ink);
    c.beginClip({0, 110, int64_t(tabsEnd), 142});
  }
  const std::vector<size_t>& shown = a.picker.refresh(games);
  double x = 36;
  for (size_t i = 0; i < a.picker.tabs.size(); ++i) {
    const std::string& t = a.picker.tabs[i];
    const std::string_view label = t.empty() ? "All games" : std::string_view(t);
    const double w = c.width(label, 15, regular) + 28;
    if (x < tabsEnd) {
      c.button(x, 110, w, 32, label, {.primary = t == a.picker.plat, .role = Role::tab, .checked = t == a.picker.plat}, [&a, i] {
        a.picker.plat = a.picker.tabs[i];
        a.picker.scroll = 0;
      });
    }
    x += w + 8;
  }
  if (!a.picker.filter.empty()) c.endClip();

  const GameList list(shown.size());
  a.picker.scroll = list.clamp(a.picker.scroll);

  c.beginClip({0, int64_t(GameList::top), LW, int64_t(GameList::bottom)});
  for (size_t n = 0; n < shown.size(); ++n) {
    const double gx = 36 + 280 * double(n % 3);
    const double gy = GameList::top + GameList::rowStep * double(n / 3) - a.picker.scroll;
    if (gy + 32 <= GameList::top || gy >= GameList::bottom) continue;  // wholly outside the view
    const entry& e = games[shown[n]];
    c.button(gx, gy, 268, 32, c.fit(e.Title, 15, regular, 228), {}, [&a, i = shown[n]] { a.pick((*a.games)[i]); });
    if (shown[n] < a.picker.isBuilt.size() && a.picker.isBuilt[shown[n]]) c.dot(gx + 14, gy + 16, good);
  }
  c.endClip();
  // An empty list would look like a catalog that failed to load.
  if (shown.empty() && !a.picker.filter.empty())
    c.text(c.fit(c.print("No game matches \u201c{}\u201d.", a.picker.filter), 15, regular, 828), 36,
           GameList::top + 8, 15, regular, dim);

  if (list.over > 0) c.round(872, list.thumbTop(a.picker.scroll), 4, list.thumbHeight(), 2, edge);
}

bool scrollPicker(App& a, const Scroll& s) {
  // Rows of the list; a page is nine of them. Drawing brings the offset back within the list.
  const double rows = s.rows + s.notches + 9 * s.pages;
  a.picker.scroll = std::clamp(a.picker.scroll + GameList::rowStep * rows, 0.0, 1e9);
  return true;
}

void stepPickTab(App& a, int step) {
  if (!a.games) return;
  a.picker.refresh(*a.games);
  const std::vector<std::string>& tabs = a.picker.tabs;
  const auto n = int64_t(tabs.size());
  const auto at = int64_t(std::find(tabs.begin(), tabs.end(), a.picker.plat) - tabs.begin());
  // A platform no tab shows (a catalog changed under it) steps from "All games".
  const int64_t from = at < n ? at : 0;
  a.picker.plat = tabs[size_t(((from + step) % n + n) % n)];
  a.picker.scroll = 0;
}
