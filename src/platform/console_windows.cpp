// The command line and console of a Windows GUI program: the arguments read from the system's
// UTF-16 command line, and the parent's console borrowed for start-up messages. Started from
// Explorer there is no parent console and nothing changes.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <initializer_list>

#include "base/utf16_windows.h"
#include "platform/console.h"

std::vector<std::string> programArgs(int argc, char** argv) {
  int n = 0;
  LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!w) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(size_t(n));
  for (int i = 0; i < n; ++i) args.push_back(narrow(w[i]));
  LocalFree(w);
  return args;
}

namespace {

// The C runtime descriptors bound to the borrowed console, to be let go again.
struct Borrowed {
  bool attached = false;
  bool fds[3] = {};
} borrowed;

// A handle the parent gave (a console, a pipe or a file it redirected to) is kept as it is.
bool reaches(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Puts the device (CONOUT$ or NUL) under the C runtime's descriptor fd.
bool bind(int fd, const wchar_t* device) {
  // Read access too: telling a console from a file (GetConsoleMode) needs it.
  HANDLE h = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const int crt = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
  if (crt < 0) {
    CloseHandle(h);
    return false;
  }
  if (crt == fd) return true;
  const int r = _dup2(crt, fd);
  _close(crt);
  return r == 0;
}

}  // namespace

void speakToParentConsole() {
  const bool out = reaches(STD_OUTPUT_HANDLE), err = reaches(STD_ERROR_HANDLE);
  if (out && err) return;
  // Refused as "access denied" when the process is in a console already: Wine puts a GUI child
  // into its parent's console, with no standard handles for it.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
  borrowed.attached = true;
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd : {1, 2}) {
    if ((fd == 1 ? out : err) || !bind(fd, L"CONOUT$")) continue;
    SetStdHandle(which[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    borrowed.fds[fd] = true;
  }
}

void leaveParentConsole() {
  if (!borrowed.attached) return;
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd : {1, 2}) {
    if (!borrowed.fds[fd]) continue;
    // The descriptor stays taken, on the null device: a file opened later must not become
    // "standard error" and receive what a failure writes there.
    bind(fd, L"NUL");
    SetStdHandle(which[fd], nullptr);
    borrowed.fds[fd] = false;
  }
  FreeConsole();
  borrowed.attached = false;
}
