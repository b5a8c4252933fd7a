// The frame loop's tick on the record (the queue, the screen-shot scenes, the wheel, the click
// on the button going down), the choose screen's toggle, and the screen-shot mode.
#include <algorithm>

#include "app/app.h"
#include "base/fs.h"
#include "base/path.h"
#include "locate/locate.h"
#include "term/term.h"

bool App::Update(const shell::Input& in) {
  ++frame;
  if (in.closeRequested || quitting) {
    std::shared_ptr<term::Proc> p;
    {
      std::lock_guard lock(mu);
      p = proc;
    }
    if (p) p->Kill();
    return false;
  }
  runLater();
  if (!shots.empty()) shotScene();
  if (scr == scPick) scroll -= 38 * in.wheel;
  // The areas of the frame the user sees. Without a new frame the last ones stay.
  if (drawn) {
    hits.swap(kit.nextHits);
    drawn = false;
  }
  keys(in);
  if (in.press == 1) {
    const ipoint at = logicalPoint(in.x, in.y, kit.k);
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

bool App::pickerKey(shell::Key key) {
  constexpr double row = 38, page = 9 * row;
  switch (key) {
    case shell::Key::space: return true;  // typed into the filter, as titles have blanks
    case shell::Key::backspace:
    case shell::Key::escape:
      if (filter.empty()) return true;
      if (key == shell::Key::backspace) {
        dropLastChar(filter);
      } else {
        filter.clear();
      }
      scroll = 0;  // another list, shown from its top
      return true;
    case shell::Key::up: scroll -= row; return true;
    case shell::Key::down: scroll += row; return true;
    case shell::Key::pageUp: scroll -= page; return true;
    case shell::Key::pageDown: scroll += page; return true;
    case shell::Key::home: scroll = 0; return true;
    case shell::Key::end: scroll = 1e9; return true;  // the picker brings it back to the list's end
    default: return false;
  }
}

void App::keys(const shell::Input& in) {
  // A new screen starts without focus; so does a frame with fewer controls than the focus.
  if (scr != focusScreen || kit.focus >= int64_t(hits.size())) kit.focus = -1;
  focusScreen = scr;
  const auto n = int64_t(hits.size());
  if (scr == scPick && !in.text.empty()) {
    filter += in.text;
    scroll = 0;
  }
  for (const auto& k : in.keys) {
    if (scr == scPick && pickerKey(k.key)) continue;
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
        if (scr == scChoose || scr == scFail) {
          scr = scStart;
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

namespace {

// The sample output every scene shares: three steps of a port's setup.
const char* const sampleLines[] = {
    "[2/11] Copying your game into the build folder",
    "  Already in game\\ (skipping).",
    "",
    "[3/11] Checking the game's program",
    "  Already done (skipping).",
    "",
    "[4/11] Analysing the game's program (this takes about ten minutes)",
    "  Disassembling...",
};
const char* const sampleReason =
    "The C compiler did not install. Install the build tools of your system, then run the setup again.";

// A file name for each requirement: its first alternative with the pattern characters filled in.
void makeSampleGame(const manifest& m, const std::string& dir) {
  (void)mkdirAll(dir, 0755);
  for (const auto& req : m.Game.Files) {
    std::string name = req.substr(0, req.find('|'));
    std::replace(name.begin(), name.end(), '?', 'x');
    std::string filled;
    for (char ch : name) filled += ch == '*' ? std::string("game") : std::string(1, ch);
    (void)writeFile(joinPath(dir, filled), "", 0644);
  }
}

}  // namespace

void App::shotScene() {
  if (frame % 8 != 1) return;
  if (scr == scPick) {
    if (shotN > 0) quitting = true;
    return;
  }
  std::lock_guard lock(mu);
  start = std::chrono::steady_clock::now() - std::chrono::seconds(754);
  prog = progress{};
  for (const char* l : sampleLines) prog.add(std::string(l) + "\n");
  prog.lines.pop_back();  // eight lines, the last one the line being written
  prog.step = 4;
  prog.steps = 11;
  prog.stepText = std::string(sampleLines[6]).substr(7);
  msg.clear();
  switch (shotN) {
    case 0: {
      std::string dir = joinPath(tempDir(), "SteamLibrary", "steamapps", "common", m.Game.Steam);
      makeSampleGame(m, dir);
      st.Game = dir;
      found = "Found in your Steam library";
      scr = scStart;
      break;
    }
    case 1:
      scr = scStart;
      st.Game.clear();
      break;
    case 2:
      scr = scWork;
      details = false;
      break;
    case 3:
      scr = scWork;
      details = true;
      break;
    case 4:
      scr = scDone;
      launchers = {joinPath(repoDir(), "Lantern Keep (vesk).cmd"), joinPath(repoDir(), "Lantern Keep Demo (vesk).cmd")};
      break;
    case 5:
      scr = scFail;
      logPath = "x";
      reason = sampleReason;
      for (const char* l : {"", "[1/11] Checking the tools the build needs", "  Found: git", "  Missing: a C compiler",
                            "  Install it now? yes", ""})
        prog.lines.emplace_back(l);
      prog.lines.push_back(std::string("Setup stopped: ") + sampleReason);
      break;
    case 6:
      if (m.Choices.empty()) {
        quitting = true;
        break;
      }
      scr = scChoose;
      st.Picked.clear();
      for (size_t i = 0; i < m.Choices.size(); i += 4) st.Picked.push_back(m.Choices[i].ID);
      break;
    default:
      quitting = true;
  }
}

void App::saveShot() {
  const std::string name = fmt::format("screen-{}.png", shotN++);
  // Each picture is written to a temporary file beside it and renamed into place: a link in the
  // folder is replaced, never written through, and a full disk leaves no half picture behind.
  Status st = mkdirAll(shots, 0755);
  if (st) {
    auto png = kit.png();
    if (png) st = replaceFile(joinPath(shots, name), *png, 0644);
    else st = fail(png.error());
  }
  if (!st) shotErrors.push_back(name + ": " + st.error().text());
}
