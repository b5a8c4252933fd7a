// The program log, fatal errors and the crash guard: every way the program reports trouble
// that it cannot show on a screen.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/error.h"

// Full path of "launcher.log"; creates its folder on every call (a failure is ignored).
std::string logPath();

// Appends one time-stamped line to the program log; never fails visibly.
void noteLine(std::string_view message);
template <class... A>
void note(fmt::format_string<A...> f, A&&... a) {
  noteLine(fmt::format(f, std::forward<A>(a)...));
}

// Logs "stopped: …", prints the error, shows the error box and ends the process with status 1.
[[noreturn]] void fatal(const Error& e);
// How `fatal` shows its error box. The box belongs to the system layer above this one, so the
// program entry hands it down once at start; until then `fatal` only logs and prints.
void setErrorBox(void (*show)(const std::string& text));

// Runs fn; a failure that escapes it is logged as "panic: …" with the stack of the throw, then
// made fatal. Fatal signals take the same road through the handlers that installCrashGuard sets.
void guard(const std::function<void()>& fn);

// Installs the fatal-signal handlers and this thread's alternate signal stack. Once, at start.
void installCrashGuard();

// Starts a background task under the guard. The program never waits for it.
void startTask(std::function<void()> task);
// Starts a thread under the guard, for work whose end its starter waits for (join).
std::thread startThread(std::function<void()> fn);
