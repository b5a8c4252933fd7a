// POSIX file system wrappers; every error names the call and the path.
#include "base/fs.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/fs_internal.h"
#include "base/path.h"

// Wraps POSIX calls for files, folders, locks, environment variables and well-known paths, turning
// a failed call's errno into an error value. Some functions take a whole path; others take an open
// folder and one name in it. For the second kind, openDir gives the starting folder,
// openOrMakeDirAt goes down one level per call, and replaceFileAt or openFileAt then works on the
// file. An errno needed after a further system call is saved first, since that call may overwrite
// it.
void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

FileLock::~FileLock() {
  if (h_ >= 0) ::close(int(h_));  // closing the last descriptor of it lets the lock go
}

// Gives three answers: a held lock, an empty optional when another holder has it, or an error. The
// name parameter is unused here, as the lock sits on the folder itself.
Result<std::optional<FileLock>> tryLockFolder(const std::string& dir, const std::string&) {
  // The folder is the lock: no file in it that a setup could delete or a stranger could own.
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return fail(sysError("open " + dir, errno));
  // LOCK_NB returns at once instead of waiting. The lock belongs to this one open, so a second
  // open of the folder conflicts even within the same process.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return fail(sysError("flock " + dir, errno));
  }
  // release() hands the descriptor over; were fd to close it on return, the lock would be lost at
  // once.
  return std::optional<FileLock>(FileLock(fd.release()));
}

Result<OpenedFile> openRegular(const std::string& path, bool follow) {
  // Non-blocking, so that opening a FIFO with no writer returns at once; the type check follows.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
  if (!fd && errno == ELOOP && !follow) return fail(errorf("read {}: a link stands at its name", path));
  if (!fd) return fail(sysError("open " + path, errno));
  struct stat sb;
  // Asking the descriptor, not the path, ties the type and size to the file actually opened, even
  // if the name is replaced meanwhile.
  if (::fstat(fd.get(), &sb) != 0) return fail(sysError("stat " + path, errno));
  if (!S_ISREG(sb.st_mode)) return fail(errorf("read {}: not a regular file", path));
  return OpenedFile{std::move(fd), uint64_t(sb.st_size)};
}

// pread leaves the descriptor's own position alone, so reads at different offsets don't disturb
// one another. It may return fewer than n bytes before the end of the file.
Result<size_t> readAt(const Fd& fd, uint64_t at, char* buf, size_t n, const std::string& path) {
  for (;;) {
    const ssize_t got = ::pread(fd.get(), buf, n, off_t(at));
    if (got >= 0) return size_t(got);
    if (errno != EINTR) return fail(sysError("read " + path, errno));
  }
}

Status renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(sysError("rename " + from + " " + to, errno));
  return {};
}

Status syncFile(int fd, const std::string& path) {
  if (::fsync(fd) != 0) return fail(sysError("fsync " + path, errno));
  return {};
}

// write may take only part of the data: of 10 bytes it may take 4, and the loop goes on with the
// other 6. After an error, the bytes already taken stay written.
Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sysError("write", errno));
    }
    data.remove_prefix(size_t(n));
  }
  return {};
}

// The mode counts only when the file is created, and the umask still trims it. A failure midway
// leaves a partly written file behind.
static Status writeWith(const std::string& path, std::string_view data, unsigned mode, int flags) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode));
  if (!fd) return fail(sysError("open " + path, errno));
  if (auto r = writeAll(fd.get(), data); !r) return fail(wrap(path, r.error()));
  // Closed explicitly because some file systems report a failed write only at close.
  return closeFile(fd, path);
}

Status writeFile(const std::string& path, std::string_view data, unsigned mode) {
  return writeWith(path, data, mode, O_TRUNC);
}

Status appendFile(const std::string& path, std::string_view data, unsigned mode) {
  return writeWith(path, data, mode, O_APPEND);
}

Status makeDir(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), mode) != 0) return fail(sysError("mkdir " + path, errno));
  return {};
}

Result<std::vector<std::string>> listDir(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(path.c_str()), ::closedir);
  if (!d) return fail(sysError("open " + path, errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call so that a stale value isn't taken for a failure.
  errno = 0;
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  if (errno != 0) return fail(sysError("readdir " + path, errno));
  std::sort(names.begin(), names.end());
  return names;
}

// Follows links: a link reports its target's kind and identity, and a dangling one is an error.
// Device and inode together identify the file, whatever path led to it.
Result<PathStat> statPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(sysError("stat " + path, errno));
  const PathStat::Kind kind = S_ISREG(st.st_mode)    ? PathStat::file
                              : S_ISDIR(st.st_mode)  ? PathStat::dir
                              : S_ISSOCK(st.st_mode) ? PathStat::socket
                                                     : PathStat::other;
  return PathStat{kind, uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool isDir(const std::string& p) {
  auto st = statPath(p);
  return st && st->kind == PathStat::dir;
}

// Anything but a folder counts, sockets and devices included. A failed stat, such as for lack of
// permission, also gives false.
bool fileExists(const std::string& p) {
  auto st = statPath(p);
  return st && st->kind != PathStat::dir;
}

int usableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the cores this process may run on: pinned to 2 of 16, it gives 2. If the call fails,
  // the general count below is used, which may be 0 when unknown, hence the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, int(std::thread::hardware_concurrency()));
}

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return v;
}

Status setEnv(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) return fail(sysError("setenv " + name, errno));
  return {};
}

Status unsetEnv(const std::string& name) {
  if (::unsetenv(name.c_str()) != 0) return fail(sysError("unsetenv " + name, errno));
  return {};
}

std::string homeDir() { return getEnv("HOME").value_or(""); }

// A relative XDG_CONFIG_HOME is ignored. With no absolute HOME either, the result is empty, which
// callers must check for.
std::string configDir() {
  if (auto x = getEnv("XDG_CONFIG_HOME"); x && isAbs(*x)) return *x;
  std::string h = homeDir();
  return isAbs(h) ? joinPath(h, ".config") : std::string();
}

std::string tempDir() {
  if (auto t = getEnv("TMPDIR"); t && !t->empty()) return *t;
  return "/tmp";
}

Result<TempFile> createTemp(const std::string& dir, const std::string& prefix, const std::string& suffix) {
  std::string path = joinPath(dir, prefix + "XXXXXX" + suffix);
  // The six X are overwritten in place, so path then holds the real name. The suffix length says
  // where they end: 4 for "aXXXXXX.txt".
  int fd = ::mkostemps(path.data(), int(suffix.size()), O_CLOEXEC);
  if (fd < 0) return fail(sysError("open " + joinPath(dir, prefix + "*" + suffix), errno));
  return TempFile{Fd(fd), path};
}

Result<Fd> createFile(const std::string& path, unsigned mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd) return fail(sysError("open " + path, errno));
  return fd;
}

Result<Fd> createNewFile(const std::string& path, unsigned mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return fail(sysError("create " + path, errno));
  return fd;
}

// Without O_CREAT a missing file is an error. O_NONBLOCK keeps a FIFO with no reader from stalling
// the open.
Result<AppendFile> openToAppend(const std::string& path) {
  AppendFile f{Fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)), 0};
  if (!f.fd) return fail(sysError("open " + path, errno));
  struct stat sb{};
  if (::fstat(f.fd.get(), &sb) != 0) return fail(sysError("stat " + path, errno));
  if (!S_ISREG(sb.st_mode)) return fail(sysError("open " + path, EINVAL));
  f.size = uint64_t(sb.st_size);
  return f;
}

Result<uint64_t> freeSpace(const std::string& path) {
  struct statvfs v{};
  if (::statvfs(path.c_str(), &v) != 0) return fail(sysError("statvfs " + path, errno));
  // f_bavail is what unprivileged users may still fill, counted in f_frsize units: 1000 blocks of
  // 4096 give 4096000 bytes. Both are widened before multiplying.
  return uint64_t(v.f_bavail) * uint64_t(v.f_frsize);
}

Status closeFile(Fd& fd, const std::string& path) {
  // The descriptor is given up before the result is known, so a failed close is not repeated on a
  // number that may already belong to another file.
  if (::close(fd.release()) != 0) return fail(sysError("close " + path, errno));
  return {};
}

Status setMode(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), mode) != 0) return fail(sysError("chmod " + path, errno));
  return {};
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

Result<Fd> openPath(const std::string& path) {
  Fd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd) return fail(sysError("open " + path, errno));
  return fd;
}

// A link at path itself is followed here, unlike in the functions that work below the opened
// folder.
Result<Fd> openDir(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(sysError("open " + path, errno));
  return fd;
}

// Folders and files below an open folder are opened by name relative to it and never through a
// link at the last step; the caller walks level by level, so no step has a link before it either.
static constexpr int dirAt = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
static constexpr int newFileAt = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

