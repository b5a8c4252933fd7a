// Windows error codes as the program's errors: the system's own text for a code.
// Windows only: included from *_windows.cpp files, after their own <windows.h>.
#pragma once

#include <windows.h>

#include "base/error.h"

// The system's own text for an error code, without its closing line break; "Windows error N"
// when the system has none. It carries the code's kind.
Error winError(DWORD code);
// The kind of a Windows error code: otherLocal for one without a kind of its own, none for 0.
ErrKind winErrorKind(DWORD code);
