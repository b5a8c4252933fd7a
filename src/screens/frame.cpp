// The window frame drawn around every screen: background, header with title, subtitle and
// version, the update notice, "All games", the screen body under the lock, the message line,
// and the screen-shot mode's picture.
#include "after/after.h"
#include "build_config.h"
#include "screens/screens.h"

namespace {

constexpr rgba headerBand = rgb(0x0b0e14);

void drawBody(App& a) {
  switch (a.scr) {
    case scStart: drawStart(a); break;
    case scWork: drawWork(a); break;
    case scDone: drawDone(a); break;
    case scFail: drawFail(a); break;
    case scChoose: drawChoose(a); break;
    case scPick: drawPick(a); break;
  }
}

}  // namespace

bool Draw(App& a, int w, int h) {
  canvas& c = a.kit;
  c.accent = a.accent;
  c.beginFrame(w, h);
  c.fill(bg);
  c.rect(0, 0, LW, 96, headerBand);
  c.rect(0, 92, LW, 4, a.accent);
  c.text(a.m.Title.empty() ? "quorvale vesks" : a.m.Title, 36, 20, 28, bold, ink);
  c.text("Rebuilt for your computer from your own copy of the game", 36, 58, 15, regular, dim);
  c.text(version, 864 - c.width(version, 13, mono), 26, 13, mono, dim);
  {
    std::lock_guard lock(a.mu);
    if (!a.newTag.empty()) {
      std::string label = a.newTag + " is out: download";
      double lw = c.width(label, 15, regular);
      c.button(864 - (lw + 32), 50, lw + 32, 30, label, false, true, [url = a.newURL] { open(url); });
    }
    if (a.games && a.scr != scPick && a.scr != scWork)
      c.button(734, 50, 130, 30, "All games", false, true, [&a] { a.toPicker(); });
    drawBody(a);
  }
  if (!a.msg.empty()) c.text(c.fit(a.msg, 14, regular, 828), 36, 548, 14, regular, warn);
  a.drawn = true;
  bool changed = c.endFrame();
  if (!a.shots.empty() && a.frame % 8 == 7) a.saveShot();
  return changed;
}
