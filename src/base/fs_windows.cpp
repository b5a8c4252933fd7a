// File system wrappers on Windows: the CRT's wide-character file functions, so that paths
// outside the ANSI code page work; only the read-only bit of a mode means anything here.
#include "base/fs.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include "base/error_windows.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <random>

#include "base/error_windows.h"
#include "base/fs_internal.h"
#include "base/path.h"
#include "base/utf16_windows.h"

static int crtMode(unsigned mode) { return (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD; }

void Fd::reset(int fd) {
  if (fd_ >= 0) _close(fd_);
  fd_ = fd;
}

int usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  int n = 0;
  for (; process != 0; process &= process - 1) ++n;
  return n;
}

// The process's own block, which children inherit and every wide call sees (the C runtime keeps
// a copy of its own, which SetEnvironmentVariableW does not reach).
std::optional<std::string> getEnv(const std::string& name) {
  const std::wstring w = widen(name);
  std::wstring v(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(w.c_str(), v.data(), DWORD(v.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < v.size()) {
      v.resize(n);
      return narrow(v);
    }
    v.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

Result<OpenedFile> openRegular(const std::string& path, bool follow) {
  int raw = -1;
  if (follow) {
    if (errno_t err = _wsopen_s(&raw, widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0))
      return fail(sysError("open " + path, err));
  } else {
    // The reparse point itself is opened, and what was opened is checked.
    const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(winError(GetLastError(), "open " + path));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      return fail(winError(err, "open " + path));
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      CloseHandle(h);
      return fail(errorf("read {}: a link stands at its name", path));
    }
    raw = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (raw < 0) {
      CloseHandle(h);
      return fail(sysError("open " + path, errno));
    }
  }
  Fd fd(raw);
  struct _stat64 sb;
  if (_fstat64(fd.get(), &sb) != 0) return fail(sysError("stat " + path, errno));
  if ((sb.st_mode & _S_IFMT) != _S_IFREG) return fail(errorf("read {}: not a regular file", path));
  return OpenedFile{std::move(fd), uint64_t(sb.st_size)};
}

Result<size_t> readAt(const Fd& fd, uint64_t at, char* buf, size_t n, const std::string& path) {
  if (_lseeki64(fd.get(), int64_t(at), SEEK_SET) < 0) return fail(sysError("seek " + path, errno));
  const int got = _read(fd.get(), buf, unsigned(std::min<size_t>(n, 1u << 30)));
  if (got < 0) return fail(sysError("read " + path, errno));
  return size_t(got);
}

// The bytes as they are, through the system handle: the C runtime's _write would turn "\n" into
// "\r\n" on a descriptor in text mode, as the standard streams are. A console gets the text
// as UTF-16, so that it shows UTF-8 whatever its code page.
Status writeAll(int fd, std::string_view data) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return fail(sysError("write", EBADF));
  DWORD mode = 0;
  if (GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) {
    std::wstring w = widen(data);
    std::wstring_view rest = w;
    while (!rest.empty()) {
      DWORD done = 0;
      if (!WriteConsoleW(h, rest.data(), DWORD(std::min<size_t>(rest.size(), 1u << 20)), &done, nullptr))
        return fail(winError(GetLastError(), "write"));
      rest.remove_prefix(done);
    }
    return {};
  }
  while (!data.empty()) {
    DWORD done = 0;
    if (!WriteFile(h, data.data(), DWORD(std::min<size_t>(data.size(), 1u << 30)), &done, nullptr))
      return fail(winError(GetLastError(), "write"));
    data.remove_prefix(done);
  }
  return {};
}

Status writeFile(const std::string& path, std::string_view data, unsigned mode) {
  auto fd = createFile(path, mode);
  if (!fd) return fail(fd.error());
  if (auto r = writeAll(fd->get(), data); !r) return fail(wrap(path, r.error()));
  return closeFile(*fd, path);
}

Status appendFile(const std::string& path, std::string_view data, unsigned mode) {
  // FILE_APPEND_DATA alone makes every write land at the end of the file in one piece, as
  // O_APPEND does; the CRT's _O_APPEND seeks first and could interleave with another writer.
  const HANDLE h = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(winError(GetLastError(), "open " + path));
  DWORD done = 0;
  const BOOL ok = WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr);
  const DWORD err = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (!ok) return fail(winError(err, "write " + path));
  if (done != data.size()) return fail(errorf("write {}: short write", path));
  return {};
}

