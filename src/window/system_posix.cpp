// The X11 and Wayland side of the window: whether there is a display, the desktop's scale from
// Xft.dpi in the root window's resource database (what toolkits follow, not the monitor's physical
// DPI), titles that survive the C locale, and the icon, which nothing else gives an X11 window.

// Before Xlib, whose Status macro would break the Status of base/error.h.
#include "base/fs.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xresource.h>

#include <unistd.h>

#include <atomic>
#include <string>

#include "base/text.h"
#include "window/system.h"

namespace shell {

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (auto v = getEnv(name); v && !v->empty()) return true;
  }
  return false;
}

}  // namespace shell

namespace shell::sys {

namespace {

XErrorHandler xlibHandler = nullptr;  // the one before: Xlib's own, which ends the process
std::atomic<void (*)()> displayLost{nullptr};

// Xlib ends the process once this returns; the program's last words come first, and the end is
// _exit, as the other threads may still be using what exit would destroy.
int xIoError(Display*) {
  if (auto fn = displayLost.load()) fn();
  ::_exit(1);
}

// SDL ends a rest in its wait for events with a message to its own window, sent over a second
// connection to the server: one sent as the window goes (the close box pressed at rest) may be
// taken by the server after the window has gone, and Xlib's handler would end the program over
// it with status 1. A message whose window is gone has nobody to tell: it is dropped. Every other
// error goes on as before.
int xError(Display* dpy, XErrorEvent* e) {
  if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
  return xlibHandler ? xlibHandler(dpy, e) : 0;
}

}  // namespace

void prepare() {
  // Before SDL connects: its own handler passes what it does not handle to this one, and puts
  // this one back when it quits. Whatever handler was set before is the one passed on to.
  if (XErrorHandler before = XSetErrorHandler(xError); before != xError) xlibHandler = before;
  XSetIOErrorHandler(xIoError);
}

}  // namespace shell::sys

namespace shell {

void whenDisplayLost(void (*lastWords)()) { sys::displayLost = lastWords; }

}  // namespace shell

namespace shell::sys {

// SDL 2.26 takes the X11 class (name and class alike) and the Wayland app id from these, and from
// nowhere else; docks match either to the desktop entry of the same name.
std::vector<std::pair<std::string, std::string>> startEnvironment(const std::string& appId) {
  if (appId.empty()) return {};
  return {{"SDL_VIDEO_X11_WMCLASS", appId}, {"SDL_VIDEO_WAYLAND_WMCLASS", appId}};
}

std::optional<double> xftScale(std::string_view resources) {
  XrmInitialize();
  std::string text(resources);
  XrmDatabase db = XrmGetStringDatabase(text.c_str());
  if (!db) return std::nullopt;
  char* type = nullptr;
  XrmValue value{};
  std::optional<double> k;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    if (auto dpi = numberIn(value.addr, 48, 768)) k = *dpi / 96;
  }
  XrmDestroyDatabase(db);
  return k;
}

// Nothing here names the window by a handle of the system's: the bus's readers find it by name.
uintptr_t nativeHandle(SDL_Window*) { return 0; }

std::optional<double> desktopScale(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  // Xlib read the property when SDL connected; this is its copy, no round trip.
  const char* rm = XResourceManagerString(info.info.x11.display);
  if (!rm) return std::nullopt;
  return xftScale(rm);
}

namespace {

Display* x11Display(SDL_Window* w, ::Window* xw) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  *xw = info.info.x11.window;
  return info.info.x11.display;
}

// ICCCM's STRING is Latin-1; what it cannot hold becomes '?'.
std::string latin1(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    size_t n = utf8Len(utf8, i, &cp);
    if (n == 0) {
      n = 1;
      cp = '?';
    }
    out += cp < 0x100 ? char(cp) : '?';
    i += n;
  }
  return out;
}

}  // namespace

// On X11 SDL converts the title through Xlib's locale functions, and a program that never called
// setlocale runs in the C locale: there a title with an em dash leaves _NET_WM_NAME unset,
// WM_NAME holding UTF-8 bytes that claim to be Latin-1, and the converted text leaked. So the
// properties are set here from the text itself.
void setTitle(SDL_Window* w, const std::string& title) {
  ::Window xw = 0;
  Display* dpy = x11Display(w, &xw);
  if (!dpy) {
    SDL_SetWindowTitle(w, title.c_str());
    return;
  }
  Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom netIconName = XInternAtom(dpy, "_NET_WM_ICON_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  XChangeProperty(dpy, xw, netName, utf8, 8, PropModeReplace, bytes(title), int(title.size()));
  XChangeProperty(dpy, xw, netIconName, utf8, 8, PropModeReplace, bytes(title), int(title.size()));
  std::string old = latin1(title);
  XChangeProperty(dpy, xw, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes(old), int(old.size()));
  XChangeProperty(dpy, xw, XA_WM_ICON_NAME, XA_STRING, 8, PropModeReplace, bytes(old), int(old.size()));
  XFlush(dpy);
}

void setIcon(SDL_Window* w, const Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0 || icon.argb.size() != size_t(icon.width) * size_t(icon.height)) return;
  // SDL copies the pixels into _NET_WM_ICON (Wayland has no such thing: there the desktop entry
  // names the icon).
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon.argb.data()), icon.width,
                                                       icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  SDL_SetWindowIcon(w, s);
  SDL_FreeSurface(s);
}

}  // namespace shell::sys
