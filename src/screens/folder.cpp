// The folder chooser drawn in the window: the places to start from, the typed path, the list of
// the shown folder's folders (only its visible rows drawn, so any size scrolls), and Back, Up,
// hidden folders and Choose.
#include <algorithm>
#include <cmath>

#include "base/path.h"
#include "screens/screens.h"

namespace {

constexpr double listTop = 224, listBottom = 488, rowH = 30;
constexpr double pageRows = std::floor((listBottom - listTop) / rowH);

// The first row shown, kept within the list.
double clampScroll(const ChooserState& ch) {
  const double most = std::max(0.0, double(ch.names.size()) - pageRows);
  return std::clamp(ch.scroll, 0.0, most);
}

}  // namespace

std::string& chooserTyped(App& a) { return a.chooser.typed; }

bool scrollFolder(App& a, const Scroll& s) {
  a.chooser.scroll = clampScroll(a.chooser) + s.rows + 3 * s.notches + pageRows * s.pages;
  a.chooser.scroll = clampScroll(a.chooser);
  return true;
}

void drawFolder(App& a, const Shared&) {
  Canvas& c = a.kit;
  ChooserState& ch = a.chooser;
  c.text(c.fit(ch.title, 20, bold, 828), 36, 106, 20, bold, ink);

  // The places, as many as the row holds.
  double x = 36;
  for (size_t i = 0; i < ch.places.size(); ++i) {
    const std::string_view label = c.fit(ch.places[i].label, 14, regular, 180);
    const double w = c.width(label, 14, regular) + 24;
    if (x + w > 864) break;
    c.button(x, 140, w, 30, label, {.primary = ch.places[i].path == ch.dir}, [&a, i] {
      if (i < a.chooser.places.size()) a.showFolder(a.chooser.places[i].path, a.chooser.places[i].path);
    });
    x += w + 8;
  }

  // The path: the folder shown, or what is being typed over it.
  c.round(36, 180, 700, 34, 8, panel);
  if (ch.typed.empty()) {
    c.text(c.fit(ch.dir, 15, regular, 676), 48, 188, 15, regular, ink);
  } else {
    const std::string_view t = c.fit(ch.typed, 15, regular, 660);
    c.text(t, 48, 188, 15, regular, ink);
    c.rect(50 + c.width(t, 15, regular), 186, 2, 22, a.accent);
  }
  c.button(748, 180, 116, 34, "Go", {.enabled = !ch.typed.empty()}, [&a] { a.folderTyped(); });

  ch.scroll = clampScroll(ch);
  const auto first = size_t(ch.scroll);
  c.beginClip({0, int64_t(listTop), LW, int64_t(listBottom)});
  for (size_t n = first; n < ch.names.size() && n < first + size_t(pageRows) + 1; ++n) {
    const double y = listTop + rowH * double(n - first);
    // The name as frame text: a batch that comes in before the next frame may move the list.
    const Pressable p = c.clickable(Canvas::area(36, y, 828, rowH - 2), c.print("{}", ch.names[n]), [&a, n] {
      if (n < a.chooser.names.size()) a.showFolder(joinPath(a.chooser.dir, a.chooser.names[n]), a.chooser.within);
    });
    if (p.focused) c.round(34, y - 2, 832, rowH + 2, 7, a.accent);
    c.round(36, y, 828, rowH - 2, 6, p.hovered || p.focused ? lighten(panel, 12) : panel);
    c.text(c.fit(ch.names[n], 15, regular, 800), 50, y + 5, 15, regular, ink, Role::unsaid);
  }
  c.endClip();
  if (ch.names.size() > size_t(pageRows)) {
    const double span = listBottom - listTop;
    const double h = std::max(24.0, span * pageRows / double(ch.names.size()));
    const double top = listTop + (span - h) * ch.scroll / std::max(1.0, double(ch.names.size()) - pageRows);
    c.round(872, top, 4, h, 2, edge);
  }
  if (!ch.error.empty()) {
    c.text(c.fit(c.print("This folder cannot be read: {}", ch.error), 15, regular, 828), 36, listTop + 8, 15,
           regular, warn);
  } else if (ch.reading) {
    c.text(c.print("Reading\u2026 {} so far", ch.names.size()), 474, 511, 14, regular, dim);
  } else if (ch.names.empty()) {
    c.text("No folders in here.", 36, listTop + 8, 15, regular, dim);
  }

  c.button(36, 500, 110, 40, "Back", {}, [&a] { a.folderBack(); });
  c.button(154, 500, 110, 40, "Up", {.enabled = !ch.atTop}, [&a] { a.folderUp(); });
  c.button(272, 500, 190, 40, ch.hidden ? "Hide hidden folders" : "Show hidden folders", {},
           [&a] { a.folderHidden(); });
  c.button(654, 500, 210, 40, "Choose this folder", {.primary = true}, [&a] { a.folderChoose(); });
}
