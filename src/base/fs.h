// Thin wrappers over the file system calls the program makes, each returning a Result whose
// error names the call, the path and the system's text. RAII owner for file descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

// Owns one file descriptor; closes it on destruction. Copy is deleted.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The whole of a regular file. Anything else (a FIFO, a device, a folder) and a file larger than
// `cap` bytes are errors, so that a stray special or huge file cannot stall the program.
inline constexpr size_t fileCap = 8 << 20;
Result<std::string> readFile(const std::string& path, size_t cap = fileCap);
// The last `most` bytes of a regular file (all of it when it is shorter), however long the file.
// A link at the name is an error, never read through: what is read is the file that was written.
Result<std::string> readTail(const std::string& path, size_t most);
// Replaces the file's content (created with `mode` when missing).
Status writeFile(const std::string& path, std::string_view data, unsigned mode = 0644);
// Replaces the file as a whole: the data goes to a temporary file in the same folder, is flushed
// to the disk and renamed over the old file. On any failure the old file is left as it was.
Status replaceFile(const std::string& path, std::string_view data, unsigned mode = 0644);
// Renames from over to, replacing an existing file.
Status renameFile(const std::string& from, const std::string& to);
// Flushes fd's data to the disk.
Status syncFile(int fd, const std::string& path);
// Appends in one write call, creating the file with `mode` when missing.
Status appendFile(const std::string& path, std::string_view data, unsigned mode = 0644);
// Creates the folder and its parents with `mode`; an existing folder is fine.
Status mkdirAll(const std::string& path, unsigned mode = 0755);
// Creates one folder with `mode` (where the system has modes); an existing one is an error.
Status makeDir(const std::string& path, unsigned mode = 0755);
// The names in a folder, without "." and "..", sorted byte-wise.
Result<std::vector<std::string>> listDir(const std::string& path);
// Writes all of data to fd, retrying short writes and EINTR.
Status writeAll(int fd, std::string_view data);

// A new file "PREFIX<random>SUFFIX" in dir, opened for reading and writing.
struct TempFile {
  Fd fd;
  std::string path;
};
Result<TempFile> createTemp(const std::string& dir, const std::string& prefix, const std::string& suffix);
// Opens path for writing: created with mode when missing, truncated when present.
Result<Fd> createFile(const std::string& path, unsigned mode);
// Makes path as a new file with mode and opens it for writing. Fails with EEXIST (sysErrno) when
// the name is taken, by a link too: a link there is never followed.
Result<Fd> createNewFile(const std::string& path, unsigned mode);
// Opens an existing regular file to add to its end, never through a link, and gives its size.
struct AppendFile {
  Fd fd;
  uint64_t size = 0;
};
Result<AppendFile> openToAppend(const std::string& path);
// The bytes free for this user on the disk that holds path.
Result<uint64_t> freeSpace(const std::string& path);
// Closes fd, reporting a failed close (a delayed write error shows up there).
Status closeFile(Fd& fd, const std::string& path);
Status setMode(const std::string& path, unsigned mode);
// Best effort; every caller ignores errors.
void removeFile(const std::string& path);
#ifndef _WIN32
// Opens a file or folder only to name it to another process over a socket (O_PATH): it can be
// neither read nor written through this descriptor.
Result<Fd> openPath(const std::string& path);
// What stat says of a path, links followed: its kind and which file it is (device and inode,
// equal for two paths to one file). The error keeps the call's errno (sysErrno).
struct PathStat {
  enum Kind { other, file, dir, socket } kind = other;
  uint64_t dev = 0, ino = 0;
};
Result<PathStat> statPath(const std::string& path);
#endif

