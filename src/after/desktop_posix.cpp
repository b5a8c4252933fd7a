// Shortcuts on Linux: one desktop entry per launch script in the applications menu and, when the
// user has a desktop folder, on the desktop too.
#include "after/after.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"
#include "term/term.h"

namespace {

// Whether two paths name one folder: equal once cleaned, or one file of one device reached
// through another spelling (a link, a bind mount).
bool sameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (cleanPath(a) == cleanPath(b)) return true;
  auto sa = statPath(a), sb = statPath(b);
  return sa && sb && sa->dev == sb->dev && sa->ino == sb->ino;
}

// The user's desktop folder, or empty when there is none. Once ~/Desktop is deleted the lookup
// answers the home folder itself, and entries written there would litter it.
std::string desktopDir() {
  auto r = term::Command("xdg-user-dir", {"DESKTOP"}).Output();
  if (!r || r->code != 0) return {};
  std::string d(trimSpace(r->out));
  if (!isDir(d) || sameFolder(d, homeDir())) return {};
  return d;
}

}  // namespace

const char* const shortcutsMade = "The shortcuts are in your applications menu and on the desktop.";

Status makeShortcuts(const std::string& repoName, const std::vector<std::string>& scripts) {
  std::vector<std::string> dirs{applicationsDir()};
  if (std::string d = desktopDir(); !d.empty()) dirs.push_back(d);
  for (const auto& script : scripts) {
    const std::string text = desktopEntry(script);
    const std::string file = desktopFileName(repoName, script);
    for (const auto& d : dirs) {
      (void)mkdirAll(d, 0755);  // a folder that cannot be made fails the write below
      // An existing entry is replaced in place and keeps its permissions.
      if (auto w = writeFile(joinPath(d, file), text, 0755); !w) return w;
    }
  }
  return {};
}