static bool isLinkAt(const Fd& dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// An existing folder is opened with its mode unchanged, a link at the name is replaced by a real
// folder, and a plain file there is an error.
Result<Fd> openOrMakeDirAt(const Fd& dir, std::string_view dirPath, const std::string& name, unsigned mode) {
  Fd fd(::openat(dir.get(), name.c_str(), dirAt));
  if (fd) return fd;
  int err = errno;
  // O_NOFOLLOW on a link gives ELOOP, or ENOTDIR with O_DIRECTORY; a plain file gives ENOTDIR too.
  if ((err == ELOOP || err == ENOTDIR) && isLinkAt(dir, name)) {
    // ENOENT means the link is already gone, which serves as well. Setting err to ENOENT below
    // then leads on to mkdirat.
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT)
      return fail(sysError("remove " + joinPath(dirPath, name), errno));
    err = ENOENT;
  }
  if (err != ENOENT) return fail(sysError("open " + joinPath(dirPath, name), err));
  if (::mkdirat(dir.get(), name.c_str(), mode) != 0 && errno != EEXIST)
    return fail(sysError("mkdir " + joinPath(dirPath, name), errno));
  // Whatever stands there now is opened under the same rule: a link swapped in meanwhile fails.
  fd.reset(::openat(dir.get(), name.c_str(), dirAt));
  if (!fd) return fail(sysError("open " + joinPath(dirPath, name), errno));
  return fd;
}

Result<Fd> replaceFileAt(const Fd& dir, std::string_view dirPath, const std::string& name, unsigned mode) {
  Fd fd(::openat(dir.get(), name.c_str(), newFileAt, mode));
  if (fd) return fd;
  if (errno != EEXIST) return fail(sysError("open " + joinPath(dirPath, name), errno));
  // Unlinking the name, rather than truncating the file, leaves a link's target and the other
  // names of a hard-linked file as they were.
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) {
    // Saved before fstatat can change it. The look afterwards gives a folder at the name the same
    // EISDIR error, whichever code unlinkat chose.
    int err = errno;
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      return fail(sysError("open " + joinPath(dirPath, name), EISDIR));
    return fail(sysError("remove " + joinPath(dirPath, name), err));
  }
  // Tried once more only: if the name is taken again in between, this fails with EEXIST.
  fd.reset(::openat(dir.get(), name.c_str(), newFileAt, mode));
  if (!fd) return fail(sysError("open " + joinPath(dirPath, name), errno));
  return fd;
}

void removeFileAt(const Fd& dir, const std::string& name) { ::unlinkat(dir.get(), name.c_str(), 0); }

Status setMode(const Fd& fd, const std::string& path, unsigned mode) {
  if (::fchmod(fd.get(), mode) != 0) return fail(sysError("chmod " + path, errno));
  return {};
}

// there is false only when the name is known to be missing; other lookup errors leave it true. A
// name that is there but can't be read as a plain file comes back without a descriptor.
FileAt openFileAt(const Fd& dir, std::string_view, const std::string& name) {
  FileAt f;
  struct stat st;
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    f.there = errno != ENOENT;
    return f;
  }
  f.there = true;
  // Only a plain file is opened: opening a FIFO or a device may block or act.
  if (!S_ISREG(st.st_mode)) return f;
  Fd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // What was opened is looked at again: something swapped in since the look above is not read.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return f;
  f.fd = std::move(fd);
  f.size = uint64_t(st.st_size);
  // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
  f.mode = unsigned(st.st_mode) & 07777;
  f.links = uint64_t(st.st_nlink);
  return f;
}

// Reads from the descriptor's current position and moves it on, unlike readAt; 0 means the end.
Result<size_t> readSome(const Fd& fd, const std::string& path, char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd.get(), buf, n);
    if (got >= 0) return size_t(got);
    if (errno != EINTR) return fail(sysError("read " + path, errno));
  }
}

Status setModTime(const Fd& fd, const std::string& path, int64_t seconds) {
  // The first entry is the access time, left as it is by UTIME_OMIT; the second is the
  // modification time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
  if (::futimens(fd.get(), times) != 0) return fail(sysError("utimens " + path, errno));
  return {};
}

Status setModTimeAt(const Fd& dir, std::string_view dirPath, const std::string& name, int64_t seconds) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
  if (::utimensat(dir.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(sysError("utimens " + joinPath(dirPath, name), errno));
  return {};
}

size_t nameMax(const Fd& dir) {
  long n = ::fpathconf(dir.get(), _PC_NAME_MAX);
  // fpathconf gives -1 both on failure and when there is no fixed limit; either way NAME_MAX is
  // used.
  return n > 0 ? size_t(n) : NAME_MAX;
}

// Length in the units pathMax counts, which are bytes here and UTF-16 units on Windows.
size_t pathUnits(std::string_view path) { return path.size(); }

// PATH_MAX includes the terminating NUL, so 4096 leaves 4095 bytes for the path.
size_t pathMax() { return PATH_MAX - 1; }
