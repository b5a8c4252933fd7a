// A scratch folder for a test, removed with everything in it afterwards, and a scoped home:
// HOME, XDG_CONFIG_HOME and WINEPREFIX pointed into the scratch folder so that no test touches
// the real ones. Also the settings CTest hands every test, read so that a missing one says so.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

// A setting of the test environment (VESK_SOURCE, VESK_TOOLS, VESK_BUILD_*). A test started by
// hand without it fails with this message rather than reading a null pointer.
inline std::string testEnv(const char* name) {
  const char* v = ::getenv(name);
  if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set: run the tests through ctest");
  return v;
}
// The source tree, for fixtures and shipped data.
inline std::string sourceDir() { return testEnv("VESK_SOURCE"); }

// A new folder PREFIX-XXXXXX in the temporary folder ($TMPDIR, else /tmp).
inline std::string makeTempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp " + tmpl + ": " + std::strerror(errno));
  return tmpl;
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
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file, making its folders.
  std::string write(const std::string& rel, const std::string& text) const {
    std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string mkdir(const std::string& rel) const {
    std::filesystem::create_directories(*this / rel);
    return *this / rel;
  }

 private:
  std::string path_;
};

// Sets an environment variable for the scope, restoring the old value afterwards.
class scopedEnv {
 public:
  scopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~scopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A home of its own: HOME=<scratch>/home, XDG_CONFIG_HOME=<scratch>/config, WINEPREFIX=<scratch>/wine.
struct scratchHome {
  scratchDir dir;
  scopedEnv home{"HOME", dir / "home"};
  scopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  scopedEnv wine{"WINEPREFIX", dir / "wine"};
  scratchHome() {
    dir.mkdir("home");
    dir.mkdir("config");
  }
};
