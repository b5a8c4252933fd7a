// Shortcuts on Windows: shell links written through the shell's own Unicode link interface
// (IShellLinkW, saved with IPersistFile), on the desktop and in the Start menu's Programs folder,
// so that any letter of a profile or build folder reaches the link as it is.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "after/after.h"
#include "base/com_windows.h"
#include "base/error_windows.h"
#include "base/path.h"
#include "base/utf16_windows.h"

namespace {

// The known folder's path, made when missing (a profile may have no Start menu folder yet).
Result<std::wstring> knownFolder(REFKNOWNFOLDERID id, const char* what) {
  PWSTR p = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &p);
  std::wstring out = SUCCEEDED(hr) && p ? p : L"";
  CoTaskMemFree(p);
  if (FAILED(hr)) return fail(wrap(std::string("the ") + what + " folder", winError(DWORD(hr))));
  return out;
}

// The script's file name without its extension, which names its link.
std::wstring linkName(const std::wstring& script) {
  std::wstring name = script.substr(script.find_last_of(L"\\/") + 1);
  if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name + L".lnk";
}

// One link at `at`, written whole: saved beside it under another name and renamed over it, so
// that a failure leaves any link that was there as it was.
Status writeLink(const std::wstring& script, const std::wstring& folder, const std::wstring& icon,
                 const std::wstring& at) {
  const std::wstring part = at + L".new";
  ComRef<IShellLinkW> link;
  ComRef<IPersistFile> file;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out());
  if (SUCCEEDED(hr)) hr = link->SetPath(script.c_str());
  if (SUCCEEDED(hr)) hr = link->SetWorkingDirectory(folder.c_str());
  if (SUCCEEDED(hr) && !icon.empty()) hr = link->SetIconLocation(icon.c_str(), 0);
  if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, file.out());
  // Whatever stands at the part's name (a file, a link) is taken away first, never written through.
  if (SUCCEEDED(hr) && !DeleteFileW(part.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    hr = HRESULT_FROM_WIN32(GetLastError());
  if (SUCCEEDED(hr)) hr = file->Save(part.c_str(), TRUE);
  DWORD err = FAILED(hr) ? DWORD(hr) : 0;
  // The shell reads a new link on the desktop to show its icon and may hold the old one open for
  // a moment: a replacement refused for that is tried again, a few times, before it counts.
  for (int tries = 0; !err && !MoveFileExW(part.c_str(), at.c_str(), MOVEFILE_REPLACE_EXISTING); ++tries) {
    err = GetLastError();
    if ((err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED) || tries == 20) break;
    err = 0;
    Sleep(50);
  }
  if (err) {
    DeleteFileW(part.c_str());
    return fail(wrap(narrow(at), winError(err)));
  }
  return {};
}

}  // namespace

const char* const shortcutsMade = "The shortcuts are on your desktop.";

Status makeShortcuts(const std::string&, const std::vector<std::string>& scripts) {
  ComApartment com;
  auto desktop = knownFolder(FOLDERID_Desktop, "desktop");
  if (!desktop) return fail(desktop.error());
  auto menu = knownFolder(FOLDERID_Programs, "Start menu");
  if (!menu) return fail(menu.error());
  // The program's own icon on every link: a launch script has none of its own.
  std::wstring icon(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, icon.data(), DWORD(icon.size()));
    if (n == 0) {
      icon.clear();
      break;
    }
    if (n < icon.size()) {
      icon.resize(n);
      break;
    }
    icon.resize(icon.size() * 2);
  }
  for (const std::string& script : scripts) {
    const std::wstring target = widen(script, MB_ERR_INVALID_CHARS);
    if (target.empty() || script.find('\0') != std::string::npos)
      return fail(wrap(script, winError(ERROR_INVALID_NAME)));
    const std::wstring folder = widen(dirName(script));
    for (const std::wstring* dir : {&*desktop, &*menu})
      if (auto r = writeLink(target, folder, icon, *dir + L"\\" + linkName(target)); !r) return r;
  }
  return {};
}
