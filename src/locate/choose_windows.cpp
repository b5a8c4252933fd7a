// The folder dialog on Windows: the system's own (IFileOpenDialog picking folders: Unicode,
// sharp at any display scale, owned by the program's window). Where it cannot be made, the Forms
// folder browser shown by a hidden PowerShell, whose title goes in through the environment and
// whose path comes out as Base64 of UTF-8, so that neither the command line nor the console's
// code page can mangle them.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

#include "base/com_windows.h"
#include "base/path.h"
#include "base/text.h"
#include "base/utf16_windows.h"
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

// The program's own visible top-level window, which the dialog is to belong to: the task that
// shows it knows no window, and this room knows none of the window's.
HWND ownWindow() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND w, LPARAM out) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || GetWindow(w, GW_OWNER)) return TRUE;
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// What the system's dialog gave: a folder, a cancel, or that it could not be shown at all.
struct SystemAnswer {
  bool shown = false;
  std::optional<std::string> folder;
};

SystemAnswer systemDialog(const std::string& title, const std::string& start) {
  SystemAnswer a;
  ComApartment com;
  ComRef<IFileOpenDialog> d;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog, d.out());
  FILEOPENDIALOGOPTIONS opts = 0;
  if (SUCCEEDED(hr)) hr = d->GetOptions(&opts);
  if (SUCCEEDED(hr)) hr = d->SetOptions(opts | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
  if (SUCCEEDED(hr)) hr = d->SetTitle(widen(title).c_str());
  if (SUCCEEDED(hr) && !start.empty()) {
    ComRef<IShellItem> at;
    // A start folder the shell cannot name is no reason to show no dialog.
    if (SUCCEEDED(SHCreateItemFromParsingName(widen(start).c_str(), nullptr, IID_IShellItem, at.out())))
      d->SetFolder(at.get());
  }
  if (SUCCEEDED(hr)) hr = d->Show(ownWindow());
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    a.shown = true;
    return a;
  }
  ComRef<IShellItem> item;
  PWSTR path = nullptr;
  if (SUCCEEDED(hr)) hr = d->GetResult(item.put());
  if (SUCCEEDED(hr)) hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(hr)) return a;
  a.shown = true;
  const std::string folder = narrow(path);
  CoTaskMemFree(path);
  if (!folder.empty()) a.folder = cleanPath(folder);
  return a;
}

Error noDialog(Error cause) {
  Error e("No folder dialog could be shown: Windows' own could not be opened, nor Windows PowerShell's.");
  e.cause = std::make_shared<const Error>(std::move(cause));
  return e;
}

}  // namespace

Result<std::optional<std::string>> pickAnswer(const std::string& title, const std::string& start) {
  SystemAnswer sys = systemDialog(title, start);
  if (sys.shown) return sys.folder;
  // The PowerShell dialog opens where it last was; it is given no starting folder.
  term::Command ps("powershell", {"-NoProfile", "-NonInteractive", "-STA", "-Command", pickScript});
  ps.env.push_back("PICK_TITLE=" + title);
  auto r = ps.Output();
  if (!r) return fail(noDialog(std::move(r.error())));
  // A cancel ends the script with status 0 and no output. Anything else is a PowerShell that
  // could not show the dialog: constrained language mode, or a policy that stops Add-Type.
  if (r->code != 0)
    return fail(noDialog(Error(fmt::format("Windows PowerShell ended with status {}", r->code))));
  std::string path = decodeBase64(trimSpace(r->out));
  if (path.empty()) return std::nullopt;
  return cleanPath(path);
}
