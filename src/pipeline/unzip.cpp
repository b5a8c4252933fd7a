// unzip over libzip: entries in central-directory order, each judged by its path before anything
// is written, written level by level below the destination without following any link there,
// and streamed to disk with its CRC and declared size checked. Each file and folder gets the
// entry's time, and a file already there with the entry's bytes is left as it is, so that a
// build tool that compares times sees only what changed.
//
// With two threads the walk stays on the calling thread: it judges every entry and makes every
// folder in archive order, as one thread does, and hands each file to `Writers`. The files are
// inflated and written by whichever thread is free (the walk's own thread takes its turn when it
// is ahead), each thread reading through its own libzip handle. A failure stops the walk; the
// one reported is the first in archive order, and files of later entries that were written
// meanwhile are removed, so that no file after the failure stays, as with one thread (folders
// the walk made ahead of it may).
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "pipeline/fetch.h"

namespace {

struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }  // read-only: nothing to write back
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// MS-DOS attribute bit of a folder.
constexpr zip_uint32_t dosDir = 0x10;

struct Kind {
  bool dir = false;
  bool link = false;
  unsigned exec = 0;  // the execute bits 0111 the entry's mode holds
};

// The host system is read per entry: the code host stores plain files as MS-DOS entries and
// executables and links as Unix entries in one archive.
Kind kindOf(zip_t* z, zip_uint64_t i, std::string_view name) {
  Kind k;
  zip_uint8_t opsys = ZIP_OPSYS_DOS;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(z, i, 0, &opsys, &attr) != 0) attr = 0;
  if (opsys == ZIP_OPSYS_UNIX) {
    unsigned mode = attr >> 16;
    // The file type bits as Unix defines them, whatever the host system's headers call them.
    k.dir = (mode & 0170000) == 0040000;
    k.link = (mode & 0170000) == 0120000;
    k.exec = mode & 0111;
  } else {
    k.dir = (attr & dosDir) != 0;
  }
  if (name.ends_with('/')) {
    k.dir = true;
    k.link = false;
  }
  return k;
}

// The separator of cleaned paths on this system (entry names in the archive always use '/').
constexpr char sep = hostPaths == PathStyle::windows ? '\\' : '/';

// p lies strictly below dest, on the text of the two cleaned paths.
bool below(const std::string& dest, const std::string& p) {
  // The clean form of a relative folder's own contents carries no "./" prefix, so "." needs
  // its own test or every entry of an archive unpacked into the working folder is refused.
  if (dest == ".") return p != "." && p != ".." && !p.starts_with(std::string("..") + sep) && !isAbs(p);
  if (!p.starts_with(dest)) return false;
  if (dest.ends_with(sep)) return p.size() > dest.size();
  return p.size() > dest.size() + 1 && p[dest.size()] == sep;
}

// The folder part of a cleaned path, as dirName gives it, without cleaning it again.
std::string_view parentOf(std::string_view path) {
  size_t s = path.rfind(sep);
  if (s == std::string_view::npos) return ".";
  // A root keeps its separator: "/" and, on Windows, "C:\".
  const bool root = s == 0 || (hostPaths == PathStyle::windows && s == 2 && path[1] == ':');
  return root ? path.substr(0, s + 1) : path.substr(0, s);
}

