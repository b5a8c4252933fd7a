// File system wrappers on Windows: the CRT's wide-character file functions, so that paths
// outside the ANSI code page work; only the read-only bit of a mode means anything here.
#include "base/fs.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <random>

#include "base/path.h"
#include "base/utf16_windows.h"

static int crtMode(unsigned mode) { return (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD; }

Result<TempFile> createTemp(const std::string& dir, const std::string& prefix, const std::string& suffix) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = joinPath(dir, fmt::format("{}{:08x}{}", prefix, rd(), suffix));
    int fd = -1;
    errno_t err = _wsopen_s(&fd, widen(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                            _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (err == 0) return TempFile{Fd(fd), path};
    if (err != EEXIST) return fail(sysError("open " + joinPath(dir, prefix + "*" + suffix), err));
  }
  return fail(sysError("open " + joinPath(dir, prefix + "*" + suffix), EEXIST));
}

Result<Fd> createFile(const std::string& path, unsigned mode) {
  int fd = -1;
  errno_t err = _wsopen_s(&fd, widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                          _SH_DENYNO, crtMode(mode));
  if (err != 0) return fail(sysError("open " + path, err));
  return Fd(fd);
}

Status closeFile(Fd& fd, const std::string& path) {
  if (_close(fd.release()) != 0) return fail(sysError("close " + path, errno));
  return {};
}

Status setMode(const std::string& path, unsigned mode) {
  if (_wchmod(widen(path).c_str(), crtMode(mode)) != 0) return fail(sysError("chmod " + path, errno));
  return {};
}

void removeFile(const std::string& path) { _wunlink(widen(path).c_str()); }

Status renameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(errorf("rename {} {}: error {}", from, to, GetLastError()));
  return {};
}

Status syncFile(int fd, const std::string& path) {
  if (_commit(fd) != 0) return fail(sysError("fsync " + path, errno));
  return {};
}
