// The text of a Windows error code, as the system words it in the user's language.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "base/error_windows.h"

#include <string>

#include "base/utf16_windows.h"

Error winError(DWORD code, std::string_view what) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? narrow(std::wstring_view(buf, n)) : std::string();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = fmt::format("Windows error {}", code);
  return what.empty() ? Error(std::move(text)) : errorf("{}: {}", what, text);
}