// A name as an error shows it: whole when short, else its two ends, so that a hostile name of
// 64 KB still gives a readable line. The cuts fall between UTF-8 characters.
std::string shown(std::string_view name) {
  constexpr size_t head = 60, tail = 40;
  if (name.size() <= head + tail + 20) return std::string(name);
  auto inside = [&](size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
  size_t h = head, t = name.size() - tail;
  while (h > 0 && inside(h)) --h;
  while (t < name.size() && inside(t)) ++t;
  return fmt::format("{}...{}", name.substr(0, h), name.substr(t));
}

std::string zipText(zip_error_t* e) { return zip_error_strerror(e); }

// The extended timestamp field: a flags byte, then, when its bit 0 is set, the modification
// time first, four bytes little-endian. Read unsigned, as most readers take it, so that times
// after 2038 hold.
constexpr zip_uint16_t extendedTime = 0x5455;

// The entry's modification time in seconds since 1970 (UTC): from the extended timestamp field
// when the archive has one, in the central directory or else the local header; otherwise the
// DOS time, which holds local time and which libzip reads as such.
std::optional<int64_t> timeOf(zip_t* z, zip_uint64_t i, const zip_stat_t& st) {
  for (zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
    zip_uint16_t len = 0;
    const zip_uint8_t* d = zip_file_extra_field_get_by_id(z, i, extendedTime, 0, &len, where);
    if (d && len >= 5 && (d[0] & 1))
      return int64_t(uint32_t(d[1]) | uint32_t(d[2]) << 8 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 24);
  }
  if (st.valid & ZIP_STAT_MTIME) return int64_t(st.mtime);
  return std::nullopt;
}

// The destination, opened once and walked level by level from there: each level is opened
// relative to the one above without following a link, so no link below dest is ever followed,
// and a folder N levels deep costs N steps. Entries come folder by folder, so the folder of the
// last entry stays open and a file beside the previous one costs none. A folder is shared with
// the files handed on to be written in it, and stays open until the last of them is done.
using Folder = std::shared_ptr<const Fd>;

class Tree {
 public:
  explicit Tree(const std::string& dest)
      : dest_(dest), skip_(dest == "." ? 0 : dest.ends_with(sep) ? dest.size() : dest.size() + 1) {}

  // The destination itself, made when missing; links on its way are the caller's and followed.
  Status open() {
    if (root_) return {};
    if (auto r = mkdirAll(dest_, 0755); !r) return r;
    auto fd = openDir(dest_);
    if (!fd) return fail(fd.error());
    root_ = std::make_shared<const Fd>(std::move(*fd));
    nameMax_ = nameMax(*root_);
    pathMax_ = ::pathMax();
    return {};
  }

  // A path below dest, as joinPath(dest, ...) spells it, that the system can hold: the whole
  // no longer than pathMax, so that later steps can still name it, and no level too long for
  // dest's file system. Needs open().
  bool fits(std::string_view path) const {
    if (pathUnits(path) > pathMax_) return false;
    for (size_t at = skip_; at < path.size();) {
      size_t end = std::min(path.find(sep, at), path.size());
      if (pathUnits(path.substr(at, end - at)) > nameMax_) return false;
      at = end + 1;
    }
    return true;
  }
  size_t pathMax() const { return pathMax_; }

  // The part of a path below dest, as joinPath spells it.
  std::string_view inside(std::string_view path) const { return path.substr(skip_); }

  // The open folder at dir (dest itself or a path below it, as joinPath spells it), every
  // missing level made and any link in the way replaced by a folder. Needs open().
  Result<Folder> folder(std::string_view dir) {
    if (dir == dest_) return root_;
    if (cur_ && dir == curPath_) return cur_;
    // Only the levels after dest are walked, from dest's own descriptor; a path not below dest
    // has none and must not get here (the caller refuses it first).
    if (dir.size() <= skip_) return fail(errorf("{}: a path outside the folder", dir));
    Folder walk = root_;
    size_t at = skip_;
    if (cur_ && dir.size() > curPath_.size() + 1 && dir.starts_with(curPath_) && dir[curPath_.size()] == sep) {
      walk = cur_;
      at = curPath_.size() + 1;
    }
    cur_.reset();
    curPath_.clear();
    while (at < dir.size()) {
      size_t end = std::min(dir.find(sep, at), dir.size());
      std::string_view above = at == skip_ ? std::string_view(dest_) : dir.substr(0, at - 1);
      auto next = openOrMakeDirAt(*walk, above, std::string(dir.substr(at, end - at)), 0755);
      if (!next) return fail(next.error());
      walk = std::make_shared<const Fd>(std::move(*next));
      at = end + 1;
    }
    cur_ = std::move(walk);
    curPath_ = dir;
    return cur_;
  }

 private:
  std::string dest_;
  size_t skip_;  // where the first level below dest starts in a path below it
  Folder root_;
  size_t nameMax_ = 0;
  size_t pathMax_ = 0;
  Folder cur_;  // the folder of the last entry, when not dest itself
  std::string curPath_;
};

// ---- names on Windows ----------------------------------------------------------------------
// Windows writes names through "\\?\" paths that it refuses on every ordinary open: a device
// name (aux.c opens the serial port), a trailing dot or blank (dropped, so the file is never
// found again), the characters its paths reserve. Such names are refused before they are made.

bool deviceName(std::string_view level) {
  std::string_view stem = level.substr(0, level.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  const std::string up = [&] {
    std::string u(stem);
    for (char& c : u)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    return u;
  }();
  for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (up == d) return true;
  if (up.size() < 4 || !(up.starts_with("COM") || up.starts_with("LPT"))) return false;
  const std::string_view n = std::string_view(up).substr(3);
  // The digits, and the superscripts 1, 2 and 3 that Windows also takes for them.
  return (n.size() == 1 && n[0] >= '0' && n[0] <= '9') || n == "\u00b9" || n == "\u00b2" || n == "\u00b3";
}

bool windowsCanHold(std::string_view level) {
  if (level.ends_with('.') || level.ends_with(' ')) return false;
  for (unsigned char c : level)
    if (c < 0x20 || std::string_view("<>:\"|?*").find(char(c)) != std::string_view::npos) return false;
  return !deviceName(level);
}

// What one unpack has put where, without regard to letter case, for a system whose folders
// hold one of "Makefile" and "makefile": a second entry that lands on the place of an earlier
// one of another spelling would replace it without a word. Folders of two spellings are one.
// Each place is its folder's number and its own name, so that what is kept grows with the
// names' length and not with the square of their depth.
class Places {
 public:
  Places() { nodes_.push_back({0, "", true, {}}); }

  // An error when the entry (its path below dest, its name as the archive spells it) lands
  // where an earlier entry of another spelling did; else the entry and its folders are noted.
  Status take(std::string_view inside, std::string_view name, bool dir) {
    const size_t cut = inside.rfind(sep);
    const std::string_view folder = cut == std::string_view::npos ? std::string_view() : inside.substr(0, cut);
    size_t parent = 0, at = 0;
    if (!folder.empty() && folder == lastFolder_) {  // beside the last entry: its folders are known
      parent = lastFolderId_;
      at = cut + 1;
    }
    for (;;) {
      const size_t end = std::min(inside.find(sep, at), inside.size());
      const bool last = end == inside.size();
      const std::string_view level = inside.substr(at, end - at);
      const bool isDir = !last || dir;
      std::string key = std::to_string(parent);
      key += sep;
      key += toLower(level);
      auto [it, made] = index_.try_emplace(std::move(key), nodes_.size());
      if (made) {
        nodes_.push_back({parent, std::string(level), isDir, isDir ? std::string() : std::string(inside)});
      } else if (const Node& n = nodes_[it->second]; isDir && n.dir) {
        // the same folder, whatever its spelling
      } else if (!isDir && !n.dir ? n.whole != inside : n.level != level) {
        return fail(errorf("{}: the same file as {} on this system", shown(name), spelled(it->second, name)));
      } else if (!isDir) {
        return fail(errorf("{}: the same name as the folder {}", shown(name), spelled(it->second, name)));
      }
      if (last) break;
      parent = it->second;
      at = end + 1;
    }
    lastFolder_ = folder;
    lastFolderId_ = parent;
    return {};
  }

 private:
  struct Node {
    size_t parent;
    std::string level;  // as the first entry to reach it spelled it
    bool dir;
    std::string whole;  // a file's whole path below dest as spelled: the same again is no clash
  };

  // A place as the archive spells it, with the top folder of `name`.
  std::string spelled(size_t id, std::string_view name) const {
    std::vector<std::string_view> levels;
    for (size_t at = id; at != 0; at = nodes_[at].parent) levels.push_back(nodes_[at].level);
    std::string out(name.substr(0, name.find('/') + 1));
    for (auto l = levels.rbegin(); l != levels.rend(); ++l) {
      out += *l;
      out += '/';
    }
    if (!nodes_[id].dir) out.pop_back();
    return shown(out);
  }

  std::vector<Node> nodes_;  // 0 is dest itself
  std::unordered_map<std::string, size_t> index_;  // folder number, separator, name lower-cased
  std::string lastFolder_;
  size_t lastFolderId_ = 0;
};

// Streams an open entry into out. Its length must be the declared size: the reads ask for at
// most one byte past it, so the excess of a longer entry never reaches the disk. The CRC is
// checked only by the read that returns 0 after the last byte.
Status copy(zip_file_t* in, zip_uint64_t declared, std::string_view name, const Fd& out,
            const std::string& path, std::vector<char>& buf) {
  auto sizeError = [&] { return fail(errorf("read {}: size differs from the declared {} bytes", name, declared)); };
  zip_uint64_t got = 0;
  for (;;) {
    zip_uint64_t want = declared - got < buf.size() ? declared - got + 1 : buf.size();
    zip_int64_t n = zip_fread(in, buf.data(), want);
    if (n < 0) return fail(errorf("read {}: {}", name, zip_file_strerror(in)));
    if (n == 0) break;
    got += zip_uint64_t(n);
    if (got > declared) return sizeError();
    if (auto w = writeAll(out.get(), std::string_view(buf.data(), size_t(n))); !w)
      return fail(wrap(path, w.error()));
  }
  if (got != declared) return sizeError();
  return {};
}

// One file as the walk judged it: where it goes and with what permission.
struct Job {
  zip_uint64_t index = 0;
  zip_uint64_t declared = UINT64_MAX;  // the declared size; UINT64_MAX when the archive gives none
  std::string name;                    // as the archive spells it, for error texts
  Folder dir;
  std::string dirPath;
  std::string path;
  unsigned mode = 0;
  std::optional<int64_t> time = std::nullopt;  // the entry's, when the archive gives one
  std::optional<uint32_t> crc = std::nullopt;  // the entry's CRC-32, when the archive gives one

  std::string base() const { return path.substr(path.rfind(sep) + 1); }
};

// Whether the open file f, of the entry's size, holds the entry's bytes: by their CRC-32, the
// check the archive itself offers. A file that cannot be read is taken as different.
bool sameBytes(const FileAt& f, const Job& j, std::vector<char>& buf) {
  uLong crc = crc32(0, nullptr, 0);
  uint64_t got = 0;
  for (;;) {
    auto n = readSome(f.fd, j.path, buf.data(), buf.size());
    if (!n) return false;
    if (*n == 0) break;
    got += *n;
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buf.data()), *n);
  }
  return got == j.declared && crc == *j.crc;
}

