// The crash guard on POSIX systems. The stack is recorded at every throw (by wrapping
// __cxa_throw), so the trace in the log shows where a failure began, not where it was caught;
// fatal signals are handled on an alternate stack.
#include "base/log.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>

#include <cstdlib>
#include <memory>

#include "base/log_internal.h"

namespace {

constexpr int maxFrames = 64;
thread_local void* throwFrames[maxFrames];
thread_local int throwDepth = 0;

std::string demangle(const char* sym) {
  // backtrace_symbols gives "file(mangled+0x1f) [0xaddr]".
  std::string s(sym);
  auto open = s.find('('), plus = s.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return s;
  std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  if (status != 0 || !name) return s;
  return s.substr(0, open + 1) + name.get() + s.substr(plus);
}

std::string formatTrace(void* const* frames, int n) {
  std::string out;
  std::unique_ptr<char*, decltype(&std::free)> syms(backtrace_symbols(frames, n), &std::free);
  for (int i = 0; i < n; ++i) {
    out += fmt::format("  #{} {}\n", i, syms ? demangle(syms.get()[i]) : fmt::format("{}", frames[i]));
  }
  if (!out.empty()) out.pop_back();
  return out;
}

const char* signalText(int sig) {
  switch (sig) {
    case SIGSEGV: return "signal SIGSEGV: segmentation violation";
    case SIGABRT: return "signal SIGABRT: aborted";
    case SIGBUS: return "signal SIGBUS: bus error";
    case SIGFPE: return "signal SIGFPE: floating-point exception";
    case SIGILL: return "signal SIGILL: illegal instruction";
  }
  return "fatal signal";
}

void onFatalSignal(int sig, siginfo_t*, void*) {
  // A second fault while reporting ends the process the ordinary way.
  ::signal(sig, SIG_DFL);
  void* frames[maxFrames];
  int n = backtrace(frames, maxFrames);
  note("panic: {}\n{}", signalText(sig), formatTrace(frames, n));
  fatal(Error(signalText(sig)));
}

// Gives the thread an alternate signal stack unless it has one already (a sanitizer's runtime
// installs its own); ours is taken down before its memory goes with the thread.
void installAltStack() {
  struct AltStack {
    std::unique_ptr<char[]> mem;
    ~AltStack() {
      if (!mem) return;
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
  };
  thread_local AltStack own;
  stack_t cur{};
  if (own.mem || (::sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE))) return;
  constexpr size_t size = 64 * 1024;
  own.mem.reset(new char[size]);
  stack_t ss{};
  ss.ss_sp = own.mem.get();
  ss.ss_size = size;
  ::sigaltstack(&ss, nullptr);
}

}  // namespace

// Record where each exception is thrown, then throw it as usual. (The attribute in its GNU
// spelling, as the runtime's header declares it: clang takes [[noreturn]] only on a first declaration.)
namespace __cxxabiv1 {
extern "C" __attribute__((noreturn)) void __cxa_throw(void* obj, std::type_info* type, void (*dest)(void*)) {
  throwDepth = backtrace(throwFrames, maxFrames);
  using throwFn = void (*)(void*, std::type_info*, void (*)(void*));
  static const throwFn real = reinterpret_cast<throwFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
  if (!real) std::abort();
  real(obj, type, dest);
  std::abort();
}
}  // namespace __cxxabiv1

std::string throwTrace() {
  if (throwDepth > 0) return formatTrace(throwFrames, throwDepth);
  void* frames[maxFrames];
  return formatTrace(frames, backtrace(frames, maxFrames));
}

void prepareThread() { installAltStack(); }

void installCrashGuard() {
  installAltStack();
  struct sigaction sa {};
  sa.sa_sigaction = onFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &sa, nullptr);
  // backtrace loads libgcc on first use; do it now, not inside a signal handler.
  void* frames[2];
  backtrace(frames, 2);
}
