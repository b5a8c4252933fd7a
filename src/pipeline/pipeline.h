// A build as the build task runs it: what it is given, the setup command, the build log, the
// setup's output turned into lines and step progress, and how the task reports to its owner.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/manifest.h"
#include "base/state.h"
#include "pipeline/fetch.h"

namespace term {
class Proc;
}

struct job {
  std::shared_ptr<CancelToken> ctx;  // cancelled by `cancel` and at the end of every build
  std::string root;                  // the build root
  std::string dir;                   // the build folder, where the setup runs
  std::vector<source> srcs;          // the port's own repository first, then the manifest's sources
  std::vector<std::string> argv;     // the expanded setup command; empty when there is none
};

// The manifest's setup command for this system, "{game}" and "{choices}" filled in from the state.
std::vector<std::string> setupCommand(const manifest& m, const state& st);

// The architecture name of the build log's header.
#if defined(__aarch64__)
inline constexpr const char* archName = "arm64";
#else
inline constexpr const char* archName = "amd64";
#endif

// The file in the build folder whose lock a running build holds on Windows (see FileLock), so
// that two launchers never build in one folder at once. It stays behind, empty. Elsewhere the
// folder itself is locked.
inline constexpr const char* buildLockName = ".vesk-build.lock";

// The build log: "<name>-<local start time>.log" in root/logs, opened with its header written;
// a name already there (another build in the same second) is never written over: "-2", "-3", ...
// go before ".log". Without a log (the folder or file could not be made) fd is closed and path empty.
struct BuildLog {
  Fd fd;
  std::string path;
};
BuildLog openBuildLog(const std::string& root, const std::string& name, std::string_view header);

// The setup's output as the work screen shows it: the last keptLines lines, the last one still
// being written, and the last step line seen: "[n/m] text", or, from a build that prints no
// such line, a make-style "[ NN%] text".
inline constexpr size_t keptLines = 5000;
// A setup may print megabytes without a line feed; the kept copy of a line holds its first
// keptLineBytes (whole characters), the build log all of it.
inline constexpr size_t keptLineBytes = 16 << 10;
struct Progress {
  std::deque<std::string> lines{""};
  int64_t step = 0;
  int64_t steps = 0;
  int64_t percent = -1;  // the last "[ NN%]" line's, 0 to 100; -1 when none counts
  bool counted = false;  // an "[n/m]" line was seen: percentages count no more
  std::string stepText;
  int64_t finished = 0;  // lines ended since the start, the dropped ones included
  // How far the bar is before the setup's steps take it over: the downloads and unpacks move it
  // to sourcesShare, each source an equal part, its download the first four fifths of that.
  double lead = 0;

  // Appends cleaned terminal text: LF ends a line (and reads it as a step line), CR starts the
  // line again (reading what it held as a step line first), a tab is four spaces, a byte that begins no UTF-8 character is U+FFFD. A line
  // longer than keptLineBytes keeps its beginning.
  void add(std::string_view text);
  // What the setup said after the last "Setup stopped:", trimmed; empty when it said nothing.
  std::string stoppedReason() const;
};

// The bar's share of the sources, before the setup's own steps.
inline constexpr double sourcesShare = 0.1;
// The step text from the last source's unpack to the setup's first step line.
inline constexpr const char* settingUpText = "Setting up the build…";

// How the build task reports to whoever started it; called on the build task's thread.
class BuildReport {
 public:
  // Output text in order; it is already in the build log.
  virtual void out(std::string_view text) = 0;
  virtual void setReason(std::string reason) = 0;
  // What the build is doing before the setup's steps, and the bar's place (Progress::lead).
  virtual void phase(std::string text, double lead) = 0;
  // The setup runs as p. False when the build was cancelled meanwhile: p is then killed.
  virtual bool setupStarted(std::shared_ptr<term::Proc> p) = 0;

 protected:
  ~BuildReport() = default;
};

// How a build ended when the setup gave no exit code of its own. The log lines show the numbers.
inline constexpr int64_t buildNoSetup = -1;    // the setup was not reached, or did not start
inline constexpr int64_t buildCancelled = -2;  // the player stopped the build

// The build task's body: every source downloaded and unpacked, then the setup run in a pseudo
// terminal in the build folder, its cleaned output going to the log (when there is one) and the
// report. Gives the setup's exit code; buildNoSetup when the build did not reach the setup or
// could not start it, buildCancelled when it was cancelled during a download.
int64_t runBuild(const job& j, Fd* log, BuildReport& report);
