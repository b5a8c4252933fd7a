// fetch: one repository's archive from the code host, streamed into a hidden file beside the
// build (resumed where a kept one stopped, asked again when the transfer stalls or breaks off),
// then unpacked into the destination folder; its progress, and what a failure tells the player.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>

#include "base/clock.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"
#include "pipeline/fetch.h"

using Clock = std::chrono::steady_clock;

std::string diskFullText(const std::string& folder) {
  auto free = freeSpace(folder);
  if (!free) return fmt::format("The disk holding {} is full.", folder);
  return fmt::format("The disk holding {} is full ({} free).", folder, sizeText(*free));
}

std::string archivePath(const std::string& keepDir, std::string_view repo, std::string_view ref) {
  std::string name = ".vesk-";
  for (unsigned char c : std::string(repo) + "-" + std::string(ref))
    name += (c < 0x80 && (std::isalnum(c) || c == '.' || c == '-')) ? char(c) : '_';
  return joinPath(keepDir, name + ".zip");
}

namespace {

// What a download reports as it goes: its size so far, its speed over the last few seconds and
// the time left at that speed. Shown at most four times a second.
class Meter {
 public:
  Meter(std::string_view repo, const FetchWatch& w) : repo_(repo), w_(w) {}

  void start(uint64_t have, int64_t total) {
    have_ = have;
    total_ = total;
    samples_.clear();
    samples_.push_back({Clock::now(), have});
    show(true);
  }
  void add(size_t n) {
    have_ += n;
    show(false);
  }
 private:
  struct Sample {
    Clock::time_point at;
    uint64_t have;
  };

  void show(bool now) {
    if (!w_.show) return;
    const auto t = Clock::now();
    if (!now && t - shown_ < std::chrono::milliseconds(250)) return;
    shown_ = t;
    samples_.push_back({t, have_});
    while (samples_.size() > 2 && t - samples_[1].at > std::chrono::seconds(5)) samples_.pop_front();
    const double secs = std::chrono::duration<double>(t - samples_.front().at).count();
    const double speed = secs > 0.2 ? double(have_ - samples_.front().have) / secs : 0;
    std::string text = fmt::format("Downloading {}: {}", repo_, sizeText(have_));
    if (total_ > 0) text += " of " + sizeText(uint64_t(total_));
    if (speed > 0) {
      text += fmt::format(", {}/s", sizeText(uint64_t(speed)));
      if (total_ > 0 && uint64_t(total_) > have_) {
        const auto left = int64_t(double(uint64_t(total_) - have_) / speed + 0.999);
        text += left < 60 ? fmt::format(", about {} s left", left) : fmt::format(", about {} min left", (left + 59) / 60);
      }
    }
    w_.show(text, total_ > 0 ? 0.8 * std::min(1.0, double(have_) / double(total_)) : 0.0);
  }

  std::string repo_;
  const FetchWatch& w_;
  uint64_t have_ = 0;
  int64_t total_ = -1;
  std::deque<Sample> samples_;
  Clock::time_point shown_{};
};

std::string tagPath(const std::string& archive) { return archive + ".tag"; }

// The kept download's validator: one line. The host's answer to If-Range decides whether it
// still holds, whatever address it came from.
std::string keptValidator(const std::string& archive) {
  // Its line goes to the host: only our own record counts, a regular file and no link (which
  // openToAppend refuses) to some other file's first line.
  if (!openToAppend(tagPath(archive))) return "";
  auto r = readFile(tagPath(archive), 4 << 10);
  if (!r) return "";
  std::string v = *r;
  if (!v.empty() && v.back() == '\n') v.pop_back();
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f) return "";  // no header of ours takes a line break from a file
  return v;
}

// The archive's name as the host gave it: ETag first (a weak one cannot tell bytes apart), else
// Last-Modified.
std::string validatorOf(const HttpReply& r) {
  std::string v = !r.etag.empty() && !r.etag.starts_with("W/") ? r.etag : r.lastModified;
  // It goes back to the host in a header of ours: a host's control characters never do.
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f) return "";
  return v;
}

std::string hostOf(const std::string& url) {
  size_t at = url.find("://");
  std::string_view rest = at == std::string::npos ? std::string_view(url) : std::string_view(url).substr(at + 3);
  return std::string(rest.substr(0, std::min(rest.find('/'), rest.size())));
}

}  // namespace

