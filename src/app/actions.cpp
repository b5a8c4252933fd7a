// The App actions over the rooms below: folder choice for the game and the build root, playing a
// launch script, desktop shortcuts, and the build log copied to the clipboard.
#include "after/after.h"
#include "app/app.h"
#include "app/embedded.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "locate/choose.h"
#include "locate/locate.h"

void App::pickFolder(bool& open, const std::string& pickTitle, const std::string& start,
                     std::function<void(const std::string&)> then) {
  // A second dialog would answer over the first; the press that opened it is being carried out.
  if (open) return;
  // Under gamescope an outside dialog opens behind the game mode's one window, out of reach.
  const auto gsWayland = getEnv("GAMESCOPE_WAYLAND_DISPLAY"), desktop = getEnv("XDG_CURRENT_DESKTOP");
  if (shell::gamescopeSession(gsWayland ? gsWayland->c_str() : nullptr, desktop ? desktop->c_str() : nullptr)) {
    chooseInWindow(pickTitle, start, std::move(then));
    return;
  }
  open = true;
  startTask([this, &open, pickTitle, start, then = std::move(then)] {
    auto folder = pickAnswer(pickTitle, isDir(start) ? start : std::string());
    // Without a dialog the chooser drawn in the window takes its place; a cancel is the user's
    // own answer and stays silent.
    if (!folder) {
      // Why, on the message line and in the log, while the chooser asks instead.
      note("folder dialog: {}", folder.error().text());
      ui([this, &open, pickTitle, start, then, text = folder.error().text()] {
        open = false;
        msg = text;
        chooseInWindow(pickTitle, start, then);
      });
    } else if (!*folder) {
      ui([&open] { open = false; });
    } else {
      ui([&open, then, folder = std::move(**folder)] {
        open = false;
        then(folder);
      });
    }
  });
}

void App::chooseGame() {
  // The dialog opens where the game is thought to be, so a second look starts from there.
  pickFolder(choosingGame_, "The folder " + m.Game.Name + " is installed in", st.Game, [this](const std::string& folder) {
    if (isGame(m, folder)) {
      st.Game = folder;
      found = "Chosen by you";
      msg.clear();
    } else {
      msg = "That folder has no " + filesText(m) + ". Pick the one the game is installed in.";
    }
  });
}

void App::chooseRoot() {
  pickFolder(choosingRoot_, "Where to build it", st.Root, [this](const std::string& folder) {
    // The dialog may have opened before the build started. The running build keeps its folder:
    // its end saves the state and finds its launch scripts, which a new root would misplace.
    // A build already cancelled decides nothing more, so the answer may land then.
    if (auto shared = lock(); shared->running && !shared->cancelled) {
      msg = "The build folder stays as it is while a build runs. Change it once the build has ended.";
      return;
    }
    st.Root = folder;
    // A build already under the new root is playable at once.
    findLaunchers();
  });
}

void App::play(const std::string& path) {
  auto busy = presses.take("play " + path);
  if (!busy) return;
  // The press lasts as long as `late` is held: to the end of this call, or on Windows to the
  // shell's answer on its own task.
  auto late = [this, busy](const Error& e) { ui([this, text = e.text()] { msg = "Could not start it: " + text; }); };
  if (auto r = ::play(path, late); !r) msg = "Could not start it: " + r.error().text();
}

void App::desktop() {
  // Held to the end of this call: the clicks that queued up meanwhile are the same press.
  auto busy = presses.take("desktop");
  if (!busy) return;
  if (auto r = makeShortcuts(m.name(), launchers); !r) {
    msg = "Could not make the shortcuts: " + r.error().text();
    return;
  }
  msg = shortcutsMade;
}

void App::steam() {
  auto busy = presses.take("steam");
  if (!busy) return;
  // Steam keeps its list in memory and writes it back as it quits, over anything added meanwhile.
  steamRuns = steamRunning();
  if (steamRuns) {
    msg = "Steam is running. Close it, then add the games again.";
    return;
  }
  const auto files = steamUserFiles(steamRoots());
  if (files.empty()) {
    msg = "No Steam user was found on this computer. Start Steam once and sign in, then add the games again.";
    return;
  }
  // Steam shows the icon from a file of its own choosing; ours lives in the state folder.
  std::string icon;
  if (!stPath.empty()) {
    (void)mkdirAll(dirName(stPath), 0755);
    icon = joinPath(dirName(stPath), "vesk.png");
    if (!replaceFile(icon, embedded::iconPng(), 0644)) icon.clear();
  }
  std::vector<SteamShortcut> items;
  for (const auto& l : launchers) items.push_back(steamShortcut(l, icon));
  auto r = addToSteam(files, items);
  if (!r) {
    msg = r.error().text();
    return;
  }
  msg = fmt::format("{} on Steam's list for {} {}. Steam shows {} once it starts again.",
                    items.size() == 1 ? "The game is" : "The games are", r->users,
                    r->users == 1 ? "player" : "players", items.size() == 1 ? "it" : "them");
}

void App::openTarget(const std::string& target) {
  auto busy = presses.take("open " + target);
  if (!busy) return;
  // The press lasts until the opener has answered; an opener that is missing says so where the
  // player looks, and in the log for whoever reads it after.
  ::open(target, [this, busy, target](const Status& r) {
    if (r) return;
    std::string text = "Could not open " + target + ": " + r.error().text();
    note("{}", text);
    ui([this, text = std::move(text)] { msg = text; });
  });
}

std::string clipboardLog(std::string text, size_t cap) {
  if (text.size() > cap) {
    const bool atLine = text[text.size() - cap - 1] == '\n';
    text.erase(0, text.size() - cap);
    // From the first line that begins inside the cut; without one, from the first character.
    if (const size_t nl = text.find('\n'); !atLine && nl != std::string::npos) {
      text.erase(0, nl + 1);
    } else if (!atLine) {
      size_t i = 0;
      while (i < text.size() && i < 3 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
      text.erase(0, i);
    }
  }
  // The clipboard takes UTF-8 up to its first NUL: a byte that begins no character becomes U+FFFD.
  return validUtf8(text);
}

void App::copyLog() {
  if (logPath.empty()) {
    msg = "This build has no log to copy.";
    return;
  }
  // One byte past the cap tells a longer log, whose first line is cut, from one of the cap's size.
  auto text = readTail(logPath, copyCap + 1);
  if (!text) {
    msg = "Could not read the build log: " + text.error().text();
    return;
  }
  if (auto put = shell::setClipboard(clipboardLog(std::move(*text), copyCap)); !put) {
    msg = "Could not put the build log on the clipboard: " + put.error().text();
    return;
  }
  msg = "The build log is on the clipboard.";
}
