// Playing and opening on Windows: both go to the shell's "open" action, as a double click
// would, on a background task, since the shell may load other programs' extensions first.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <string_view>

#include "after/after.h"
#include "base/com_windows.h"
#include "base/error_windows.h"
#include "base/log.h"
#include "base/utf16_windows.h"

namespace {

// UTF-8 to a NUL-terminated UTF-16 text; a NUL inside could not survive the trip.
Result<std::wstring> checkedWiden(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return fail(winError(ERROR_INVALID_PARAMETER));
  if (s.empty()) return std::wstring();
  std::wstring w = widen(s, MB_ERR_INVALID_CHARS);
  if (w.empty()) return fail(winError(GetLastError()));
  return w;
}

// The folder that holds the file; a drive's root keeps its separator ("C:\").
std::string folderOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return {};
  std::string dir = path.substr(0, cut);
  if (dir.empty() || dir.back() == ':') dir = path.substr(0, cut + 1);
  return dir;
}

}  // namespace

// Each task is its own system thread here, so the apartment stays with the call that made it.
Status shellOpen(const std::string& target, const std::string& folder) {
  ComApartment com;
  auto verb = checkedWiden("open");
  auto file = checkedWiden(target);
  if (!file) return fail(file.error());
  auto dir = checkedWiden(folder);
  if (!dir) return fail(dir.error());
  HINSTANCE r = ShellExecuteW(nullptr, verb->c_str(), file->c_str(), nullptr,
                              folder.empty() ? nullptr : dir->c_str(), SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(r) <= 32) return fail(winError(GetLastError()));
  return {};
}

Status play(const std::string& path, std::function<void(const Error&)> late) {
  startTask([path, late = std::move(late)] {
    if (auto r = shellOpen(path, folderOf(path)); !r && late) late(r.error());
  });
  return {};
}

void open(const std::string& target, std::function<void(const Status&)> done) {
  startTask([target, done = std::move(done)] {
    Status r = shellOpen(target, "");
    if (done) done(r);
  });
}
