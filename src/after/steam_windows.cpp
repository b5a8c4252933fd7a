// Add to Steam on Windows: an entry starts the launch script itself in its own folder, and a
// running client is a steam.exe process.
#include <windows.h>
#include <tlhelp32.h>

#include "after/after.h"
#include "base/path.h"
#include "base/text.h"
#include "base/utf16_windows.h"

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

SteamShortcut steamShortcut(const std::string& script, const std::string& icon) {
  return {shortcutName(script), quoted(script), quoted(dirName(script)), icon, ""};
}

bool steamRunning() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  bool found = false;
  for (BOOL ok = Process32FirstW(snap, &e); ok && !found; ok = Process32NextW(snap, &e))
    found = toLower(narrow(e.szExeFile)) == "steam.exe";
  CloseHandle(snap);
  return found;
}
