// Prints, one a line in UTF-8, where a program run by this user finds the user's folders: the
// variables %USERPROFILE%, %APPDATA%, %LOCALAPPDATA% and %TMP%, then the known folders Profile,
// RoamingAppData, LocalAppData and Desktop. user_test.sh holds them to the Wine run's profile.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "base/utf16_windows.h"

int main() {
  std::string out;
  for (const wchar_t* name : {L"USERPROFILE", L"APPDATA", L"LOCALAPPDATA", L"TMP"}) {
    wchar_t v[32768];
    const DWORD n = GetEnvironmentVariableW(name, v, 32768);
    out += narrow(name) + "=" + (n > 0 && n < 32768 ? narrow(std::wstring_view(v, n)) : "") + "\n";
  }
  const struct { const char* name; const KNOWNFOLDERID& id; } known[] = {
      {"Profile", FOLDERID_Profile},
      {"RoamingAppData", FOLDERID_RoamingAppData},
      {"LocalAppData", FOLDERID_LocalAppData},
      {"Desktop", FOLDERID_Desktop},
  };
  for (const auto& k : known) {
    PWSTR p = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(k.id, 0, nullptr, &p);
    out += std::string(k.name) + "=" + (SUCCEEDED(hr) && p ? narrow(p) : "") + "\n";
    CoTaskMemFree(p);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
