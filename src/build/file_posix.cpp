// POSIX side of the download's file calls: mkostemps for the temporary archive, open(2) with
// a mode for targets, chmod.
#include "build/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/path.h"

Result<TempFile> createTemp(const std::string& dir, const std::string& prefix, const std::string& suffix) {
  std::string path = joinPath(dir, prefix + "XXXXXX" + suffix);
  // mkostemps writes the chosen name over the six X's in path itself, so path names the real file
  // afterwards. It needs the suffix length to find them.
  int fd = ::mkostemps(path.data(), int(suffix.size()), O_CLOEXEC);
  if (fd < 0) return fail(sysError("open " + joinPath(dir, prefix + "*" + suffix), errno));
  return TempFile{Fd(fd), path};
}

Result<Fd> createTarget(const std::string& path, unsigned mode) {
  // The mode applies only to a file created here, less the umask; an existing file keeps its own,
  // so exact bits need setMode.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd) return fail(sysError("open " + path, errno));
  return fd;
}

Status closeTarget(Fd& fd, const std::string& path) {
  // Ownership is given up before the close, so fd does not close the same number again, even on
  // failure.
  if (::close(fd.release()) != 0) return fail(sysError("close " + path, errno));
  return {};
}

Status setMode(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), mode) != 0) return fail(sysError("chmod " + path, errno));
  return {};
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }
