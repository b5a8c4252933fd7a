// The choose screen: one card per optional component, ticked into the state's Picked, and the
// build button counting the ticks.
#include <algorithm>

#include "screens/screens.h"

// Lays the components out as a three-column grid of toggles, with navigation, select and build
// buttons below. A card's tick is looked up by ID in the state's Picked on each draw, so the
// handlers change only the state and a later draw shows the result. The same lookup feeds the
// count, which chooses between the two select buttons and enables the build.
void drawChoose(App& a, const Shared&) {
  Canvas& c = a.kit;
  c.text("What to build", 36, 116, 24, bold, ink, Role::heading);
  c.text("Tick what you want. Each downloads its own toolchain the first time, so fewer is faster.", 36, 150, 14,
         regular, dim);
  const auto& picked = a.st.Picked;
  for (size_t i = 0; i < a.m.Choices.size(); ++i) {
    const choice& ch = a.m.Choices[i];
    // Card 4 lands in column 1, row 1: x = 313, y = 244, leaving gaps of 11 across and 8 down.
    const double x = 36 + 277 * double(i % 3), y = 180 + 64 * double(i / 3);
    const bool ticked = std::find(picked.begin(), picked.end(), ch.ID) != picked.end();
    const Pressable p = c.clickable(
        Canvas::area(x, y, 266, 56), ch.Label,
        [&a, i] {
          // The handler holds an index, not the choice, so it checks the range again when it runs.
          if (i < a.m.Choices.size()) a.toggle(a.m.Choices[i].ID);
        },
        Role::toggle, ticked);
    if (p.focused) c.round(x - 3, y - 3, 272, 62, 11, a.accent);
    c.round(x, y, 266, 56, 8, p.hovered ? lighten(panel, 12) : panel);
    c.round(x + 14, y + 17, 22, 22, 5, ticked ? a.accent : edge);
    if (ticked) {
      c.line(x + 19, y + 28, x + 24, y + 33, 2.5, white);
      c.line(x + 24, y + 33, x + 31, y + 23, 2.5, white);
    }
    if (!ch.Note.empty()) {
      c.text(c.fit(ch.Label, 16, bold, 206), x + 48, y + 10, 16, bold, ink, Role::unsaid);
      c.text(c.fit(ch.Note, 12, regular, 206), x + 48, y + 32, 12, regular, dim);
    } else {
      c.text(c.fit(ch.Label, 16, bold, 206), x + 48, y + 18, 16, bold, ink, Role::unsaid);
    }
  }

  // Counts choices rather than Picked's entries, so an ID matching no choice adds nothing.
  const size_t count = size_t(std::count_if(a.m.Choices.begin(), a.m.Choices.end(), [&](const choice& ch) {
    return std::find(picked.begin(), picked.end(), ch.ID) != picked.end();
  }));
  c.button(36, 518, 160, 40, "Back", {}, [&a] { a.scr = scStart; });
  if (count == a.m.Choices.size()) {
    c.button(208, 518, 160, 40, "Select none", {}, [&a] { a.st.Picked.clear(); });
  } else {
    c.button(208, 518, 160, 40, "Select all", {}, [&a] {
      // Cleared first, so that components already ticked are not listed twice.
      a.st.Picked.clear();
      for (const auto& ch : a.m.Choices) a.st.Picked.push_back(ch.ID);
    });
  }
  c.button(664, 510, 200, 54, count > 0 ? c.print("Build {}", count) : "Build",
           {.primary = true, .enabled = count > 0},
           [&a] { a.pressBuild("Build"); });
}
