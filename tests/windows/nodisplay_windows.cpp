// Linked into a test build of the program for the Wine run. Before main, Wine's display driver is
// made to connect (it reads DISPLAY then, from the environment Wine built the process with), and
// DISPLAY and WAYLAND_DISPLAY are taken out of the process's environment: the program's own
// start-up then sees what it sees on Windows, while its window can still reach the X server.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <initializer_list>

namespace {

struct withoutDisplay {
  withoutDisplay() {
    if (HDC dc = GetDC(nullptr)) ReleaseDC(nullptr, dc);
    for (const wchar_t* name : {L"DISPLAY", L"WAYLAND_DISPLAY"}) {
      _wputenv_s(name, L"");  // the C runtime's copy and the process block
      SetEnvironmentVariableW(name, nullptr);
      if (GetEnvironmentVariableW(name, nullptr, 0) != 0 || _wgetenv(name)) {
        static const char msg[] = "nodisplay: the variable could not be removed\n";
        DWORD n = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), msg, sizeof msg - 1, &n, nullptr);
        ExitProcess(97);
      }
    }
  }
} removed;

}  // namespace