Status makeDir(const std::string& path, unsigned) {
  if (_wmkdir(widen(path).c_str()) != 0) return fail(sysError("mkdir " + path, errno));
  return {};
}

Result<std::vector<std::string>> listDir(const std::string& path) {
  WIN32_FIND_DATAW fd;
  const HANDLE h = FindFirstFileExW(widen(joinPath(path, "*")).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                    nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return fail(winError(GetLastError(), "open " + path));
  std::vector<std::string> names;
  DWORD err = 0;
  for (;;) {
    std::wstring_view n = fd.cFileName;
    if (n != L"." && n != L"..") names.push_back(narrow(n));
    if (!FindNextFileW(h, &fd)) {
      err = GetLastError();
      break;
    }
  }
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) return fail(winError(err, "readdir " + path));
  std::sort(names.begin(), names.end());
  return names;
}

// The attributes of what the path names, links followed; false when it cannot be opened.
static bool attributesOf(const std::string& p, DWORD* attrs) {
  const HANDLE h = CreateFileW(widen(p).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (ok) *attrs = info.dwFileAttributes;
  return ok;
}

bool isDir(const std::string& p) {
  DWORD a = 0;
  return !p.empty() && attributesOf(p, &a) && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileExists(const std::string& p) {
  DWORD a = 0;
  return !p.empty() && attributesOf(p, &a) && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

Status setEnv(const std::string& name, const std::string& value) {
  // _wputenv_s changes the C runtime's copy and the process block that children inherit.
  if (errno_t err = _wputenv_s(widen(name).c_str(), widen(value).c_str())) return fail(sysError("setenv " + name, err));
  return {};
}

Status unsetEnv(const std::string& name) {
  // An empty value is how the C runtime removes a variable.
  if (errno_t err = _wputenv_s(widen(name).c_str(), L"")) return fail(sysError("unsetenv " + name, err));
  return {};
}

std::string homeDir() { return getEnv("USERPROFILE").value_or(""); }

std::string configDir() {
  std::string d = getEnv("APPDATA").value_or("");
  return isAbs(d) ? d : std::string();
}

std::string tempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(DWORD(std::size(buf)), buf);
  if (n == 0 || n >= std::size(buf)) return "C:\\Windows\\Temp";
  std::wstring_view t(buf, n);
  if (t.size() > 3 && (t.back() == L'\\' || t.back() == L'/')) t.remove_suffix(1);
  return narrow(t);
}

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

FileLock::~FileLock() {
  if (h_ != -1) CloseHandle(reinterpret_cast<HANDLE>(h_));  // the lock goes with the handle
}

Result<std::optional<FileLock>> tryLockFolder(const std::string& dir, const std::string& name) {
  const std::string path = joinPath(dir, name);
  // No delete sharing: a file removed while held would let the next launcher make a new one. A
  // reparse point at the name is opened itself, never its target, and refused.
  const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // Another holder's open, which shares no deletion, meets ours as a sharing violation.
    if (err == ERROR_SHARING_VIOLATION) return std::optional<FileLock>();
    return fail(winError(err, "open " + path));
  }
  BY_HANDLE_FILE_INFORMATION info;
  DWORD bad = 0;
  if (!GetFileInformationByHandle(h, &info)) {
    bad = GetLastError();
  } else if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    bad = ERROR_ACCESS_DENIED;
  }
  if (bad != 0) {
    CloseHandle(h);
    return fail(winError(bad, "open " + path));
  }
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (err == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
    return fail(winError(err, "lock " + path));
  }
  return std::optional<FileLock>(FileLock(reinterpret_cast<intptr_t>(h)));
}

Result<Fd> createFile(const std::string& path, unsigned mode) {
  int fd = -1;
  errno_t err = _wsopen_s(&fd, widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                          _SH_DENYNO, crtMode(mode));
  if (err != 0) return fail(sysError("open " + path, err));
  return Fd(fd);
}

Result<Fd> createNewFile(const std::string& path, unsigned mode) {
  // _O_EXCL is CREATE_NEW, which fails on any name that exists, a link included.
  int fd = -1;
  errno_t err = _wsopen_s(&fd, widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _SH_DENYNO, crtMode(mode));
  if (err != 0) return fail(sysError("create " + path, err));
  return Fd(fd);
}

Result<AppendFile> openToAppend(const std::string& path) {
  // A link or junction is a reparse point: never opened through.
  const DWORD attrs = GetFileAttributesW(widen(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return fail(winError(GetLastError(), "open " + path));
  if (attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    return fail(sysError("open " + path, EINVAL));
  int fd = -1;
  if (errno_t err = _wsopen_s(&fd, widen(path).c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                              _SH_DENYNO, 0))
    return fail(sysError("open " + path, err));
  AppendFile f{Fd(fd), 0};
  const int64_t size = _lseeki64(fd, 0, SEEK_END);
  if (size < 0) return fail(sysError("seek " + path, errno));
  f.size = uint64_t(size);
  return f;
}

Result<uint64_t> freeSpace(const std::string& path) {
  ULARGE_INTEGER avail{};
  if (!GetDiskFreeSpaceExW(widen(path).c_str(), &avail, nullptr, nullptr))
    return fail(winError(GetLastError(), "free space " + path));
  return uint64_t(avail.QuadPart);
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

// ---- below an open folder -----------------------------------------------------------------
// A folder is held as a CRT descriptor over a directory handle; a name below it is reached by
// the folder's final path, which the handle keeps from being renamed or removed meanwhile.


static HANDLE handleOf(const Fd& fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd.get())); }

static Result<Fd> fdOver(HANDLE h, int flags, const std::string& what) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    const int err = errno;
    CloseHandle(h);
    return fail(sysError(what, err));
  }
  return Fd(fd);
}

// Rights to walk a folder and make names in it. Without FILE_SHARE_DELETE in the sharing, no
// one can rename or remove the folder while it is open, so its path stays the folder's.
constexpr DWORD dirAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                            FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD dirShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// "\\?\C:\...\name" for name in the open folder dir. One level only: a name that Windows would
// read as more than that (separators, a drive or stream colon, "." or "..") is refused.
static Result<std::wstring> childPath(const Fd& dir, std::string_view dirPath, const std::string& name) {
  const std::string shown = joinPath(dirPath, name);
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos ||
      name.find('\0') != std::string::npos)
    return fail(winError(ERROR_INVALID_NAME, "open " + shown));
  const std::wstring w = widen(name, MB_ERR_INVALID_CHARS);
  if (w.empty()) return fail(winError(ERROR_NO_UNICODE_TRANSLATION, "open " + shown));
  const HANDLE h = handleOf(dir);
  constexpr DWORD form = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring p(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, p.data(), DWORD(p.size()), form);
    if (n == 0 && GetLastError() == ERROR_MORE_DATA && isAbs(dirPath)) {
      // Wine 8 gives no final path longer than MAX_PATH at all. The folder's own path names it
      // as well: each of its levels was opened without following a link, and the open handle
      // keeps it from being renamed.
      p = L"\\\\?\\" + widen(dirPath);
      break;
    }
    if (n == 0) return fail(winError(GetLastError(), "open " + std::string(dirPath)));
    if (n < p.size()) {
      p.resize(n);
      break;
    }
    p.resize(n);  // too small: n is the size needed, with the terminating NUL
  }
  if (p.empty() || p.back() != L'\\') p += L'\\';
  return p + w;
}

