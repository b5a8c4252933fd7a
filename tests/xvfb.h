// An Xvfb of a test's own, on the display number it picks itself (-displayfd), so that tests
// running side by side never meet, with a connection of its own for the checks; and whether a
// program is on PATH. Include after the program's headers: Xlib's macros (Status, Bool, None)
// would garble them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <X11/Xlib.h>

inline bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// The server goes with the object, and with the test process however it ends.
class Xvfb {
 public:
  // screen: Xvfb's -screen 0 geometry, WIDTHxHEIGHTxDEPTH.
  bool start(const std::string& screen = "1920x1080x24") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      int fd = ::dup(fds[1]);  // without close-on-exec, for Xvfb to write its number to
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::string fdText = std::to_string(fd);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", "-noreset", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string num;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    ::close(fds[0]);
    if (num.empty()) return false;
    name_ = ":" + num;
    dpy_ = XOpenDisplay(name_.c_str());
    return dpy_ != nullptr;
  }
  ~Xvfb() {
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }
  Display* dpy() const { return dpy_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* dpy_ = nullptr;
};