// Writes the job's entry as a new file in its folder, its permission exactly the job's mode.
// A file already there with the entry's bytes is not written again: its time, which a build
// tool compares with what it made from it, and its other names stay; only a permission that
// differs is set. A file that fails on the way is removed rather than left cut short.
Status extract(zip_t* z, const Job& j, std::vector<char>& buf) {
  const std::string base = j.base();
  FileAt have = openFileAt(*j.dir, j.dirPath, base);
  if (have.fd && j.crc && have.size == j.declared && sameBytes(have, j, buf)) {
    if ((have.mode & keptModeBits) == (j.mode & keptModeBits)) return {};
    // With other names the permission would change for them too: a new file takes its place.
    if (have.links <= 1) return setMode(have.fd, j.path, j.mode);
  }
  have.fd.reset();  // Windows removes no file that is open
  std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(z, j.index, 0));
  if (!in) return fail(errorf("open {}: {}", j.name, zipText(zip_get_error(z))));
  auto out = replaceFileAt(*j.dir, j.dirPath, base, j.mode);
  if (!out) return fail(out.error());
  Status r = copy(in.get(), j.declared, j.name, *out, j.path, buf);
  if (r) r = setMode(*out, j.path, j.mode);
  // A new file takes the archive's time. One that replaces a different file keeps the time of
  // its writing: what a build made from the old one may be newer than the archive's time, and
  // an older time would hide the change from it. A system that refuses a time is no failure.
  if (r && !have.there && j.time) (void)setModTime(*out, j.path, *j.time);
  if (r) r = closeFile(*out, j.path);
  if (!r) {
    out->reset();
    removeFileAt(*j.dir, base);
  }
  return r;
}

