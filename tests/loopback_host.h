// Starts vesk-codehost on a free loopback port for the length of a test and stops it after,
// optionally logging each request it answers to a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch.h"

class loopbackHost {
 public:
  explicit loopbackHost(const std::string& root, const std::string& log = "") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::string bin = testEnv("VESK_TOOLS") + "/vesk-codehost";
    std::vector<const char*> argv = {bin.c_str(), "--root", root.c_str(), "--port", "0"};
    if (!log.empty()) argv.insert(argv.end(), {"--log", log.c_str()});
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that dies must not leave the host behind holding the test runner's output open.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(fds[1], 1);
      ::execv(bin.c_str(), const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    if (line.empty()) {
      // A constructor that throws gets no destructor, so an exited child is reaped here.
      if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
      }
      throw std::runtime_error(bin + " did not start");
    }
    url_ = "http://127.0.0.1:" + line;
  }
  ~loopbackHost() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  loopbackHost(const loopbackHost&) = delete;
  loopbackHost& operator=(const loopbackHost&) = delete;

  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};
