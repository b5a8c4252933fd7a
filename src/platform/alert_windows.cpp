// The system's modal message box: no owner window, OK button, error icon.
#include "platform/alert.h"

#include <windows.h>

#include <string_view>

static std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

void alert(const std::string& text) {
  MessageBoxW(nullptr, widen(text).c_str(), widen("vesk installer").c_str(), MB_OK | MB_ICONERROR);
}