std::unique_ptr<zip_t, ZipClose> openArchive(const std::string& archive, Error& e) {
  int err = 0;
  std::unique_ptr<zip_t, ZipClose> z(zip_open(archive.c_str(), ZIP_RDONLY, &err));
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    e = errorf("{}: {}", archive, zip_error_strerror(&ze));
    zip_error_fini(&ze);
  }
  return z;
}

// The files the walk hands over, written by the walk's own thread and, with two threads, one
// more. Files are numbered in archive order. The walk keeps at most `window` files between the
// oldest one not yet written and the newest handed over, so that a failure found late (a CRC
// error at the end of a large file) leaves a bounded number of later files to take back, and as
// many folders open at most (well below the usual limit of 1,024 open files). A narrower window
// costs speed: while one thread inflates a large file, the other runs through the small ones
// after it and, at the window's end, waits (64 files: about 15 % slower on a tree of system
// folders).
class Writers {
 public:
  Writers(const std::string& archive, zip_t* own, int threads) : archive_(archive), own_(own) {
    if (threads > 1) helper_ = startThread([this] { helperLoop(); });
  }
  ~Writers() { stopHelper(); }
  Writers(const Writers&) = delete;
  Writers& operator=(const Writers&) = delete;

  // Hands one file over. False once a failure has stopped the unpack: the walk ends there.
  bool add(Job j) {
    std::unique_lock lock(mu_);
    // One thread writes each file at once; with a helper, a few wait so that it never idles.
    const size_t ahead = helper_.joinable() ? 2 : 0;
    while (!failed_ && handed_ - first_ >= window) {
      if (!queue_.empty()) {
        runFront(lock);
      } else {
        changed_.wait(lock);
      }
    }
    if (failed_) return false;
    slots_.push_back({});
    queue_.push_back({handed_++, std::move(j)});
    changed_.notify_all();
    while (!failed_ && queue_.size() > ahead) runFront(lock);
    return !failed_;
  }

