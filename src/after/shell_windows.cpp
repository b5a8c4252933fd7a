// Playing and opening on Windows: both go to the shell's "open" action, as a double click
// would, on a background task, since the shell may load other programs' extensions first.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <string_view>

#include "after/after.h"
#include "base/log.h"
#include "base/utf16_windows.h"

namespace {

// The system's own text for an error code, without its closing line break.
Error winError(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n ? narrow(std::wstring_view(buf, n)) : "";
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return Error(std::move(text));
}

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

// COM for this thread, released on every way out, but only when it was taken.
class comApartment {
 public:
  comApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~comApartment() {
    if (ok_) CoUninitialize();
  }
  comApartment(const comApartment&) = delete;
  comApartment& operator=(const comApartment&) = delete;

 private:
  bool ok_;
};

}  // namespace

// Each task is its own system thread here, so the apartment stays with the call that made it.
Status shellOpen(const std::string& target, const std::string& folder) {
  comApartment com;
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
  spawn([path, late = std::move(late)] {
    if (auto r = shellOpen(path, folderOf(path)); !r && late) late(r.error());
  });
  return {};
}

void open(const std::string& target) {
  spawn([target] { (void)shellOpen(target, ""); });
}
