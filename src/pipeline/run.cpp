// The build task's body: the setup command, the build log, every source downloaded, the setup
// run in a pseudo terminal, and its output turned into lines and step progress.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <limits>

#include "base/clock.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "pipeline/pipeline.h"
#include "term/clean.h"
#include "term/term.h"

namespace {

const RE2& stepRe() {
  static const RE2 re(R"(^\[(\d+)/(\d+)\]\s*(.+)$)");
  return re;
}

// The percentage that make-style builds (CMake's Makefile generator among them) put first,
// padded to three places: "[  4%] Building C object ...", "[100%] Built target x".
const RE2& percentRe() {
  static const RE2 re(R"(^\[ *(\d+)%\]\s*(.+)$)");
  return re;
}

// Decimal digits as a number; a value past the largest 64-bit integer is that largest value.
int64_t saturatingNumber(std::string_view digits) {
  constexpr int64_t top = std::numeric_limits<int64_t>::max();
  int64_t n = 0;
  for (char c : digits) {
    int d = c - '0';
    if (n > (top - d) / 10) return top;
    n = n * 10 + d;
  }
  return n;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// "abc-20250314-093005": the repository name and the local start time.
std::string logStem(const std::string& name) {
  const std::tm tm = localTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return name + "-" + stamp;
}

void writeLog(Fd* log, std::string_view text) {
  if (!log) return;
  std::string copy(text);
  for (char& c : copy)
    if (c == '\r') c = '\n';
  (void)writeAll(log->get(), copy);
}

}  // namespace

std::vector<std::string> setupCommand(const manifest& m, const state& st) {
  std::vector<std::string> argv = perOS(m.Setup);
  std::string chosen;
  for (const auto& id : m.picked(st.Picked)) chosen += (chosen.empty() ? "" : ",") + id;
  for (auto& arg : argv) {
    replaceAll(arg, "{game}", st.Game);
    replaceAll(arg, "{choices}", chosen);
  }
  return argv;
}

BuildLog openBuildLog(const std::string& root, const std::string& name, std::string_view header) {
  std::string logs = joinPath(root, "logs");
  (void)mkdirAll(logs, 0755);
  BuildLog l;
  // A log is never written over: a build that starts in the same second as the last one (a quick
  // "Try again" after a setup that failed at once) gets "-2", "-3", ... after the time.
  const std::string stem = joinPath(logs, logStem(name));
  for (int n = 1; n <= 100 && !l.fd; ++n) {
    std::string path = n == 1 ? stem + ".log" : fmt::format("{}-{}.log", stem, n);
    auto fd = createNewFile(path, 0666);
    if (fd) {
      l.fd = std::move(*fd);
      l.path = std::move(path);
    } else if (sysErrno(fd.error()) != EEXIST) {
      note("build log: {}", fd.error().text());
      break;
    }
  }
  if (!l.fd) return l;
  (void)writeAll(l.fd.get(), header);
  return l;
}

void Progress::add(std::string_view text) {
  // Past keptLineBytes a line's characters go to the log only (the caller writes it first).
  auto keep = [](std::string& cur, std::string_view piece) {
    if (cur.size() + piece.size() <= keptLineBytes) cur.append(piece);
  };
  auto readStep = [this](std::string_view line) {
    std::string_view t = trimSpace(line);
    re2::StringPiece n1, n2, rest;
    const re2::StringPiece piece(t.data(), t.size());
    if (RE2::FullMatch(piece, stepRe(), &n1, &n2, &rest)) {
      step = saturatingNumber({n1.data(), n1.size()});
      steps = saturatingNumber({n2.data(), n2.size()});
      stepText = std::string(rest.data(), rest.size());
      // Counted steps rule from here on: a build that prints both is followed by its counts.
      counted = true;
      percent = -1;
    } else if (!counted && RE2::FullMatch(piece, percentRe(), &n1, &rest)) {
      percent = std::min<int64_t>(saturatingNumber({n1.data(), n1.size()}), 100);
      stepText = std::string(rest.data(), rest.size());
    }
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    std::string& cur = lines.back();
    if (c < 0x80) {
      ++i;
      if (c == '\t') {
        keep(cur, "    ");
      } else if (c == '\r') {
        // A status line about to be redrawn (Ninja, Meson and others in a terminal) is a step
        // line all the same; only its last state stays in `lines`.
        readStep(cur);
        cur.clear();
      } else if (c == '\n') {
        readStep(cur);
        lines.emplace_back();
        ++finished;
      } else if (cur.size() < keptLineBytes) {
        cur += char(c);
      }
      continue;
    }
    size_t n = utf8Len(text, i);
    if (n == 0) {
      keep(cur, "\xEF\xBF\xBD");  // U+FFFD for a byte that begins no character
      ++i;
    } else {
      keep(cur, text.substr(i, n));
      i += n;
    }
  }
  while (lines.size() > keptLines) lines.pop_front();
}

std::string Progress::stoppedReason() const {
  constexpr std::string_view mark = "Setup stopped:";
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (auto at = it->find(mark); at != std::string::npos)
      return std::string(trimSpace(std::string_view(*it).substr(at + mark.size())));
  }
  return "";
}

int64_t runBuild(const job& j, Fd* log, BuildReport& report) {
  auto out = [&](std::string_view text) {
    writeLog(log, text);
    report.out(text);
  };
  if (j.argv.empty()) {
    report.setReason(fmt::format("This installer has no setup command for {}.", osName));
    return buildNoSetup;
  }
  const double each = sourcesShare / double(std::max<size_t>(j.srcs.size(), 1));
  for (size_t i = 0; i < j.srcs.size(); ++i) {
    const source& s = j.srcs[i];
    out(fmt::format("Downloading {} ({})\n", s.Repo, s.Ref));
    const double from = each * double(i);
    report.phase(fmt::format("Downloading {}", s.Repo), from);
    FetchWatch watch;
    watch.show = [&](const std::string& text, double done) { report.phase(text, from + each * done); };
    watch.say = [&](const std::string& line) { out(line + "\n"); };
    if (auto r = fetch(*j.ctx, s.Repo, s.Ref, joinPath(j.root, s.Dir), j.root, watch); !r) {
      if (j.ctx->cancelled()) return buildCancelled;
      out(r.error().text() + "\n");
      report.setReason(fetchFailReason(s.Repo, r.error(), j.root));
      return buildNoSetup;
    }
  }
  report.phase(settingUpText, sourcesShare);

  std::string echo = "\n>";
  for (const auto& a : j.argv) echo += " " + a;
  out(echo + "\n");

  auto started = term::Start(j.dir, j.argv[0], std::vector<std::string>(j.argv.begin() + 1, j.argv.end()));
  if (!started) {
    out(started.error().text() + "\n");
    report.setReason("Could not start the setup: " + started.error().text());
    return buildNoSetup;
  }
  std::shared_ptr<term::Proc> p = *started;
  if (!report.setupStarted(p)) p->Kill();

  term::Cleaner cleaner;
  std::array<char, 4096> buf;
  std::string text;
  for (;;) {
    auto n = p->Read(buf);
    if (!n || *n == 0) break;
    text.clear();
    cleaner.CleanInto(std::string_view(buf.data(), *n), text);
    out(text);
  }
  out(cleaner.Flush());
  const int64_t code = int64_t(p->Wait());
  // A setup that fails on a full disk says so in its own words, if at all, far up its output.
  if (code != 0) {
    if (auto free = freeSpace(j.dir); free && *free < nearlyFull) report.setReason(diskFullText(j.root));
  }
  return code;
}