Status fetch(CancelToken& ctx, std::string_view repo, std::string_view ref, const std::string& dest,
             const std::string& keepDirIn, const FetchWatch& watch) {
  if (isDir(joinPath(dest, ".git"))) return {};
  const std::string keepDir = keepDirIn.empty() ? dirName(dest) : keepDirIn;
  if (auto r = mkdirAll(keepDir); !r) return r;

  const std::string url = fmt::format("{}/{}/archive/{}.zip", codeHost(), repo, ref);
  const std::string path = archivePath(keepDir, repo, ref);
  auto say = [&](const std::string& line) {
    if (watch.say) watch.say(line);
  };

  // What is already there: a kept download of the same address with its validator, or nothing.
  std::string validator = keptValidator(path);
  uint64_t have = 0;
  if (!validator.empty()) {
    if (auto f = openToAppend(path)) have = f->size;
  }
  if (have == 0) {
    validator.clear();
    removeFile(path);
    removeFile(tagPath(path));
  }

  Fd out;
  bool keep = false;  // the partial download stays for the next build
  // Closed, then deleted, on every way out but a kept partial download.
  struct Drop {
    Fd& out;
    const std::string& path;
    bool& keep;
    ~Drop() {
      out.reset();
      if (keep) return;
      removeFile(path);
      removeFile(tagPath(path));
    }
  } drop{out, path, keep};

  Meter meter(repo, watch);
  HttpReply reply;
  HttpAsk ask;
  ask.stall = stallTime();
  bool restart = false;  // the host sent a range of another archive: ask again from the start
  ask.head = [&](const HttpReply& r) -> Status {
    out.reset();
    if (r.code == 206) {
      // Only the rest of the same archive continues the file.
      if (r.rangeStart != int64_t(have) || validatorOf(r) != validator) {
        restart = true;
        return fail(Error("the host sent another archive's range"));
      }
      auto f = openToAppend(path);
      if (!f) return fail(f.error());
      if (f->size != have) {
        restart = true;
        return fail(Error("the kept download changed"));
      }
      out = std::move(f->fd);
    } else {
      if (have > 0) say(fmt::format("The code host sends {} from the start", repo));
      have = 0;
      removeFile(path);
      auto f = createNewFile(path, 0644);
      if (!f) return fail(f.error());
      out = std::move(*f);
    }
    validator = validatorOf(r);
    const int64_t total = r.length >= 0 ? int64_t(have) + r.length : -1;
    // A download that cannot fit is not begun.
    if (r.length > 0) {
      if (auto free = freeSpace(keepDir); free && *free < uint64_t(r.length)) {
        return fail(withKind(errorf("The disk holding {} has {} free; {} needs {}.", keepDir, sizeText(*free), repo,
                                    sizeText(uint64_t(r.length))),
                             ErrKind::diskFull));
      }
    }
    meter.start(have, total);
    return {};
  };
  // A full disk is told with the space free at that moment, before anything is cleared away.
  auto full = [&](Error e) {
    if (errKind(e) != ErrKind::diskFull || e.msg.starts_with("The disk holding ")) return e;
    Error told = withKind(Error(diskFullText(keepDir)), ErrKind::diskFull);
    told.cause = std::make_shared<const Error>(std::move(e));
    return told;
  };
  auto sink = [&](std::string_view chunk) -> Status {
    if (auto w = writeAll(out.get(), chunk); !w) return fail(full(w.error()));
    have += chunk.size();
    meter.add(chunk.size());
    return {};
  };

  for (int tries = 1;;) {
    ask.from = int64_t(have);
    ask.headers.clear();
    if (have > 0) ask.headers.push_back("If-Range: " + validator);
    restart = false;
    Status st = httpGet(url, &ctx, reply, sink, ask);
    if (st && reply.code == 416 && have > 0) {
      // The kept part is no beginning of what the host serves now.
      restart = true;
      st = fail(Error("the kept part is past the archive's end"));
    }
    if (st && reply.code != 200 && reply.code != 206) {
      if (reply.code == 403 && reply.rateRemaining == 0) return fail(rateLimitError(reply));
      Error e = errorf("downloading {}: {}", repo, reply.status);
      e.kind = reply.code == 404 ? ErrKind::notFound : ErrKind::hostAnswer;
      return fail(e);
    }
    if (st) break;
    if (restart) {
      say(fmt::format("The code host no longer serves the kept part of {}: downloading it from the start", repo));
      have = 0;
      validator.clear();
      continue;
    }
    const Error& e = st.error();
    const ErrKind k = errKind(e);
    const bool resumable = have > 0 && !validator.empty();
    if ((k == ErrKind::stalled || k == ErrKind::cut) && !ctx.cancelled()) {
      if (!resumable) have = 0;
      if (tries < downloadTries) {
        ++tries;
        say(fmt::format("{}: {}; asking again{} (try {} of {})", repo,
                        k == ErrKind::stalled ? "no data from the code host" : "the connection broke off",
                        have > 0 ? " from " + sizeText(have) : "", tries, downloadTries));
        continue;
      }
    }
    // A partial download from a host that names its archive waits for the next build, unless
    // this machine failed it (a full disk wants its room back).
    if (resumable && out && !localFault(k)) {
      out.reset();
      if (replaceFile(tagPath(path), validator + "\n")) keep = true;
    }
    if (k == ErrKind::stalled) {
      const auto ms = ask.stall.count();
      Error s = ms % 1000 ? errorf("downloading {}: no data for {} ms, tried {} times", repo, ms, tries)
                          : errorf("downloading {}: no data for {} s, tried {} times", repo, ms / 1000, tries);
      s.kind = ErrKind::stalled;
      s.cause = std::make_shared<const Error>(e);
      return fail(s);
    }
    // Failures before an answer came (connection, name look-up, TLS, redirects, a cancel
    // while waiting) are the client's own; once its body is due they belong to the download.
    if (reply.code != 200 && reply.code != 206) return st;
    return fail(wrap(fmt::format("downloading {}", repo), e));
  }
  if (!out) {  // a 200 answer with an empty body still makes an (empty) archive file
    removeFile(path);
    auto f = createNewFile(path, 0644);
    if (!f) return fail(f.error());
  }
  if (auto c = closeFile(out, path); !c) return c;

  Clock::time_point shown{};
  auto files = [&](size_t done, size_t total) {
    if (!watch.show) return;
    const auto t = Clock::now();
    if (done != total && t - shown < std::chrono::milliseconds(250)) return;
    shown = t;
    watch.show(fmt::format("Unpacking {}: {} of {} files", repo, groupedNumber(done), groupedNumber(total)),
               0.8 + 0.2 * (total ? double(done) / double(total) : 1.0));
  };
  Status u = unzip(path, dest, unzipThreads(), files);
  if (!u && errKind(u.error()) == ErrKind::none) return fail(withKind(u.error(), ErrKind::damaged));
  if (!u) return fail(full(u.error()));
  return u;
}

