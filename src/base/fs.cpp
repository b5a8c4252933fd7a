// The parts of the file layer that are the same on every system.
#include "base/fs.h"

#include <cerrno>
#include <filesystem>

#include "base/path.h"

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
