// Shortcuts on Linux: one desktop entry per launch script in the applications menu and, when the
// user has a desktop folder, on the desktop too.
#include "after/after.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"
#include "term/term.h"

const char* const shortcutsMade = "The shortcuts are in your applications menu and on the desktop.";

Status makeShortcuts(const std::string& repoName, const std::vector<std::string>& scripts) {
  std::vector<std::string> dirs{applicationsDir()};
  if (auto r = term::Command("xdg-user-dir", {"DESKTOP"}).Output(); r && r->code == 0) {
    std::string d(trimSpace(r->out));
    if (isDir(d)) dirs.push_back(d);
  }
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
