// The parts of the file layer that are the same on every system, over the per-system calls of
// base/fs_internal.h.
#include "base/fs.h"

#include <cerrno>
#include <filesystem>

#include "base/fs_internal.h"
#include "base/path.h"

Result<std::string> readFile(const std::string& path, size_t cap) {
  auto opened = openRegular(path);
  if (!opened) return fail(opened.error());
  if (opened->size > cap) return fail(sysError("read " + path, EFBIG));
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = readAt(opened->fd, out.size(), buf, sizeof buf, path);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    // The file may grow while it is read.
    if (out.size() + *n > cap) return fail(sysError("read " + path, EFBIG));
    out.append(buf, *n);
  }
  return out;
}

Result<std::string> readTail(const std::string& path, size_t most) {
  auto opened = openRegular(path, /*follow=*/false);
  if (!opened) return fail(opened.error());
  const uint64_t size = opened->size, from = size > most ? size - most : 0;
  std::string out(size_t(size - from), '\0');
  size_t got = 0;
  while (got < out.size()) {
    auto n = readAt(opened->fd, from + got, out.data() + got, out.size() - got, path);
    if (!n) return fail(n.error());
    if (*n == 0) break;  // the file was cut short meanwhile
    got += *n;
  }
  out.resize(got);
  return out;
}

std::string home() {
  std::string h = homeDir();
  return h.empty() ? "." : h;
}

std::string absPath(const std::string& p) {
  if (isAbs(p)) return cleanPath(p);
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return cleanPath(p);
  return joinPath(cwd.string(), p);
}

Status mkdirAll(const std::string& path, unsigned mode) {
  std::string p = cleanPath(path);
  if (isDir(p)) return {};
  std::string parent = dirName(p);
  if (parent != p && parent != "." && parent != "/") {
    if (auto r = mkdirAll(parent, mode); !r) return r;
  }
  // Another process may make it in between: a folder that is there is what was asked for.
  if (auto r = makeDir(p, mode); !r && !(sysErrno(r.error()) == EEXIST && isDir(p))) return r;
  return {};
}

Status replaceFile(const std::string& path, std::string_view data, unsigned mode) {
  auto tmp = createTemp(dirName(path), "." + baseName(path) + "-", ".tmp");
  if (!tmp) return fail(tmp.error());
  Status st = writeAll(tmp->fd.get(), data);
  if (st) st = syncFile(tmp->fd.get(), tmp->path);
  if (st) st = closeFile(tmp->fd, tmp->path);
  if (st) st = setMode(tmp->path, mode);
  if (st) st = renameFile(tmp->path, path);
  if (!st) {
    tmp->fd.reset();
    removeFile(tmp->path);
  }
  return st;
}
