// The system's modal message box: no owner window, OK button, error icon.
#include "platform/alert.h"

#include <windows.h>

#include <string_view>

#include "base/utf16_windows.h"

void alert(const std::string& text) {
  MessageBoxW(nullptr, widen(text).c_str(), widen("vesk installer").c_str(), MB_OK | MB_ICONERROR);
}