  // Waits for every file handed over. Gives the first failure in archive order, the files of
  // later entries removed; else success.
  Status finish() {
    {
      std::unique_lock lock(mu_);
      while (!queue_.empty()) runFront(lock);
    }
    stopHelper();
    if (!failed_) return {};
    for (size_t k = failed_->first + 1; k < handed_; ++k) {
      Slot& s = slots_[k - first_];
      if (s.written) removeFileAt(*s.dir, s.base);
    }
    return fail(failed_->second);
  }

 private:
  static constexpr size_t window = 256;
  static constexpr size_t bufSize = 64 * 1024;

  struct Queued {
    size_t seq;
    Job job;
  };
  // A file handed over and not yet known to be safe: written or not, and where.
  struct Slot {
    bool done = false;
    bool written = false;
    Folder dir;
    std::string base;
  };

  // Takes the oldest waiting file and writes it with this thread's handle, the lock let go
  // meanwhile. A file after a known failure is skipped: it would be taken back anyway.
  void runFront(std::unique_lock<std::mutex>& lock, zip_t* z = nullptr, std::vector<char>* buf = nullptr) {
    Queued q = std::move(queue_.front());
    queue_.pop_front();
    const bool skip = failed_ && q.seq > failed_->first;
    lock.unlock();
    Status r;
    if (!skip) r = z ? extract(z, q.job, *buf) : extract(own_, q.job, buf_);
    lock.lock();
    Slot& s = slots_[q.seq - first_];
    s.done = true;
    if (!skip && r) {
      s.written = true;
      s.dir = std::move(q.job.dir);
      s.base = q.job.base();
    }
    if (!skip && !r && (!failed_ || q.seq < failed_->first)) failed_.emplace(q.seq, r.error());
    // Files before any failure are safe for good.
    while (!slots_.empty() && slots_.front().done && (!failed_ || first_ < failed_->first)) {
      slots_.pop_front();
      ++first_;
    }
    changed_.notify_all();
  }

  void helperLoop() {
    std::unique_ptr<zip_t, ZipClose> z;
    std::vector<char> buf(bufSize);
    std::unique_lock lock(mu_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      if (!z) {
        // The first file's turn opens this thread's own handle on the archive.
        Error e;
        lock.unlock();
        z = openArchive(archive_, e);
        lock.lock();
        if (!z) {
          if (!queue_.empty()) {
            const size_t seq = queue_.front().seq;
            if (!failed_ || seq < failed_->first) failed_.emplace(seq, e);
          }
          changed_.notify_all();
          return;  // the walk's thread writes what is left
        }
        if (queue_.empty()) continue;
      }
      runFront(lock, z.get(), &buf);
    }
  }

  void stopHelper() {
    if (!helper_.joinable()) return;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    changed_.notify_all();
    helper_.join();
  }

  const std::string& archive_;
  zip_t* own_;
  std::vector<char> buf_ = std::vector<char>(bufSize);
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  std::deque<Slot> slots_;  // files first_ .. handed_ - 1
  size_t first_ = 0;
  size_t handed_ = 0;
  std::optional<std::pair<size_t, Error>> failed_;  // the earliest failure: file number, error
  bool stopping_ = false;
  std::thread helper_;
};

}  // namespace

