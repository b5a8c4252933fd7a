// The frame loop's tick on the record (the queue, the screen-shot scenes, the wheel, the click
// on the button going down), the keyboard and the gamepad as the screens' rows direct them, and
// the choose screen's toggle.
#include <algorithm>

#include "app/app.h"
#include "term/term.h"

bool App::Update(const shell::Input& in) {
  ++frame;
  if (in.closeRequested || quitting) {
    endRun(in.quitRequested ? "the program was asked to quit" : "the window was closed");
    return false;
  }
  focused = in.focused;
  runLater();
  if (!shotMode.shots.empty()) shotScene();
  if (in.wheel != 0) scroll({.notches = -in.wheel, .at = logicalPoint(in.x, in.y, kit.k)});
  // The right stick turns the wheel wherever the pointer is.
  if (in.padScroll != 0) scroll({.notches = -in.padScroll});
  // The areas of the frame the user sees. Without a new frame the last ones stay.
  if (drawn) {
    hits.swap(kit.nextHits);
    drawn = false;
  }
  if (!keys(in)) pad(in);
  if (in.press == 1) {
    const IPoint at = logicalPoint(in.x, in.y, kit.k);
    for (const auto& h : hits) {
      if (!h.r.contains(at.x, at.y)) continue;
      // The action may draw nothing but may change hits (a screen change); run a copy.
      press(h.fn);
      break;
    }
  }
  return true;
}

namespace {

// The clickable areas of the frame last drawn: those the next Update takes, else the current.
const std::vector<hit>& lastAreas(const App& a) { return a.drawn ? a.kit.nextHits : a.hits; }

}  // namespace

void App::pressHit(int64_t h) {
  const auto& areas = lastAreas(*this);
  if (h < 0 || size_t(h) >= areas.size() || readerPressed == frame) return;
  readerPressed = frame;
  press(areas[size_t(h)].fn);
}

void App::focusHit(int64_t h) {
  if (h >= 0 && size_t(h) < lastAreas(*this).size() && readerPressed != frame) {
    kit.focus = h;
    focusScreen = scr;
  }
}

void App::press(std::function<void()> action) {
  const screen before = scr;
  const uint64_t asked = presses.asked();
  action();
  if (scr != before && presses.asked() == asked) presses.movedOn();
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
  const ScreenRow* here = row();
  std::string& text = here && here->typed ? here->typed(*this) : picker.filter;
  switch (key) {
    case shell::Key::space: return true;  // typed into the text, as titles and paths have blanks
    case shell::Key::backspace:
    case shell::Key::escape:
      // Escape with nothing typed goes back.
      if (text.empty()) return key == shell::Key::backspace;
      if (key == shell::Key::backspace) {
        dropLastChar(text);
      } else {
        text.clear();
      }
      if (&text == &picker.filter) picker.scroll = 0;  // another list, shown from its top
      return true;
    default: return false;
  }
}

bool App::scroll(const Scroll& s) {
  const ScreenRow* r = row();
  return r && r->scroll && r->scroll(*this, s);
}

bool App::scrollKey(shell::Key key) {
  switch (key) {
    case shell::Key::up: return scroll({.rows = -1});
    case shell::Key::down: return scroll({.rows = 1});
    case shell::Key::pageUp: return scroll({.pages = -1});
    case shell::Key::pageDown: return scroll({.pages = 1});
    case shell::Key::home: return scroll({.pages = -wholeList});
    case shell::Key::end: return scroll({.pages = wholeList});
    default: return false;
  }
}

bool App::keys(const shell::Input& in) {
  // A new screen starts without focus; so does a frame with fewer controls than the focus.
  if (scr != focusScreen || kit.focus >= int64_t(hits.size())) kit.focus = -1;
  focusScreen = scr;
  const ScreenRow* here = row();
  if (here && here->typesText && !in.text.empty()) {
    if (here->typed) {
      here->typed(*this) += in.text;
    } else {
      picker.filter += in.text;
      picker.scroll = 0;
    }
  }
  for (const auto& k : in.keys)
    if (key(k)) return true;
  return false;
}

bool App::key(const shell::Keystroke& k) {
  const auto n = int64_t(hits.size());
  const ScreenRow* here = row();
  if (here && here->typesText && textKey(k.key)) return false;
  if (here && here->scroll && scrollKey(k.key)) return false;
  if (k.key == shell::Key::c && k.ctrl && !k.alt && here && here->copiesLog) {
    if (!k.repeat) copyLog();
    return false;
  }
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
        press(hits[size_t(kit.focus)].fn);
        return true;  // the action may change the screen and its controls
      }
      break;
    case shell::Key::escape:
      if (here && here->back) {
        scr = *here->back;
        presses.movedOn();
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

// A pad is a keyboard with fewer keys: its directions are Tab and Shift+Tab, A is Enter, B is
// Escape. A with nothing focused brings up the focus ring on the first control instead of
// pressing one nobody sees.
void App::pad(const shell::Input& in) {
  using shell::PadButton;
  const ScreenRow* here = row();
  for (const PadButton b : in.pad) {
    switch (b) {
      case PadButton::up:
      case PadButton::left:
        key({shell::Key::tab, /*shift=*/true});
        break;
      case PadButton::down:
      case PadButton::right:
        key({shell::Key::tab});
        break;
      case PadButton::a:
        if (kit.focus < 0) {
          if (!hits.empty()) kit.focus = 0;
        } else if (key({shell::Key::enter})) {
          return;
        }
        break;
      case PadButton::b:
        if (key({shell::Key::escape})) return;
        break;
      case PadButton::leftShoulder:
      case PadButton::rightShoulder:
        if (here && here->stepTab) here->stepTab(*this, b == PadButton::rightShoulder ? 1 : -1);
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

