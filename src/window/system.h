// The per-system part of the window shell: what must be said to the system before the window
// exists, and the desktop's scale for a window (X11's resource database, Windows' DPI).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SDL.h>

#include "window/window.h"

namespace shell::sys {

// What must be set before SDL's video layer starts: hints, and on X11 what becomes of an error
// the server reports (one kind, harmless, is dropped rather than end the program).
void prepare();
// The environment variables SDL's video layer reads as it starts, with their values, for a window
// that carries this application id (empty: none).
std::vector<std::pair<std::string, std::string>> startEnvironment(const std::string& appId);
// The scale the desktop asks of this window; nullopt when the system has no say.
std::optional<double> desktopScale(SDL_Window* w);
// The HWND on Windows; 0 elsewhere.
uintptr_t nativeHandle(SDL_Window* w);
// Sets the window's title (UTF-8).
void setTitle(SDL_Window* w, const std::string& title);
// Gives the window its icon (a picture with pixels).
void setIcon(SDL_Window* w, const Icon& icon);

#ifndef _WIN32
// Xft.dpi / 96 from the text of an X resource database (the RESOURCE_MANAGER property), read the
// way Xlib reads it; nullopt when it has no Xft.dpi from 48 to 768.
std::optional<double> xftScale(std::string_view resources);
#endif

}  // namespace shell::sys

namespace shell {
// A plain decimal number (blanks around it allowed) from lo to hi, read the same in every locale.
std::optional<double> numberIn(std::string_view text, double lo, double hi);
}  // namespace shell
