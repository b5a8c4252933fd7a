// A fake desktop portal on a private session bus: tests/fixtures/platform/fake-portal.py under
// dbus-run-session, started per test and pointed to by DBUS_SESSION_BUS_ADDRESS for its life.
// Its calls come back as JSON. Linux only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scratch.h"

extern char** environ;

class fakePortal {
 public:
  // mode: answer, cancel, fail, vanish, mute, silent, forged or noname (see the script); env:
  // "KEY=value" entries for it (FAKE_PORTAL_URI, FAKE_PORTAL_FORGED_URI, FAKE_PORTAL_VERSION).
  explicit fakePortal(const std::string& mode, const std::vector<std::string>& env = {}) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    vars.push_back("FAKE_PORTAL_MODE=" + mode);
    vars.push_back("FAKE_PORTAL_LOG=" + log_);
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string script = sourceDir() + "/tests/fixtures/platform/fake-portal.py";
    std::string errors = dir_ / "bus.err";
    // Found by full path: a test may have PATH hold nothing but its fakes.
    const char* argv[] = {"dbus-run-session", "--dbus-daemon=/usr/bin/dbus-daemon", "--", "/usr/bin/python3", script.c_str(), nullptr};
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, 2);
      ::execve("/usr/bin/dbus-run-session", const_cast<char**>(argv), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    // Its first line is the bus's address, written once the portal is on the bus.
    std::string line;
    for (;;) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) break;
      char c;
      if (::read(out[0], &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    ::close(out[0]);
    if (line.empty()) {
      std::ifstream e(errors);
      throw std::runtime_error("the fake portal did not start: " + std::string(std::istreambuf_iterator<char>(e), {}));
    }
    address_ = line;
    bus_.emplace("DBUS_SESSION_BUS_ADDRESS", line);
  }
  fakePortal(const fakePortal&) = delete;
  fakePortal& operator=(const fakePortal&) = delete;

  // Closing its input ends the fake; dbus-run-session then ends the bus and itself.
  ~fakePortal() {
    bus_.reset();
    ::close(stdin_);
    int status;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }

  // The bus's address.
  const std::string& address() const { return address_; }

  // The calls it was given, in order.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) out.push_back(nlohmann::json::parse(l));
    return out;
  }

 private:
  scratchDir dir_;
  std::string log_ = dir_ / "calls";
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string address_;
  std::optional<scopedEnv> bus_;
};

// A local path as a file: address, every byte outside the unreserved set and "/" escaped, as
// the desktop's file choosers write them.
inline std::string fileUri(const std::string& path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}
