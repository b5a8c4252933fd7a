// Starts vesk-codehost on a free loopback port for the length of a test and stops it after,
// optionally logging each request it answers to a file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch.h"

#ifdef _WIN32
#include <windows.h>

// The host runs in a job that kills what it holds when its last handle closes, so a test that
// dies takes the host with it.
class loopbackHost {
 public:
  explicit loopbackHost(const std::string& root, const std::string& log = "") {
    const std::string bin = testEnv("VESK_TOOLS") + "/vesk-codehost.exe";
    std::vector<std::string> args = {bin, "--root", root, "--port", "0"};
    if (!log.empty()) args.insert(args.end(), {"--log", log});
    std::wstring cmd;
    for (const auto& a : args) cmd += (cmd.empty() ? L"" : L" ") + quote(widen(a));

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0)) throw std::runtime_error("CreatePipe");
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    job_ = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job_ || !::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      ::CloseHandle(readEnd);
      ::CloseHandle(writeEnd);
      if (job_) ::CloseHandle(job_);
      throw std::runtime_error("job object");
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // Suspended until it is in the job, so not even its first instruction runs outside it.
    const BOOL started = ::CreateProcessW(widen(bin).c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                          nullptr, nullptr, &si, &pi);
    ::CloseHandle(writeEnd);
    if (!started) {
      ::CloseHandle(readEnd);
      ::CloseHandle(job_);
      throw std::runtime_error(bin + " did not start");
    }
    process_ = pi.hProcess;
    ::AssignProcessToJobObject(job_, process_);
    ::ResumeThread(pi.hThread);
    ::CloseHandle(pi.hThread);
    std::string line;
    char c;
    DWORD n = 0;
    while (::ReadFile(readEnd, &c, 1, &n, nullptr) && n == 1 && c != '\n')
      if (c != '\r') line += c;
    ::CloseHandle(readEnd);
    if (line.empty()) {
      stop();  // a constructor that throws gets no destructor
      throw std::runtime_error(bin + " did not start");
    }
    url_ = "http://127.0.0.1:" + line;
  }
  ~loopbackHost() { stop(); }
  loopbackHost(const loopbackHost&) = delete;
  loopbackHost& operator=(const loopbackHost&) = delete;

  const std::string& url() const { return url_; }

 private:
  // One argument as the C runtime splits a command line: quoted, backslashes before a quote doubled.
  static std::wstring quote(const std::wstring& a) {
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : a) {
      if (c == L'\\') {
        ++slashes;
        continue;
      }
      out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
      slashes = 0;
      out += c;
    }
    out.append(2 * slashes, L'\\');
    return out + L"\"";
  }
  void stop() {
    if (process_) {
      ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, INFINITE);
      ::CloseHandle(process_);
      process_ = nullptr;
    }
    if (job_) {
      ::CloseHandle(job_);
      job_ = nullptr;
    }
  }

  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr;
  std::string url_;
};
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
#endif
