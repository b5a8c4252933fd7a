// vesk-pty: runs a program in the pseudo-terminal host and copies its output, cleaned, to stdout;
// exits with the code the host gives. For benchmarks and the shell.
//   vesk-pty [--dir DIR] [--kill-after SECONDS] -- PROGRAM ARGS...
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "term/term.h"

#include "term/clean.h"
#include "args.h"

namespace {

int usage() {
  std::fputs("usage: vesk-pty [--dir DIR] [--kill-after SECONDS] -- PROGRAM ARGS...\n", stderr);
  return 2;
}

}  // namespace

int main(int argcIn, char** argvIn) {
  Utf8Args utf8(argcIn, argvIn);
  int argc = utf8.argc();
  char** argv = utf8.argv();
  std::string dir;
  double killAfter = -1;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--kill-after" && i + 1 < argc) {
      char* end = nullptr;
      killAfter = std::strtod(argv[++i], &end);
      if (*end != '\0' || killAfter < 0) return usage();
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  std::vector<std::string> args(argv + i + 1, argv + argc);

  auto proc = term::Start(dir, argv[i], args);
  if (!proc) {
    std::fprintf(stderr, "vesk-pty: %s\n", proc.error().text().c_str());
    return 1;
  }
  auto p = *proc;

  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  std::thread killer;
  if (killAfter >= 0) {
    killer = std::thread([&] {
      std::unique_lock lk(mu);
      if (!cv.wait_for(lk, std::chrono::duration<double>(killAfter), [&] { return finished; }))
        p->Kill();
    });
  }

  term::Cleaner cleaner;
  std::string text;
  std::vector<char> buf(65536);
  bool outOk = true;
  for (;;) {
    auto n = p->Read(buf);
    if (!n) {
      std::fprintf(stderr, "vesk-pty: %s\n", n.error().text().c_str());
      break;
    }
    if (*n == 0) break;
    if (!outOk) continue;  // keep draining so that the program is not blocked by us
    text.clear();
    cleaner.CleanInto(std::string_view(buf.data(), *n), text);
    outOk = bool(writeAll(1, text));
  }
  if (outOk) outOk = bool(writeAll(1, cleaner.Flush()));
  uint32_t code = p->Wait();
  {
    std::lock_guard lk(mu);
    finished = true;
  }
  cv.notify_all();
  if (killer.joinable()) killer.join();
  if (!outOk) {
    std::fputs("vesk-pty: writing the output failed\n", stderr);
    return code == 0 ? 1 : int(code & 0xff);
  }
  return int(code & 0xff);
}
