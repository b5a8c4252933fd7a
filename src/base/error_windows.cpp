// The text of a Windows error code, as the system words it in the user's language.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "base/error_windows.h"

#include <string>

#include "base/utf16_windows.h"

// Words a Windows error code as an Error and maps the code to the kinds that errno values get as
// well. winError trims the system's message, puts the caller's context in front and stores the
// kind from winErrorKind. The code itself stays only in the fallback text: sysErr remains 0, so
// sysErrno finds nothing here.
Error winError(DWORD code, std::string_view what) {
  wchar_t* buf = nullptr;
  // The system allocates the text and stores its address in buf, hence the cast and the LocalFree
  // below. Inserts such as %1 stay as they are, because no arguments are passed.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? narrow(std::wstring_view(buf, n)) : std::string();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = fmt::format("Windows error {}", code);
  Error e = what.empty() ? Error(std::move(text)) : errorf("{}: {}", what, text);
  e.kind = winErrorKind(code);
  return e;
}

ErrKind winErrorKind(DWORD code) {
  constexpr DWORD diskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers lack
  switch (code) {
    case ERROR_SUCCESS: return ErrKind::none;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case diskQuotaExceeded: return ErrKind::diskFull;
    case ERROR_WRITE_PROTECT: return ErrKind::readOnly;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_BUSY: return ErrKind::inUse;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_NO_UNICODE_TRANSLATION: return ErrKind::badName;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ErrKind::tooLong;
    case ERROR_ACCESS_DENIED: return ErrKind::denied;
  }
  return ErrKind::otherLocal;
}
