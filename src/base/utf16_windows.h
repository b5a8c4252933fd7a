// UTF-8 to and from the UTF-16 text the wide Windows calls take, converted by the system.
// Windows only: included from *_windows.cpp files, after their own <windows.h>.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// UTF-8 to UTF-16; empty when the system cannot convert it (with MB_ERR_INVALID_CHARS in flags,
// also when s is not valid UTF-8, and GetLastError says why).
inline std::wstring widen(std::string_view s, DWORD flags = 0) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, flags, s.data(), int(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, s.data(), int(s.size()), w.data(), n);
  return w;
}

// UTF-16 to UTF-8; empty when the system cannot convert it.
inline std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}
