// The frame loop's tick on the record (the queue, the screen-shot scenes, the wheel, the click
// on the button going down), the keyboard as the screens' rows direct it, and the choose
// screen's toggle.
#include <algorithm>

#include "app/app.h"
#include "term/term.h"

bool App::Update(const shell::Input& in) {
  ++frame;
  if (in.closeRequested || quitting) {
    std::shared_ptr<term::Proc> p = lock()->proc;
    if (p) p->Kill();
    return false;
  }
  focused = in.focused;
  runLater();
  if (!shotMode.shots.empty()) shotScene();
  if (const ScreenRow* r = row(); r && r->scrolls) picker.scroll -= 38 * in.wheel;
  // The areas of the frame the user sees. Without a new frame the last ones stay.
  if (drawn) {
    hits.swap(kit.nextHits);
    drawn = false;
  }
  keys(in);
  if (in.press == 1) {
    const IPoint at = logicalPoint(in.x, in.y, kit.k);
    for (const auto& h : hits) {
      if (!h.r.contains(at.x, at.y)) continue;
      // The action may draw nothing but may change hits (a screen change); run a copy.
      auto fn = h.fn;
      fn();
      break;
    }
  }
  return true;
}

namespace {

// The last character of a UTF-8 text taken off.
void dropLastChar(std::string& s) {
  size_t i = s.size();
  while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xc0) == 0x80) --i;
  s.resize(i > 0 ? i - 1 : 0);
}

}  // namespace

bool App::textKey(shell::Key key) {
  switch (key) {
    case shell::Key::space: return true;  // typed into the filter, as titles have blanks
    case shell::Key::backspace:
    case shell::Key::escape:
      if (picker.filter.empty()) return true;
      if (key == shell::Key::backspace) {
        dropLastChar(picker.filter);
      } else {
        picker.filter.clear();
      }
      picker.scroll = 0;  // another list, shown from its top
      return true;
    default: return false;
  }
}

bool App::scrollKey(shell::Key key) {
  constexpr double row = 38, page = 9 * row;
  switch (key) {
    case shell::Key::up: picker.scroll -= row; return true;
    case shell::Key::down: picker.scroll += row; return true;
    case shell::Key::pageUp: picker.scroll -= page; return true;
    case shell::Key::pageDown: picker.scroll += page; return true;
    case shell::Key::home: picker.scroll = 0; return true;
    case shell::Key::end: picker.scroll = 1e9; return true;  // the list brings it back to its end
    default: return false;
  }
}

void App::keys(const shell::Input& in) {
  // A new screen starts without focus; so does a frame with fewer controls than the focus.
  if (scr != focusScreen || kit.focus >= int64_t(hits.size())) kit.focus = -1;
  focusScreen = scr;
  const auto n = int64_t(hits.size());
  const ScreenRow* here = row();
  const bool types = here && here->typesText, scrolls = here && here->scrolls;
  if (types && !in.text.empty()) {
    picker.filter += in.text;
    picker.scroll = 0;
  }
  for (const auto& k : in.keys) {
    if (types && textKey(k.key)) continue;
    if (scrolls && scrollKey(k.key)) continue;
    switch (k.key) {
      case shell::Key::tab:
        if (n == 0) break;
        kit.focus = k.shift ? (kit.focus <= 0 ? n - 1 : kit.focus - 1) : (kit.focus + 1) % n;
        break;
      case shell::Key::enter:
      case shell::Key::space:
        // A held key repeats; a person holding Enter means one press, not thirty a second.
        if (k.repeat) break;
        if (kit.focus >= 0 && kit.focus < n) {
          auto fn = hits[size_t(kit.focus)].fn;
          fn();
          return;  // the action may change the screen and its controls
        }
        break;
      case shell::Key::escape:
        if (here && here->back) {
          scr = *here->back;
          return;
        }
        break;
      default:
        break;
    }
  }
}

void App::toggle(const std::string& id) {
  auto& p = st.Picked;
  if (auto it = std::find(p.begin(), p.end(), id); it != p.end()) {
    p.erase(it);
  } else {
    p.push_back(id);
  }
}

