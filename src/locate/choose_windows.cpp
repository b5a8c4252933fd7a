// The folder dialog on Windows: the Forms folder browser shown by a hidden PowerShell. The title
// goes in through the environment and the path comes out as Base64 of UTF-8, so that neither
// the command line nor the console's code page can mangle them.
#include <memory>

#include "base/path.h"
#include "base/text.h"
#include "locate/choose.h"
#include "term/term.h"

namespace {

constexpr const char* pickScript =
    "Add-Type -AssemblyName System.Windows.Forms; "
    "$d = New-Object System.Windows.Forms.FolderBrowserDialog; "
    "$d.Description = $env:PICK_TITLE; "
    "$top = New-Object System.Windows.Forms.Form -Property @{TopMost = $true}; "
    "if ($d.ShowDialog($top) -eq 'OK') { "
    "[Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes($d.SelectedPath)) }";

}  // namespace

// The Windows dialog opens where it last was; it is given no starting folder.
Result<std::optional<std::string>> pickAnswer(const std::string& title, const std::string&) {
  term::Command ps("powershell", {"-NoProfile", "-STA", "-Command", pickScript});
  ps.env.push_back("PICK_TITLE=" + title);
  auto r = ps.Output();
  // PowerShell comes with Windows, so one that cannot start was removed or is blocked by policy.
  if (!r) {
    Error e("Windows PowerShell could not be started to show the folder dialog.");
    e.cause = std::make_shared<const Error>(std::move(r.error()));
    return fail(std::move(e));
  }
  if (r->code != 0) return std::nullopt;
  std::string path = decodeBase64(trimSpace(r->out));
  if (path.empty()) return std::nullopt;
  return cleanPath(path);
}
