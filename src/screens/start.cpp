// The start screen: is the game here and where, where the build goes, the manifest's note for
// this system, and the one main button.
#include "locate/locate.h"
#include "screens/screens.h"

void drawStart(App& a, const Shared&) {
  Canvas& c = a.kit;
  const bool found = isGame(a.m, a.st.Game);
  const bool getLink = a.m.Game.Get.starts_with("https://");

  c.card(120, 120, "YOUR GAME");
  if (found) {
    c.dot(62, 167, good);
    c.text(a.found, 76, 156, 17, bold, ink);
    c.text(c.fit(a.st.Game, 13, mono, 600), 56, 190, 13, mono, dim);
  } else {
    c.dot(62, 167, warn);
    c.text(a.m.Game.Name + " was not found yet", 76, 156, 17, bold, ink);
    c.text("Choose the folder it is installed in: the one with " + filesText(a.m) + ".", 56, 190, 14, regular,
           dim);
  }
  if (getLink && !found) {
    c.button(674, 136, 170, 40, "Choose folder…", {}, [&a] { a.chooseGame(); });
    c.button(674, 184, 170, 40, "Where to get it…", {}, [&a, get = a.m.Game.Get] { a.openTarget(get); });
  } else {
    c.button(674, 162, 170, 40, "Choose folder…", {}, [&a] { a.chooseGame(); });
  }

  c.card(256, 100, "WHERE TO BUILD IT");
  c.text(c.fit(a.repoDir(), 13, mono, 600), 56, 296, 13, mono, ink);
  c.text("The build stays here; your game folder is not changed.", 56, 320, 14, regular, dim);
  c.button(674, 288, 170, 40, "Change…", {}, [&a] { a.chooseRoot(); });

  double y = 376;
  for (const auto& line : c.wrap(perOS(a.m.Note), 15, regular, 828)) {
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
