// The program log, fatal errors and the guard around every task: the parts that are the same on
// every system. Traces and fault handlers are the system's (log_posix.cpp, log_windows.cpp).
#include "base/log.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "base/clock.h"
#include "base/fs.h"
#include "base/log_internal.h"
#include "base/path.h"

namespace {

std::atomic<void (*)(const std::string&)> errorBox{nullptr};

// "2026-12-15T04:21:00+01:00", or "…Z" when the local offset is zero.
std::string rfc3339Now() {
  long off = 0;
  const std::tm tm = localTime(std::time(nullptr), &off);
  char buf[40];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string s(buf, n);
  if (off == 0) return s + "Z";
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  return s + fmt::format("{}{:02}:{:02}", sign, off / 3600, off / 60 % 60);
}

}  // namespace

std::string logPath() {
  std::string dir = configDir();
  if (dir.empty()) dir = tempDir();
  dir = joinPath(dir, "vesk-launcher");
  (void)mkdirAll(dir, 0755);
  return joinPath(dir, "launcher.log");
}

void noteLine(std::string_view message) {
  std::string line = fmt::format("{} {}\n", rfc3339Now(), message);
  (void)appendFile(logPath(), line, 0644);
}

void fatal(const Error& e) {
  note("stopped: {}", e.text());
  std::string err = e.text() + "\n";
  (void)writeAll(2, err);
  if (auto show = errorBox.load()) show("The installer stopped: " + e.text() + "\n\nDetails: " + logPath());
  std::_Exit(1);
}

void setErrorBox(void (*show)(const std::string& text)) { errorBox.store(show); }

void guard(const std::function<void()>& fn) {
  std::string what;
  try {
    fn();
    return;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown failure";
  }
  note("panic: {}\n{}", what, throwTrace());
  fatal(Error(what));
}

std::thread startThread(std::function<void()> fn) {
  return std::thread([fn = std::move(fn)] {
    prepareThread();
    guard(fn);
  });
}

void startTask(std::function<void()> task) { startThread(std::move(task)).detach(); }
