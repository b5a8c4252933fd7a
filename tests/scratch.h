// A scratch folder for a test, removed with everything in it afterwards, and a scoped home:
// HOME, XDG_CONFIG_HOME and WINEPREFIX (on Windows also USERPROFILE and APPDATA) pointed into the
// scratch folder so that no test touches the real ones. Also the settings CTest hands every test.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include "base/utf16_windows.h"
#endif

// The environment as the program reads it. On Windows that is the wide process block (the
// narrow CRT copy would give the ANSI code page), so a test sets and reads it the same way.
inline std::optional<std::string> readEnv(const char* name) {
#ifdef _WIN32
  const wchar_t* v = ::_wgetenv(widen(name).c_str());
  if (!v) return std::nullopt;
  return narrow(v);
#else
  const char* v = ::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
#endif
}
// Sets (or with nullopt removes) a variable of this process and of the programs it starts.
inline void writeEnv(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // _wputenv_s changes the CRT's copies and the block CreateProcess hands on; "" removes.
  if (::_wputenv_s(widen(name).c_str(), value ? widen(*value).c_str() : L"") != 0)
    throw std::runtime_error(std::string("cannot set ") + name);
#else
  if ((value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name)) != 0)
    throw std::runtime_error(std::string("cannot set ") + name);
#endif
}

// A setting of the test environment (VESK_SOURCE, VESK_TOOLS, VESK_BUILD_*). A test started by
// hand without it fails with this message rather than reading a null pointer.
inline std::string testEnv(const char* name) {
  auto v = readEnv(name);
  if (!v || v->empty()) throw std::runtime_error(std::string(name) + " is not set: run the tests through ctest");
  return *v;
}
// The variable that names the temporary folder the program uses (GetTempPath reads TMP first).
#ifdef _WIN32
inline constexpr const char* tempVar = "TMP";
#else
inline constexpr const char* tempVar = "TMPDIR";
#endif

// The source tree, for fixtures and shipped data.
inline std::string sourceDir() { return testEnv("VESK_SOURCE"); }

// A path from UTF-8 text: on Windows a plain std::string would be read in the ANSI code page.
inline std::filesystem::path utf8Path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// A path's UTF-8 text, the way back from utf8Path: on Windows path::string() does not give back
// what a path made from a std::string read, so neither is used where a path may leave ASCII (the
// user's profile).
inline std::string pathText(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// A whole file's bytes; empty when it cannot be read (missing, a folder).
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// The same for a path held as UTF-8 text.
inline std::string slurp(const std::string& p) { return slurp(utf8Path(p)); }

// A new folder PREFIX-XXXXXXXX in the temporary folder ($TMPDIR, else /tmp; on Windows %TMP%, in
// the user's profile), in the system's own form (backslashes on Windows) and in UTF-8, as the
// program writes paths.
inline std::string makeTempDir(const std::string& prefix) {
  namespace fs = std::filesystem;
  const fs::path tmp = fs::temp_directory_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%08x", unsigned(rd()));
    const fs::path p = tmp / utf8Path(prefix + tail);
    std::error_code ec;
    // create_directory is false for a folder that is already there: someone else's, try again.
    if (fs::create_directory(p, ec)) {
#ifndef _WIN32
      fs::permissions(p, fs::perms::owner_all, ec);
#endif
      return pathText(p);
    }
    if (ec) throw std::runtime_error("mkdir " + pathText(p) + ": " + ec.message());
  }
  throw std::runtime_error("mkdir " + pathText(tmp / prefix) + "-*: every name taken");
}

class scratchDir {
 public:
  scratchDir() : path_(makeTempDir("vesk-test")) {}
  ~scratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  scratchDir(const scratchDir&) = delete;
  scratchDir& operator=(const scratchDir&) = delete;

  const std::string& path() const { return path_; }
  // rel is written with "/"; the result is in the system's own form.
  std::string operator/(const std::string& rel) const {
#ifdef _WIN32
    std::string r = rel;
    for (char& c : r)
      if (c == '/') c = '\\';
    return path_ + "\\" + r;
#else
    return path_ + "/" + rel;
#endif
  }

  // Writes a file, making its folders.
  std::string write(const std::string& rel, const std::string& text) const {
    std::string p = *this / rel;
    std::filesystem::create_directories(utf8Path(p).parent_path());
    std::ofstream(utf8Path(p), std::ios::binary) << text;
    return p;
  }
  std::string mkdir(const std::string& rel) const {
    std::filesystem::create_directories(utf8Path(*this / rel));
    return *this / rel;
  }

 private:
  std::string path_;
};

// Sets an environment variable for the scope, restoring the old value afterwards.
class scopedEnv {
 public:
  scopedEnv(const char* name, const std::string& value) : name_(name), old_(readEnv(name)) { writeEnv(name, value); }
  ~scopedEnv() {
    try {
      writeEnv(name_, old_);
    } catch (const std::exception&) {
    }
  }
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A home of its own: HOME=<scratch>/home, XDG_CONFIG_HOME=<scratch>/config, WINEPREFIX=<scratch>/wine.
// On Windows the same folders as USERPROFILE and APPDATA, where the program looks there, and no
// WINEPREFIX: under Wine the programs a test starts would take it for their own prefix.
struct scratchHome {
  scratchDir dir;
  scopedEnv home{"HOME", dir / "home"};
  scopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
#ifdef _WIN32
  scopedEnv profile{"USERPROFILE", dir / "home"};
  scopedEnv appData{"APPDATA", dir / "config"};
#else
  scopedEnv wine{"WINEPREFIX", dir / "wine"};
#endif
  scratchHome() {
    dir.mkdir("home");
    dir.mkdir("config");
  }
};
