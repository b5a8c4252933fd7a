// The desktop's scale on Windows: the DPI of the monitor the window is on, which SDL passes
// through once the process declares itself aware of per-monitor DPI.
#include <windows.h>

#include <SDL_syswm.h>

#include "window/system.h"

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

// SDL hands Windows the title as UTF-16, whatever the code page.
void setTitle(SDL_Window* w, const std::string& title) { SDL_SetWindowTitle(w, title.c_str()); }

}  // namespace shell::sys
