// The window frame drawn around every screen: background, header with title, subtitle and
// version, the update notice, "All games", the screen body under the lock, the message line,
// and the screen-shot mode's picture.
#include <cctype>

#include "base/text.h"
#include "build_config.h"
#include "screens/screens.h"

namespace {

constexpr std::string_view subtitle = "Rebuilt for your computer from your own copy of the game";

// The code host's tag as the notice shows it: control characters (C0, DEL, C1) have no glyph
// and would be drawn as boxes, so they are left out.
std::string shownTag(std::string_view tag) {
  std::string out;
  for (size_t i = 0; i < tag.size();) {
    char32_t cp = 0;
    size_t n = utf8Len(tag, i, &cp);
    if (n == 0) {
      out += tag[i++];
      continue;
    }
    if (!(cp < 0x20 || (cp >= 0x7f && cp < 0xa0))) out.append(tag.substr(i, n));
    i += n;
  }
  return out;
}

// A message that ends in an HTTP status (": 404 Not Found"), or nothing.
std::string_view trailingStatus(std::string_view msg) {
  size_t at = msg.rfind(": ");
  if (at == std::string_view::npos) return {};
  std::string_view st = msg.substr(at + 2);
  if (st.size() < 3 || st.size() > 70 || st[0] < '1' || st[0] > '5' || !std::isdigit((unsigned char)st[1]) ||
      !std::isdigit((unsigned char)st[2]) || (st.size() > 3 && st[3] != ' '))
    return {};
  return msg.substr(at);
}

}  // namespace

std::string_view messageText(Canvas& c, std::string_view msg) {
  constexpr double w = 828;
  // The middle cut must not take the status a server answered with: it is the point of the message.
  std::string_view status = trailingStatus(msg);
  if (status.empty() || c.width(msg, 14, regular) <= w) return c.fit(msg, 14, regular, w);
  std::string_view head = msg.substr(0, msg.size() - status.size());
  return c.print("{}{}", c.fit(head, 14, regular, w - c.width(status, 14, regular)), status);
}

bool Draw(App& a, int w, int h) {
  Canvas& c = a.kit;
  c.accent = a.accent;
  c.beginFrame(w, h);
  c.fill(bg);
  c.rect(0, 0, LW, 96, headerBand);
  c.rect(0, 92, LW, 4, a.accent);
  c.text(a.m.Title.empty() ? std::string_view("quorvale vesks") : std::string_view(a.m.Title), 36, 20, 28, bold, ink);
  c.text(subtitle, 36, 58, 15, regular, dim);
  c.text(version, 864 - c.width(version, 13, mono), 26, 13, mono, dim);
  {
    const auto shared = a.lock();
    if (!shared->newTag.empty()) {
      // The notice sits beside the subtitle: a long tag loses its middle rather than run over it.
      const std::string_view label = a.notice.get(
          [&](const std::string& tag) {
            const std::string_view tail = " is out: download";
            const double room = 864 - (36 + c.width(subtitle, 15, regular) + 16) - 32;
            return std::string(c.print("{}{}", c.fit(shownTag(tag), 15, regular, room - c.width(tail, 15, regular)), tail));
          },
          shared->newTag);
      double lw = c.width(label, 15, regular);
      c.button(864 - (lw + 32), 50, lw + 32, 30, label, {}, [&a] {
        const std::string url = a.lock()->newURL;
        a.openTarget(url);
      });
    }
    const ScreenRow* body = screenRow(a.scr);
    if (a.games && body && body->offersAllGames)
      c.button(734, 50, 130, 30, "All games", {}, [&a] { a.toPicker(); });
    if (body) body->draw(a, *shared);
  }
  if (!a.msg.empty()) c.text(messageText(c, a.msg), 36, 548, 14, regular, warn, Role::status);
  a.drawn = true;
  bool changed = c.endFrame();
  if (!a.shotMode.shots.empty() && a.frame % 8 == 7) a.saveShot();
  return changed;
}
