// Windows error codes as the program's errors: the system's own text for a code.
// Windows only: included from *_windows.cpp files, after their own <windows.h>.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/error.h"

// The system's own text for an error code, without its closing line break and full stop;
// "Windows error N" when the system has none. With `what`, "what: text", as sysError words a
// failed call on POSIX systems. It carries the code's kind.
Error winError(DWORD code, std::string_view what = {});
// The kind of a Windows error code: otherLocal for one without a kind of its own, none for 0.
ErrKind winErrorKind(DWORD code);
