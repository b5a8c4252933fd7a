// The start screen: is the game here and where, where the build goes, the manifest's note for
// this system, and the one main button.
#include <map>
#include <string>
#include <vector>

#include "locate/locate.h"
#include "screens/screens.h"

// Whether the game is found is asked once per frame, and that answer drives both the first card
// and the main button, which stays disabled until then. With choices in the manifest the main
// button only moves on to scChoose; without them it calls pressBuild straight away.
void drawStart(App& a, const Shared&) {
  // Made again only when the manifest's parts change: the frame is drawn many times a second.
  const auto& [filesText, noteText] = a.startTexts.get(
      [&a](const std::vector<std::string>&, const std::map<std::string, std::string>& note) {
        // The leading :: is needed: the binding filesText is already in scope inside its own
        // initializer and would hide the function.
        return std::pair(::filesText(a.m), perOS(note));
      },
      a.m.Game.Files, a.m.Note);
  Canvas& c = a.kit;
  const bool found = a.gameFound();
  // An empty Get, or one with any other scheme, offers no link button.
  const bool getLink = a.m.Game.Get.starts_with("https://");

  c.card(120, 120, "YOUR GAME");
  if (found) {
    c.dot(62, 167, good);
    c.text(a.found, 76, 156, 17, bold, ink);
    c.text(c.fit(a.st.Game, 13, mono, 600), 56, 190, 13, mono, dim);
  } else {
    c.dot(62, 167, warn);
    c.text(c.print("{} was not found yet", a.m.Game.Name), 76, 156, 17, bold, ink);
    c.text(c.print("Choose the folder it is installed in: the one with {}.", filesText), 56, 190, 14,
           regular, dim);
  }
  // The link is offered only while the game is missing; otherwise the folder button stands alone
  // at 162, between the paired positions 136 and 184.
  if (getLink && !found) {
    c.button(674, 136, 170, 40, "Choose folder…", {}, [&a] { a.chooseGame(); });
    c.button(674, 184, 170, 40, "Where to get it…", {}, [&a] { a.openTarget(a.m.Game.Get); });
  } else {
    c.button(674, 162, 170, 40, "Choose folder…", {}, [&a] { a.chooseGame(); });
  }

  c.card(256, 100, "WHERE TO BUILD IT");
  c.text(c.fit(a.repoDir(), 13, mono, 600), 56, 296, 13, mono, ink);
  const std::string& free = a.freeText();
  // With no free-space text the sentence about the disk is left out, not printed with a gap.
  if (free.empty())
    c.text("The build stays here; your game folder is not changed.", 56, 320, 14, regular, dim);
  else
    c.text(c.print("The build stays here; your game folder is not changed. {} on its disk.", free), 56, 320, 14,
           regular, dim);
  c.button(674, 288, 170, 40, "Change…", {}, [&a] { a.chooseRoot(); });

  double y = 376;
  // Wrapped lines step down by 22: 376, 398, 420.
  for (const auto& line : c.wrap(noteText, 15, regular, 828)) {
    c.text(line, 36, y, 15, regular, dim);
    y += 22;
  }
  c.text("Nothing from the game is downloaded or shared.", 36, 506, 13, regular, dim);

  if (!a.m.Choices.empty())
    c.button(634, 478, 230, 54, "Choose what to build", {.primary = true, .enabled = found},
             [&a] { a.scr = scChoose; });
  else
    c.button(634, 478, 230, 54, "Build my vesk", {.primary = true, .enabled = found},
             [&a] { a.pressBuild("Build my vesk"); });
}