// The attributes of the name itself, a link not followed; INVALID_FILE_ATTRIBUTES when missing.
static Result<DWORD> attributesAt(const std::wstring& p, const std::string& shown) {
  const DWORD a = GetFileAttributesW(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return fail(winError(err, "open " + shown));
  }
  return a;
}

// Removes the name itself: a folder link (symbolic link or junction) with RemoveDirectoryW,
// which takes the link away and leaves its target alone; anything else with DeleteFileW.
static Status removeName(const std::wstring& p, DWORD attrs, const std::string& shown) {
  if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(p.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
  const BOOL ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str());
  if (!ok) return fail(winError(GetLastError(), "remove " + shown));
  return {};
}

Result<Fd> openDir(const std::string& path) {
  const HANDLE h = CreateFileW(widen(path).c_str(), dirAccess, dirShare, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(winError(GetLastError(), "open " + path));
  return fdOver(h, _O_RDONLY, "open " + path);
}

Result<Fd> openOrMakeDirAt(const Fd& dir, std::string_view dirPath, const std::string& name, unsigned) {
  auto p = childPath(dir, dirPath, name);
  if (!p) return fail(p.error());
  const std::string shown = joinPath(dirPath, name);
  auto attrs = attributesAt(*p, shown);
  if (!attrs) return fail(attrs.error());
  DWORD a = *attrs;
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (auto r = removeName(*p, a, shown); !r) return fail(r.error());
    a = INVALID_FILE_ATTRIBUTES;
  }
  if (a == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(p->c_str(), nullptr)) {
    const DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return fail(winError(err, "mkdir " + shown));
  }
  // The reparse point itself is opened, never its target, and what was opened is checked: a
  // link or file swapped in since the look above is refused.
  const HANDLE h = CreateFileW(p->c_str(), dirAccess, dirShare, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(winError(GetLastError(), "open " + shown));
  BY_HANDLE_FILE_INFORMATION info;
  DWORD bad = 0;
  if (!GetFileInformationByHandle(h, &info)) {
    bad = GetLastError();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    bad = 681;  // ERROR_STOPPED_ON_SYMLINK, which not every SDK's headers name
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    bad = ERROR_DIRECTORY;
  }
  if (bad != 0) {
    CloseHandle(h);
    return fail(winError(bad, "open " + shown));
  }
  return fdOver(h, _O_RDONLY, "open " + shown);
}

Result<Fd> replaceFileAt(const Fd& dir, std::string_view dirPath, const std::string& name, unsigned mode) {
  auto p = childPath(dir, dirPath, name);
  if (!p) return fail(p.error());
  const std::string shown = joinPath(dirPath, name);
  auto attrs = attributesAt(*p, shown);
  if (!attrs) return fail(attrs.error());
  if (*attrs != INVALID_FILE_ATTRIBUTES) {
    if ((*attrs & FILE_ATTRIBUTE_DIRECTORY) && !(*attrs & FILE_ATTRIBUTE_REPARSE_POINT))
      return fail(sysError("open " + shown, EISDIR));
    if (auto r = removeName(*p, *attrs, shown); !r) return fail(r.error());
  }
  // CREATE_NEW fails on any name that exists, a link swapped in meanwhile included.
  const HANDLE h = CreateFileW(p->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(winError(GetLastError(), "open " + shown));
  (void)mode;  // the read-only bit is set by setMode once the data is in
  return fdOver(h, _O_WRONLY | _O_BINARY, "open " + shown);
}

void removeFileAt(const Fd& dir, const std::string& name) {
  if (auto p = childPath(dir, "", name)) DeleteFileW(p->c_str());
}

Status setMode(const Fd& fd, const std::string& path, unsigned mode) {
  const HANDLE h = handleOf(fd);
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info))
    return fail(winError(GetLastError(), "chmod " + path));
  DWORD want = (mode & 0200) ? (info.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY))
                             : (info.FileAttributes | FILE_ATTRIBUTE_READONLY);
  if (want == info.FileAttributes) return {};
  if (want == 0) want = FILE_ATTRIBUTE_NORMAL;
  // Zero times mean "leave as they are"; only the attributes change.
  FILE_BASIC_INFO change{};
  change.FileAttributes = want;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change))
    return fail(winError(GetLastError(), "chmod " + path));
  return {};
}

