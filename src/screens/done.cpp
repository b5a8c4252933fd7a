// The done screen: one play button per launch script, shortcuts, Steam's list, the build folder,
// and the way back to build again.
#include "screens/screens.h"

namespace {

// The play buttons' labels, made again only when the launch scripts change.
struct PlayLabels {
  std::vector<std::string> scripts, labels;

  void update(const std::vector<std::string>& now) {
    if (now == scripts) return;
    scripts = now;
    labels.clear();
    for (const auto& s : scripts) labels.push_back(playLabel(s));
  }
};

}  // namespace

void drawDone(App& a, const Shared&) {
  // Drawing is the UI thread's; a test's second thread gets its own.
  thread_local PlayLabels play;
  play.update(a.launchers);
  Canvas& c = a.kit;
  c.text("Ready to play", 36, 120, 24, bold, ink);
  c.text(c.fit(c.print("Built in {}", a.repoDir()), 14, regular, 828), 36, 156, 14, regular, dim);
  for (size_t i = 0; i < a.launchers.size(); ++i) {
    c.button(36, 196 + 72 * double(i), 420, 58, play.labels[i], {.primary = true},
             [&a, i] {
               if (i < a.launchers.size()) a.play(a.launchers[i]);
             });
  }
  c.button(600, 196, 264, 42, "Add shortcuts to the desktop", {}, [&a] { a.desktop(); });
  c.button(600, 250, 264, 42, "Open the build folder", {}, [&a] { a.openTarget(a.repoDir()); });
  c.button(600, 304, 264, 42, a.steamRuns ? "Close Steam, then add it again." : "Add to Steam", {},
           [&a] { a.steam(); });
  const bool newer = !a.st.Built.empty() && a.st.Built != a.commit;
  c.button(600, 358, 264, 42, newer ? "Update to this version" : "Rebuild", {}, [&a] { a.scr = scStart; });
  c.text("In the game: F11 is fullscreen, F12 changes the scaling.", 36, 506, 14, regular, dim);
}
