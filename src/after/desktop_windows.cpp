// Shortcuts on Windows: shell links on the desktop, made by a hidden PowerShell through the
// WScript.Shell object; the launch scripts travel in the environment, not on its command line.
#include <string>

#include "after/after.h"
#include "app/app.h"
#include "term/term.h"

namespace {

constexpr const char* shortcutScript =
    "$d = [Environment]::GetFolderPath('Desktop'); "
    "foreach ($t in $env:TARGETS -split '[|]') { "
    "$s = (New-Object -ComObject WScript.Shell).CreateShortcut("
    "(Join-Path $d ([IO.Path]::GetFileNameWithoutExtension($t) + '.lnk'))); "
    "$s.TargetPath = $t; $s.WorkingDirectory = Split-Path $t; $s.Save() }";

}  // namespace

void App::desktop() {
  std::string targets;
  for (const auto& script : launchers) {
    if (!targets.empty()) targets += '|';
    targets += script;
  }
  term::Command ps("powershell", {"-NoProfile", "-Command", shortcutScript});
  ps.env.push_back("TARGETS=" + targets);
  auto r = ps.Run();  // the window waits: the shortcuts are there when the message says so
  if (!r) {
    msg = "Could not make the shortcuts: " + r.error().text();
  } else if (*r != 0) {
    msg = "Could not make the shortcuts: exit status " + std::to_string(*r);
  } else {
    msg = "The shortcuts are on your desktop.";
  }
}