FileAt openFileAt(const Fd& dir, std::string_view dirPath, const std::string& name) {
  FileAt f;
  auto p = childPath(dir, dirPath, name);
  if (!p) {
    f.there = true;  // a name Windows cannot hold as one level: the write reports it
    return f;
  }
  const DWORD a = GetFileAttributesW(p->c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    f.there = err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
    return f;
  }
  f.there = true;
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return f;
  // Write-attributes too, so that the permission can be set through this handle.
  const HANDLE h = CreateFileW(p->c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return f;
  // What was opened is looked at again: something swapped in since the look above is not read.
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    return f;
  }
  auto fd = fdOver(h, _O_RDONLY | _O_BINARY, "open " + joinPath(dirPath, name));
  if (!fd) return f;
  f.fd = std::move(*fd);
  f.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  f.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  f.links = info.nNumberOfLinks;
  return f;
}

Result<size_t> readSome(const Fd& fd, const std::string& path, char* buf, size_t n) {
  const int got = _read(fd.get(), buf, unsigned(std::min<size_t>(n, 1u << 30)));
  if (got < 0) return fail(sysError("read " + path, errno));
  return size_t(got);
}

// Seconds since 1970 as a FILETIME: 100-nanosecond units since 1601.
static FILETIME fileTime(int64_t seconds) {
  const uint64_t t = uint64_t(seconds + 11644473600LL) * 10000000ULL;
  return FILETIME{DWORD(t), DWORD(t >> 32)};
}

Status setModTime(const Fd& fd, const std::string& path, int64_t seconds) {
  const FILETIME t = fileTime(seconds);
  if (!SetFileTime(handleOf(fd), nullptr, nullptr, &t)) return fail(winError(GetLastError(), "set time " + path));
  return {};
}

Status setModTimeAt(const Fd& dir, std::string_view dirPath, const std::string& name, int64_t seconds) {
  const std::string shown = joinPath(dirPath, name);
  auto p = childPath(dir, dirPath, name);
  if (!p) return fail(p.error());
  // The name itself, a link or junction not followed; a folder needs the backup flag to open.
  const HANDLE h = CreateFileW(p->c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(winError(GetLastError(), "set time " + shown));
  const FILETIME t = fileTime(seconds);
  const BOOL ok = SetFileTime(h, nullptr, nullptr, &t);
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) return fail(winError(err, "set time " + shown));
  return {};
}

size_t nameMax(const Fd& dir) {
  DWORD units = 0;
  if (!GetVolumeInformationByHandleW(handleOf(dir), nullptr, 0, nullptr, &units, nullptr, nullptr, 0) || units == 0)
    units = 255;
  return units;
}

size_t pathUnits(std::string_view path) {
  size_t units = 0;
  for (unsigned char c : path) {
    if ((c & 0xC0) != 0x80) ++units;  // each character's first byte
    if (c >= 0xF0) ++units;           // past U+FFFF: a surrogate pair
  }
  return units;
}

size_t pathMax() {
  DWORD on = 0, size = sizeof on;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem", L"LongPathsEnabled",
                   RRF_RT_REG_DWORD, nullptr, &on, &size) == ERROR_SUCCESS &&
      on == 1)
    return 32766;
  return MAX_PATH - 1;
}