std::string fetchFailReason(std::string_view repo, const Error& e, const std::string& root) {
  const std::string host = hostOf(codeHost());
  // The innermost text: the system's or the library's own words.
  const Error* inner = &e;
  while (inner->cause) inner = inner->cause.get();
  auto innerText = [&] {
    std::string t = inner->text();
    while (!t.empty() && t.back() == '.') t.pop_back();
    return t;
  };
  switch (errKind(e)) {
    case ErrKind::diskFull: {
      // Worded where it happened, with the space free then.
      for (const Error* p = &e; p; p = p->cause.get())
        if (p->msg.starts_with("The disk holding ")) return p->msg;
      if (root.empty()) return "The disk holding the build folder is full.";
      return diskFullText(root);
    }
    case ErrKind::readOnly:
      return "The build folder is on a disk that cannot be written: choose another with Change…";
    case ErrKind::inUse: return "A file in the build folder is in use: close the game and build again.";
    case ErrKind::tooLong:
      return "The build folder's path is too long for this system: choose a shorter one with Change…";
    case ErrKind::denied:
      return "The build folder cannot be written (access denied): choose another with Change…";
    case ErrKind::badName:
      return fmt::format("Could not unpack {}: a name in it cannot be used on this system ({}).", repo, innerText());
    case ErrKind::otherLocal:
      if (int err = sysErrno(e)) return fmt::format("Could not unpack {}: {}.", repo, std::strerror(err));
      return fmt::format("Could not unpack {}: {}.", repo, innerText());
    case ErrKind::noConnection:
      return fmt::format("Could not connect to the code host ({}). Check the internet connection and try again.", host);
    case ErrKind::noName:
      return fmt::format("The code host's name ({}) was not found. Check the internet connection and try again.", host);
    case ErrKind::certificate:
      return fmt::format("The code host's certificate ({}) could not be verified, so nothing was downloaded.", host);
    case ErrKind::noCertStore:
#ifdef _WIN32
      return fmt::format("The code host's certificate ({}) could not be checked: this system has no certificates to check it with.", host);
#else
      return fmt::format("The code host's certificate ({}) could not be checked: this system has no certificates to check "
                         "it with (they come with the package ca-certificates).", host);
#endif
    case ErrKind::stalled: {
      const std::string t = e.text();
      const size_t at = t.find(": no data");
      return fmt::format("Could not download {}: the code host sent{}.", repo,
                         at == std::string::npos ? " nothing" : t.substr(at + 1));
    }
    case ErrKind::cut:
      return fmt::format("Could not download {}: the connection to the code host broke off. Check the internet "
                         "connection and try again.", repo);
    case ErrKind::notFound: return fmt::format("Not found on the code host: {} (404).", repo);
    case ErrKind::rateLimited:
      for (const Error* p = &e; p; p = p->cause.get())
        if (p->kind == ErrKind::rateLimited) return p->msg + ".";
      break;
    case ErrKind::hostAnswer: {
      const std::string t = e.text();
      const size_t at = t.rfind(": ");
      return fmt::format("The code host answered the download of {} with {}.", repo,
                         at == std::string::npos ? t : t.substr(at + 2));
    }
    case ErrKind::damaged:
      return fmt::format("The archive of {} from the code host is damaged: {}.", repo, innerText());
    case ErrKind::none: break;
  }
  return fmt::format("Could not download {}. Check the internet connection and try again.", repo);
}
