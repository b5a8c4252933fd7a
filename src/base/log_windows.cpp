// The crash guard on Windows. A vectored handler sees every C++ throw first (GCC raises each one
// as a structured exception) and records the stack there, so the trace in the log shows where a
// failure began; faults reach the unhandled-exception filter, abort() its signal handler.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "base/log_internal.h"
#include "base/utf16_windows.h"

namespace {

constexpr int maxFrames = 64;
// The code GCC's unwinder raises a C++ exception with ("GCC" and a zero).
constexpr DWORD gccThrow = 0x20474343;
thread_local void* throwFrames[maxFrames];
thread_local int throwDepth = 0;
thread_local ULONG_PTR throwObject = 0;

// "  #3 vesk.exe+0x1a2b3": the module and the offset into it, which addr2line resolves.
std::string formatTrace(void* const* frames, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    HMODULE mod = nullptr;
    std::string where;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(frames[i]), &mod)) {
      wchar_t name[MAX_PATH];
      const DWORD len = GetModuleFileNameW(mod, name, MAX_PATH);
      std::wstring_view file(name, len);
      if (auto slash = file.find_last_of(L"\\/"); slash != std::wstring_view::npos) file.remove_prefix(slash + 1);
      where = fmt::format("{}+{:#x}", narrow(file),
                          reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(mod));
    } else {
      where = fmt::format("{}", frames[i]);
    }
    out += fmt::format("  #{} {}\n", i, where);
  }
  if (!out.empty()) out.pop_back();
  return out;
}

LONG CALLBACK onRaise(EXCEPTION_POINTERS* ep) {
  const EXCEPTION_RECORD* r = ep->ExceptionRecord;
  if (r->ExceptionCode == gccThrow) {
    // A rethrow raises the same object again: the first throw's stack is the one worth keeping.
    const ULONG_PTR obj = r->NumberParameters > 0 ? r->ExceptionInformation[0] : 0;
    if (obj == 0 || obj != throwObject || throwDepth == 0) {
      throwDepth = CaptureStackBackTrace(0, maxFrames, throwFrames, nullptr);
      throwObject = obj;
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

std::string faultText(DWORD code) {
  const char* what = "fault";
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: what = "access violation"; break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: what = "illegal instruction"; break;
    case EXCEPTION_PRIV_INSTRUCTION: what = "privileged instruction"; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: what = "integer divide by zero"; break;
    case EXCEPTION_STACK_OVERFLOW: what = "stack overflow"; break;
    case EXCEPTION_IN_PAGE_ERROR: what = "in-page error"; break;
    case EXCEPTION_DATATYPE_MISALIGNMENT: what = "misaligned data"; break;
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: what = "array bounds exceeded"; break;
  }
  return fmt::format("exception {:#010x}: {}", code, what);
}

LONG WINAPI onFault(EXCEPTION_POINTERS* ep) {
  // A second fault while reporting ends the process the ordinary way.
  SetUnhandledExceptionFilter(nullptr);
  const std::string text = faultText(ep->ExceptionRecord->ExceptionCode);
  void* frames[maxFrames];
  const int n = CaptureStackBackTrace(0, maxFrames, frames, nullptr);
  note("panic: {}\n{}", text, formatTrace(frames, n));
  fatal(Error(text));
}

void onAbort(int) {
  std::signal(SIGABRT, SIG_DFL);
  void* frames[maxFrames];
  const int n = CaptureStackBackTrace(0, maxFrames, frames, nullptr);
  note("panic: abort\n{}", formatTrace(frames, n));
  fatal(Error("abort"));
}

}  // namespace

std::string throwTrace() {
  if (throwDepth > 0) return formatTrace(throwFrames, throwDepth);
  void* frames[maxFrames];
  return formatTrace(frames, CaptureStackBackTrace(0, maxFrames, frames, nullptr));
}

// The fault filter runs on the faulting thread's stack; after a stack overflow this much of it
// is kept free for the report.
void prepareThread() {
  ULONG keep = 64 * 1024;
  SetThreadStackGuarantee(&keep);
}

void installCrashGuard() {
  prepareThread();
  AddVectoredExceptionHandler(1, onRaise);
  SetUnhandledExceptionFilter(onFault);
  // abort() raises SIGABRT before the C runtime says anything itself; the handler never returns.
  std::signal(SIGABRT, onAbort);
  // No system dialogs for faults: the log and our error box say it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}
