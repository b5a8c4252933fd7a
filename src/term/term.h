// The console process host: a program run in a pseudo terminal (`Start`, `Proc`) whose whole tree
// can be stopped at once, and `Command`, an ordinary hidden process whose output is collected.
// Knows nothing of the rest of the program; the output cleaner has its own header (term/clean.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace term {

// The terminal every started program sees: wide enough that progress lines arrive unwrapped.
inline constexpr int consoleCols = 250;
inline constexpr int consoleRows = 50;

// The terminal type every started program is told it has (TERM, on POSIX systems), whatever the
// launcher was started from. A "dumb" terminal is one that only moves the cursor back to the start
// of the line: build tools then print each step on a line of its own and draw no cursor moves
// that the output cleaner would have to guess at; the colours they still send are removed.
inline constexpr const char* setupTerm = "dumb";
// The step line Ninja prints, whatever the player's own NINJA_STATUS says: "[n/m] " is what the
// progress counts, and a status with times or rates in it would match no step at all.
inline constexpr const char* setupNinjaStatus = "[%f/%t] ";

// A program running in its own pseudo terminal. Shared by the task that reads it and by any task
// that may stop it, hence handed out as a shared_ptr; everything here is safe from any thread,
// except that `Read` has one reader at a time.
class Proc {
 public:
  struct State;  // per system
  explicit Proc(std::unique_ptr<State> st);
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;
  // Stops a tree nobody waited for, then releases everything.
  ~Proc();

  // Blocks until there is output and gives up to buf.size() bytes of it: the raw terminal
  // stream, escape sequences and split characters included. 0 is the end of the stream, reported
  // once the process has ended and what it left behind has been delivered. An error ends the
  // stream too.
  Result<size_t> Read(std::span<char> buf);
  // Types into the terminal. Fails once the process has ended.
  Result<size_t> Write(std::span<const char> buf);
  // Blocks until the process has ended and was reaped, releases the terminal and gives the exit
  // code: the exit status; 1 when `Kill` stopped it; 128 + signal for other signal deaths. Call it
  // after `Read` reported the end; afterwards `Read` and `Write` fail. Calling again gives the
  // same code.
  uint32_t Wait();
  // Stops the whole tree at once. Any thread, any number of times; nothing once it has ended.
  void Kill();
  int Pid() const;

 private:
  std::unique_ptr<State> st_;
};

// Runs `name` with `args` in the folder `dir` (empty: the launcher's own), in a new pseudo
// terminal of consoleCols x consoleRows, with the launcher's environment and, on POSIX systems,
// TERM set to setupTerm. A name with a separator that is not absolute is taken relative to
// `dir`; a bare name is looked up in PATH.
// On error nothing is left running or open.
Result<std::shared_ptr<Proc>> Start(const std::string& dir, const std::string& name,
                                    const std::vector<std::string>& args);

// What a finished `Command` printed on its standard output, and how it ended.
struct Captured {
  std::string out;
  uint32_t code = 0;
};

// A started `Command` that nobody waited for yet. Owns the process until it is reaped: the
// destructor waits for it, so hand it to a background task when the program may run long.
class Child {
 public:
  explicit Child(intptr_t handle, int pid) : handle_(handle), pid_(pid) {}
  Child(Child&& o) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // The exit code, mapped as `Proc::Wait` maps it. Calling again gives the same code.
  Result<uint32_t> Wait();
  int Pid() const { return pid_; }

 private:
  intptr_t handle_;  // the process handle on Windows, the pid elsewhere; -1 once reaped
  int pid_;
  uint32_t code_ = 0;
};

// An ordinary process, prepared but not started, that never shows a window: no shell, the
// arguments as given, standard input and error on the null device. (A Windows batch file can
// only run through cmd.exe; its arguments are quoted so that cmd takes them as plain text.)
class Command {
 public:
  Command(std::string name, std::vector<std::string> args)
      : name(std::move(name)), args(std::move(args)) {}

  std::string name;
  std::vector<std::string> args;
  std::string dir;               // where it starts; empty: the launcher's own folder
  std::vector<std::string> env;  // "KEY=value" entries laid over the launcher's environment
  // Ends when the thread that started it ends, the program included (Linux; elsewhere it outlives
  // it): for a dialog whose answer nobody would be left to take.
  bool dieWithParent = false;

  // Runs it to its end and collects its standard output.
  Result<Captured> Output() const;
  // Runs it to its end, its standard output on the null device too.
  Result<uint32_t> Run() const;
  // Starts it without waiting.
  Result<Child> Spawn() const;
};

}  // namespace term
