// unzip over libzip: entries in central-directory order, each judged by its path before anything
// is written, written level by level below the destination without following any link there,
// and streamed to disk with its CRC and declared size checked.
#include <zip.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/path.h"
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

// The destination, opened once and walked level by level from there: each level is opened
// relative to the one above without following a link, so no link below dest is ever followed,
// and a folder N levels deep costs N steps. Entries come folder by folder, so the folder of the
// last entry stays open and a file beside the previous one costs none.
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
    root_ = std::move(*fd);
    nameMax_ = nameMax(root_);
    return {};
  }

  // A path below dest, as joinPath(dest, ...) spells it, that the system can hold: the whole
  // shorter than PATH_MAX, so that later steps can still name it, and no level too long for
  // dest's file system. Needs open().
  bool fits(std::string_view path) const {
    if (path.size() >= PATH_MAX) return false;
    for (size_t at = skip_; at < path.size();) {
      size_t end = std::min(path.find(sep, at), path.size());
      if (end - at > nameMax_) return false;
      at = end + 1;
    }
    return true;
  }

  // The open folder at dir (dest itself or a path below it, as joinPath spells it), every
  // missing level made and any link in the way replaced by a folder. Needs open().
  Result<const Fd*> folder(std::string_view dir) {
    if (dir == dest_) return &root_;
    if (cur_ && dir == curPath_) return &cur_;
    // Only the levels after dest are walked, from dest's own descriptor; a path not below dest
    // has none and must not get here (the caller refuses it first).
    if (dir.size() <= skip_) return fail(errorf("{}: a path outside the folder", dir));
    Fd walk;
    size_t at = skip_;
    if (cur_ && dir.size() > curPath_.size() + 1 && dir.starts_with(curPath_) && dir[curPath_.size()] == sep) {
      walk = std::move(cur_);
      at = curPath_.size() + 1;
    }
    cur_.reset();
    curPath_.clear();
    while (at < dir.size()) {
      size_t end = std::min(dir.find(sep, at), dir.size());
      std::string_view above = at == skip_ ? std::string_view(dest_) : dir.substr(0, at - 1);
      auto next = openOrMakeDirAt(walk ? walk : root_, above, std::string(dir.substr(at, end - at)), 0755);
      if (!next) return fail(next.error());
      walk = std::move(*next);
      at = end + 1;
    }
    cur_ = std::move(walk);
    curPath_ = dir;
    return &cur_;
  }

 private:
  std::string dest_;
  size_t skip_;  // where the first level below dest starts in a path below it
  Fd root_;
  size_t nameMax_ = 0;
  Fd cur_;  // the folder of the last entry, when not dest itself
  std::string curPath_;
};

// Streams an open entry into out. Its length must be the declared size: the reads ask for at
// most one byte past it, so the excess of a longer entry never reaches the disk. The CRC is
// checked only by the read that returns 0 after the last byte.
Status copy(zip_file_t* in, const zip_stat_t& st, std::string_view name, const Fd& out,
            const std::string& path, std::vector<char>& buf) {
  const zip_uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : UINT64_MAX;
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

// Writes entry i as a new file at path in the open folder dir, its permission exactly mode.
// A file that fails on the way is removed rather than left cut short.
Status extract(zip_t* z, zip_uint64_t i, const zip_stat_t& st, std::string_view name, const Fd& dir,
               std::string_view dirPath, const std::string& path, unsigned mode, std::vector<char>& buf) {
  std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(z, i, 0));
  if (!in) return fail(errorf("open {}: {}", name, zipText(zip_get_error(z))));
  const std::string base = path.substr(path.rfind(sep) + 1);
  auto out = replaceFileAt(dir, dirPath, base, mode);
  if (!out) return fail(out.error());
  Status r = copy(in.get(), st, name, *out, path, buf);
  if (r) r = setMode(*out, path, mode);
  if (r) r = closeFile(*out, path);
  if (!r) {
    out->reset();
    removeFileAt(dir, base);
  }
  return r;
}

}  // namespace

Status unzip(const std::string& archive, const std::string& destIn) {
  int err = 0;
  std::unique_ptr<zip_t, ZipClose> z(zip_open(archive.c_str(), ZIP_RDONLY, &err));
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    Error e = errorf("{}: {}", archive, zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return fail(e);
  }
  const std::string dest = cleanPath(destIn);
  Tree tree(dest);
  std::vector<char> buf(64 * 1024);
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      return fail(errorf("{}: {}", archive, zipText(zip_get_error(z.get()))));
    std::string_view name(st.name);
    size_t slash = name.find('/');
    if (slash == std::string_view::npos || slash + 1 == name.size()) continue;
    const std::string path = joinPath(dest, name.substr(slash + 1));
    if (!below(dest, path)) return fail(errorf("{}: a path outside the folder", name));

    Kind k = kindOf(z.get(), zip_uint64_t(i), name);
    if (k.link) continue;
    if (auto r = tree.open(); !r) return r;
    if (!tree.fits(path)) return fail(errorf("{}: a path longer than the system allows", shown(name)));
    if (k.dir) {
      if (auto d = tree.folder(path); !d) return fail(d.error());
      continue;
    }
    const std::string_view parent = parentOf(path);
    auto dir = tree.folder(parent);
    if (!dir) return fail(dir.error());
    if (auto r = extract(z.get(), zip_uint64_t(i), st, name, **dir, parent, path, 0644 | k.exec, buf); !r)
      return r;
  }
  return {};
}
