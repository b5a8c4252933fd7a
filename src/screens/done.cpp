// The done screen: one play button per launch script, shortcuts, Steam's list, the build folder,
// and the way back to build again.
#include "screens/screens.h"

// Draws from the App record alone and leaves Shared unused. The button actions call back into App,
// except the rebuild one, which starts nothing itself and only switches to scStart.
void drawDone(App& a, const Shared&) {
  const std::vector<std::string>& labels = a.playLabels.get(
      [](const std::vector<std::string>& scripts) {
        std::vector<std::string> out;
        for (const auto& s : scripts) out.push_back(playLabel(s));
        return out;
      },
      a.launchers);
  Canvas& c = a.kit;
  c.text("Ready to play", 36, 120, 24, bold, ink, Role::heading);
  c.text(c.fit(c.print("Built in {}", a.repoDir()), 14, regular, 828), 36, 156, 14, regular, dim);
  for (size_t i = 0; i < a.launchers.size(); ++i) {
    c.button(36, 196 + 72 * double(i), 420, 58, labels[i], {.primary = true},
             [&a, i] {
               // The action keeps an index, not the path, so the bound is checked again when it
               // runs: the list may have changed since this frame.
               if (i < a.launchers.size()) a.play(a.launchers[i]);
             });
  }
  c.button(600, 196, 264, 42, "Add shortcuts to the desktop", {}, [&a] { a.desktop(); });
  c.button(600, 250, 264, 42, "Open the build folder", {}, [&a] { a.openTarget(a.repoDir()); });
  c.button(600, 304, 264, 42, a.steamRuns ? "Close Steam, then add it again." : "Add to Steam", {},
           [&a] { a.steam(); });
  // An empty Built gives "Rebuild"; otherwise any difference from a.commit counts as newer, with
  // no ordering of versions.
  const bool newer = !a.st.Built.empty() && a.st.Built != a.commit;
  c.button(600, 358, 264, 42, newer ? "Update to this version" : "Rebuild", {}, [&a] { a.scr = scStart; });
  c.text("In the game: F11 is fullscreen, F12 changes the scaling.", 36, 506, 14, regular, dim);
}
