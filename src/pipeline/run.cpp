// The build task's body: download every source, run the setup in a pseudo terminal, and turn
// its output into lines and step progress.
#include <re2/re2.h>

#include <array>
#include <limits>

#include "app/app.h"
#include "base/path.h"
#include "base/text.h"
#include "pipeline/job.h"
#include "term/clean.h"
#include "term/term.h"

namespace {

constexpr size_t keptLines = 5000;

const RE2& stepRe() {
  static const RE2 re(R"(^\[(\d+)/(\d+)\]\s*(.+)$)");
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

}  // namespace

void App::setReason(std::string text) {
  std::lock_guard lock(mu);
  reason = std::move(text);
}

void App::out(std::string_view text, Fd* log) {
  if (log) {
    std::string copy(text);
    for (char& c : copy)
      if (c == '\r') c = '\n';
    (void)writeAll(log->get(), copy);
  }
  std::lock_guard lock(mu);
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    std::string& cur = lines.back();
    if (c < 0x80) {
      ++i;
      if (c == '\t') {
        cur += "    ";
      } else if (c == '\r') {
        cur.clear();
      } else if (c == '\n') {
        std::string_view t = trimSpace(cur);
        re2::StringPiece n1, n2, rest;
        if (RE2::FullMatch(re2::StringPiece(t.data(), t.size()), stepRe(), &n1, &n2, &rest)) {
          step = saturatingNumber({n1.data(), n1.size()});
          steps = saturatingNumber({n2.data(), n2.size()});
          stepText = std::string(rest.data(), rest.size());
        }
        lines.emplace_back();
      } else {
        cur += char(c);
      }
      continue;
    }
    size_t n = utf8Len(text, i);
    if (n == 0) {
      cur += "\xEF\xBF\xBD";  // U+FFFD for a byte that begins no character
      ++i;
    } else {
      cur.append(text.substr(i, n));
      i += n;
    }
  }
  while (lines.size() > keptLines) lines.pop_front();
}

int64_t App::runBuild(Fd* log, const job& j) {
  if (j.argv.empty()) {
    setReason(fmt::format("This installer has no setup command for {}.", osName));
    return -1;
  }
  for (const auto& s : j.srcs) {
    out(fmt::format("Downloading {} ({})\n", s.Repo, s.Ref), log);
    if (auto r = fetch(*j.ctx, s.Repo, s.Ref, joinPath(j.root, s.Dir)); !r) {
      if (j.ctx->cancelled()) return -2;
      out(r.error().text() + "\n", log);
      setReason(fetchFailReason(s.Repo, r.error()));
      return -1;
    }
  }

  std::string echo = "\n>";
  for (const auto& a : j.argv) echo += " " + a;
  out(echo + "\n", log);

  auto started = term::Start(j.dir, j.argv[0], std::vector<std::string>(j.argv.begin() + 1, j.argv.end()));
  if (!started) {
    out(started.error().text() + "\n", log);
    setReason("Could not start the setup: " + started.error().text());
    return -1;
  }
  std::shared_ptr<term::Proc> p = *started;
  bool stopNow;
  {
    std::lock_guard lock(mu);
    proc = p;
    stopNow = cancelled;
  }
  if (stopNow) p->Kill();

  term::Cleaner cleaner;
  std::array<char, 4096> buf;
  std::string text;
  for (;;) {
    auto n = p->Read(buf);
    if (!n || *n == 0) break;
    text.clear();
    cleaner.CleanInto(std::string_view(buf.data(), *n), text);
    out(text, log);
  }
  out(cleaner.Flush(), log);
  return int64_t(p->Wait());
}
