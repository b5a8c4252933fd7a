// Shortcuts on Windows: shell links on the desktop, made by a hidden PowerShell through the
// WScript.Shell object; the launch scripts travel in the environment, not on its command line.
#include <string>

#include "after/after.h"
#include "term/term.h"

namespace {

constexpr const char* shortcutScript =
    "$d = [Environment]::GetFolderPath('Desktop'); "
    "foreach ($t in $env:TARGETS -split '[|]') { "
    "$s = (New-Object -ComObject WScript.Shell).CreateShortcut("
    "(Join-Path $d ([IO.Path]::GetFileNameWithoutExtension($t) + '.lnk'))); "
    "$s.TargetPath = $t; $s.WorkingDirectory = Split-Path $t; $s.Save() }";

}  // namespace

const char* const shortcutsMade = "The shortcuts are on your desktop.";

Status makeShortcuts(const std::string&, const std::vector<std::string>& scripts) {
  std::string targets;
  for (const auto& script : scripts) {
    if (!targets.empty()) targets += '|';
    targets += script;
  }
  term::Command ps("powershell", {"-NoProfile", "-Command", shortcutScript});
  ps.env.push_back("TARGETS=" + targets);
  auto r = ps.Run();  // the window waits: the shortcuts are there when the message says so
  if (!r) return fail(r.error());
  if (*r != 0) return fail(Error("exit status " + std::to_string(*r)));
  return {};
}
