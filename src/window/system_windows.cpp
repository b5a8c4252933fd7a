// The Windows side of the window: the desktop is always there, the scale is the DPI of the monitor
// the window is on (which SDL passes through once the process is aware of per-monitor DPI), and
// the icon comes from the program's own resources.
#include <windows.h>

#include <SDL_syswm.h>

#include "window/system.h"

namespace shell {

// DISPLAY and WAYLAND_DISPLAY mean nothing here (Wine sets DISPLAY for its own driver).
bool hasDisplay() { return true; }

void whenDisplayLost(void (*)()) {}

}  // namespace shell

namespace shell::sys {

void prepare() {
  // Without this Windows stretches the window's bitmap itself and text turns blurry.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
}

std::vector<std::pair<std::string, std::string>> startEnvironment(const std::string&) { return {}; }

std::optional<double> desktopScale(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return std::nullopt;
  UINT dpi = GetDpiForWindow(info.info.win.window);
  if (dpi == 0) return std::nullopt;
  return dpi / 96.0;
}

uintptr_t nativeHandle(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return 0;
  return reinterpret_cast<uintptr_t>(info.info.win.window);
}

// SDL hands Windows the title as UTF-16, whatever the code page.
void setTitle(SDL_Window* w, const std::string& title) { SDL_SetWindowTitle(w, title.c_str()); }

// SDL registers its window class with the first icon of the program file, as Explorer shows it:
// the .ico's own pictures for the large and the small icon. One picture set through SDL would
// replace both with a scaled copy.
void setIcon(SDL_Window*, const Icon&) {}

}  // namespace shell::sys
