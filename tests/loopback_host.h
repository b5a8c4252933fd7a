// Starts vesk-codehost on a free loopback port for the length of a test and stops it after.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

class loopbackHost {
 public:
  explicit loopbackHost(const std::string& root) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string bin = std::string(std::getenv("VESK_TOOLS")) + "/vesk-codehost";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::execl(bin.c_str(), bin.c_str(), "--root", root.c_str(), "--port", "0", (char*)nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    if (line.empty()) throw std::runtime_error("vesk-codehost did not start");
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