int unzipThreads() { return usableCores() >= 2 ? 2 : 1; }

Status unzip(const std::string& archive, const std::string& destIn, int threads,
             const std::function<void(size_t done, size_t total)>& files) {
  Error openError;
  auto z = openArchive(archive, openError);
  if (!z) return fail(openError);
  const std::string dest = cleanPath(destIn);
  Tree tree(dest);
  Writers writers(archive, z.get(), threads);
  Places places;
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  // Folder entries and their times, set once every file is in: a file made in a folder would
  // change its time again.
  std::vector<std::pair<std::string, int64_t>> dated;
  // The files to tell of: every entry below the top folder that is no folder.
  size_t total = 0, done = 0;
  if (files) {
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* n = zip_get_name(z.get(), zip_uint64_t(i), 0);
      std::string_view name = n ? n : "";
      const size_t slash = name.find('/');
      if (slash != std::string_view::npos && slash + 1 < name.size() && !name.ends_with('/')) ++total;
    }
  }
  auto tick = [&] {
    if (files) files(++done, total);
  };
  // The walk: every check of an entry, and its folders, before it is handed over.
  auto walk = [&]() -> Status {
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        return fail(errorf("{}: {}", archive, zipText(zip_get_error(z.get()))));
      std::string_view name(st.name);
      size_t slash = name.find('/');
      if (slash == std::string_view::npos || slash + 1 == name.size()) continue;
      std::string path = joinPath(dest, name.substr(slash + 1));
      if (!below(dest, path)) return fail(errorf("{}: a path outside the folder", name));

      Kind k = kindOf(z.get(), zip_uint64_t(i), name);
      if (k.link) {
        tick();
        continue;
      }
      if (auto r = tree.open(); !r) return r;
      if constexpr (hostPaths == PathStyle::windows) {
        const std::string_view inside = tree.inside(path);
        for (size_t at = 0; at < inside.size();) {
          const size_t end = std::min(inside.find(sep, at), inside.size());
          if (!windowsCanHold(inside.substr(at, end - at)))
            return fail(errorf("{}: a name Windows cannot hold", shown(name)));
          at = end + 1;
        }
      }
      if (!tree.fits(path)) {
        // Where the cap is Windows' old 260, the folder can move or the system lift it.
        if (hostPaths == PathStyle::windows && tree.pathMax() < 1000)
          return fail(errorf("{}: a path longer than the system allows ({} characters at most): a shorter "
                             "folder than {}, or long paths turned on in Windows, would hold it",
                             shown(name), tree.pathMax(), dest));
        return fail(errorf("{}: a path longer than the system allows", shown(name)));
      }
      if constexpr (hostPaths == PathStyle::windows) {
        if (auto r = places.take(tree.inside(path), name, k.dir); !r) return r;
      }
      if (k.dir) {
        if (auto d = tree.folder(path); !d) return fail(d.error());
        if (auto t = timeOf(z.get(), zip_uint64_t(i), st)) dated.emplace_back(std::move(path), *t);
        continue;
      }
      const std::string_view parent = parentOf(path);
      auto dir = tree.folder(parent);
      if (!dir) return fail(dir.error());
      Job j{zip_uint64_t(i), (st.valid & ZIP_STAT_SIZE) ? st.size : UINT64_MAX, std::string(name),
            std::move(*dir), std::string(parent), std::move(path), 0644 | k.exec, timeOf(z.get(), zip_uint64_t(i), st)};
      if (st.valid & ZIP_STAT_CRC) j.crc = st.crc;
      if (!writers.add(std::move(j))) return {};  // a file failed: finish() reports it
      tick();
    }
    return {};
  };
  Status walked = walk();
  // A file that failed comes before the entry the walk stopped at, or the walk would not have
  // reached it: its failure is the first.
  Status written = writers.finish();
  if (!written) return written;
  if (!walked) return walked;
  // Where the system allows it: a folder that refuses a time is no failure.
  for (const auto& [path, time] : dated) {
    const std::string_view parent = parentOf(path);
    auto dir = tree.folder(parent);
    if (!dir) continue;
    (void)setModTimeAt(**dir, parent, path.substr(path.rfind(sep) + 1), time);
  }
  return {};
}