// An advisory lock on a folder, held while the value lives. Whoever else asks for the same
// folder's lock, in this process or another, is refused until it goes; a program that does not
// ask is not stopped. On POSIX systems it is flock on the folder itself, which nothing inside it
// can take away; on Windows LockFileEx on the file `name` in it, kept open without delete
// sharing so that it cannot be removed while held.
class FileLock {
 public:
  FileLock(FileLock&& o) noexcept : h_(std::exchange(o.h_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend Result<std::optional<FileLock>> tryLockFolder(const std::string& dir, const std::string& name);
  explicit FileLock(intptr_t h) : h_(h) {}
  intptr_t h_;  // the descriptor on POSIX systems, the file handle on Windows; -1 once moved
};
// Takes the lock of the folder dir without waiting: nullopt when another holder has it. On
// Windows the file dir/name is created empty when missing; anything else at that name (a folder,
// a link) is an error, never followed.
Result<std::optional<FileLock>> tryLockFolder(const std::string& dir, const std::string& name);

// ---- below an open folder: writing a tree without following any link inside it ------------
// dirPath is the open folder's path, used only in error texts.

// Opens a folder for the calls below. Links on the way are followed: the path is the caller's.
Result<Fd> openDir(const std::string& path);
// Opens the folder `name` in dir, never through a link: a missing one is made with mode, and a
// link standing in its place is removed (the link, never what it points at) and a folder made.
Result<Fd> openOrMakeDirAt(const Fd& dir, std::string_view dirPath, const std::string& name, unsigned mode);
// Creates the file `name` in dir anew and opens it for writing. Whatever non-folder stood there
// (a file, a link, a file with other hard links) is removed first, never written through.
Result<Fd> replaceFileAt(const Fd& dir, std::string_view dirPath, const std::string& name, unsigned mode);
// Best effort, like removeFile.
void removeFileAt(const Fd& dir, const std::string& name);
// Sets an open file's permission exactly (no umask); path is for the error text.
Status setMode(const Fd& fd, const std::string& path, unsigned mode);
// The longest name one level of the folder's file system takes, in pathUnits.
size_t nameMax(const Fd& dir);
// A path's length as the system counts it: bytes here, UTF-16 units on Windows.
size_t pathUnits(std::string_view path);
// The longest path, in pathUnits, that the programs started on it can still name: PATH_MAX - 1
// here; on Windows 259 (MAX_PATH less the NUL), or 32,766 once long paths are turned on for
// the system (the LongPathsEnabled value, which the program's manifest relies on).
size_t pathMax();

// What stands at a name below an open folder, a link not followed.
struct FileAt {
  bool there = false;  // something stands there: a file, a link, a folder, anything
  Fd fd;               // open for reading when it is a plain file, else closed
  uint64_t size = 0;
  unsigned mode = 0;   // permission bits as the system keeps them (see keptModeBits)
  uint64_t links = 0;  // names the file has
};
// The permission bits a file keeps on this system: all of them, or on Windows only the owner's
// write bit (the read-only attribute), so that modes compare as the system can hold them.
#ifdef _WIN32
inline constexpr unsigned keptModeBits = 0200;
#else
inline constexpr unsigned keptModeBits = 07777;
#endif
// Looks at `name` in dir and opens it for reading when it is a plain file; a name that cannot
// be looked at counts as there and not a plain file, so the caller writes it anew.
FileAt openFileAt(const Fd& dir, std::string_view dirPath, const std::string& name);
// Reads up to n bytes of an open file: 0 at its end.
Result<size_t> readSome(const Fd& fd, const std::string& path, char* buf, size_t n);
// Sets the modification time of an open file (seconds since 1970, UTC); its access time stays.
Status setModTime(const Fd& fd, const std::string& path, int64_t seconds);
// The same for `name` in dir, a link's own time rather than its target's: for folders.
Status setModTimeAt(const Fd& dir, std::string_view dirPath, const std::string& name, int64_t seconds);

// The user's folders, each absolute or empty when it cannot be determined.
std::string homeDir();     // $HOME
std::string configDir();   // $XDG_CONFIG_HOME when absolute, else ~/.config
std::string tempDir();     // $TMPDIR, else /tmp
// The home folder, or "." when it cannot be determined.
std::string home();
// An environment variable of this process as UTF-8; nullopt when it is not set. On Windows it is
// read through the wide calls: the narrow ones give the ANSI code page, where letters go missing.
std::optional<std::string> getEnv(const std::string& name);
// The processors this process may run on (its affinity, which `taskset` or a container may
// narrow), at least 1.
int usableCores();
// Sets an environment variable of this process, which the programs it starts inherit.
Status setEnv(const std::string& name, const std::string& value);
// Removes an environment variable of this process; absent already is no failure.
Status unsetEnv(const std::string& name);
// p made absolute against the current folder, cleaned; p cleaned when that folder is unknown.
std::string absPath(const std::string& p);
