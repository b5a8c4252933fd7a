// The process host on Windows: a program in a pseudo console (ConPTY) held in a job object
// (`Start`, `Proc`, the waiter thread, `Kill` with its taskkill fallback), PATH+PATHEXT lookup,
// command-line quoting (cmd.exe's own for batch files), and the Windows half of `Command`
// (term/command.h): a hidden process whose output can be collected.
//
// Sections: text and errors · lookup and quoting · the job · Proc · Command and Child
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error_windows.h"
#include "base/utf16_windows.h"
#include "term/command.h"
#include "term/term.h"

namespace term {

namespace {

// Declared here rather than taken from the SDK headers: the launcher must start on systems
// without pseudo consoles, so the entry points are looked up at run time.
using Hpcon = void*;
using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, Hpcon*);
using ClosePseudoConsoleFn = void(WINAPI*)(Hpcon);
constexpr DWORD_PTR attrPseudoConsole = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
constexpr DWORD limitsRunning = 0x2800;  // JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | _BREAKAWAY_OK
constexpr DWORD limitsEnded = 0x800;     // JOB_OBJECT_LIMIT_BREAKAWAY_OK

// ---- text and errors --------------------------------------------------------------------------

Error lastError() { return winError(GetLastError()); }

std::wstring getenvW(const wchar_t* name, bool* set = nullptr) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (set) *set = n != 0;
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(name, v.data(), n);
  v.resize(n);
  return v;
}

// Closes a handle on every way out unless released.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  HANDLE* put() {
    reset();
    return &h_;
  }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// An initialised thread-attribute list, freed (Delete, then the block) on every way out.
class AttrList {
 public:
  Status init(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    block_.resize(size);
    if (!InitializeProcThreadAttributeList(list(), count, 0, &size)) {
      auto err = lastError();
      block_.clear();
      return fail(err);
    }
    made_ = true;
    return {};
  }
  Status set(DWORD_PTR attr, void* value, SIZE_T size) {
    if (!UpdateProcThreadAttribute(list(), 0, attr, value, size, nullptr, nullptr))
      return fail(lastError());
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(block_.data());
  }
  ~AttrList() {
    if (made_) DeleteProcThreadAttributeList(list());
  }

 private:
  std::vector<unsigned char> block_;
  bool made_ = false;
};

// ---- lookup and quoting -----------------------------------------------------------------------

bool isSep(wchar_t c) { return c == L'/' || c == L'\\'; }

bool sameKey(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

bool isAbsPath(const std::wstring& p) {
  if (p.size() >= 2 && isSep(p[0]) && isSep(p[1])) return true;  // \\server\share
  return p.size() >= 3 && std::iswalpha(p[0]) && p[1] == L':' && isSep(p[2]);
}

std::wstring joinW(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty()) return name;
  if (isSep(dir.back())) return dir + name;
  return dir + L'\\' + name;
}

bool hasExt(const std::wstring& p) {
  size_t dot = p.rfind(L'.');
  size_t sep = p.find_last_of(L"/\\");
  return dot != std::wstring::npos && (sep == std::wstring::npos || dot > sep);
}

bool isFile(const std::wstring& p) {
  DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> pathExts() {
  bool set = false;
  std::wstring v = getenvW(L"PATHEXT", &set);
  if (!set) return {L".com", L".exe", L".bat", L".cmd"};
  for (auto& c : v) c = wchar_t(std::towlower(c));
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= v.size()) {
    size_t semi = v.find(L';', start);
    std::wstring e = v.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start);
    if (!e.empty()) out.push_back(e[0] == L'.' ? e : L"." + e);
    if (semi == std::wstring::npos) break;
    start = semi + 1;
  }
  return out;
}

// The file as named when it has an extension, else with each of exts appended in turn.
bool findExecutable(const std::wstring& file, const std::vector<std::wstring>& exts,
                    std::wstring* found) {
  if (hasExt(file) && isFile(file)) {
    *found = file;
    return true;
  }
  for (const auto& e : exts) {
    if (isFile(file + e)) {
      *found = file + e;
      return true;
    }
  }
  return false;
}

Result<std::wstring> lookPath(const std::string& dir, const std::string& name) {
  std::wstring n = widen(name);
  if (n.find_first_of(L"/\\") != std::wstring::npos && !isAbsPath(n)) n = joinW(widen(dir), n);
  auto exts = pathExts();
  std::wstring found;
  if (n.find_first_of(L":/\\") != std::wstring::npos) {
    if (findExecutable(n, exts, &found)) return found;
    return fail(errorf("exec: \"{}\": file does not exist", name));
  }
  std::wstring path = getenvW(L"PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t semi = path.find(L';', start);
    std::wstring entry =
        path.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start);
    if (!entry.empty() && findExecutable(joinW(entry, n), exts, &found)) return found;
    if (semi == std::wstring::npos) break;
    start = semi + 1;
  }
  return fail(errorf("exec: \"{}\": executable file not found in %PATH%", name));
}

// One argument as CommandLineToArgvW will read it back.
std::wstring quoteArg(const std::wstring& a) {
  if (a.empty()) return L"\"\"";
  const bool space = a.find_first_of(L" \t") != std::wstring::npos;
  if (!space && a.find(L'"') == std::wstring::npos) return a;
  std::wstring out;
  if (space) out += L'"';
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
    } else {
      if (c == L'"') out.append(slashes + 1, L'\\');  // the run doubled, plus one for the quote
      slashes = 0;
    }
    out += c;
  }
  if (space) {
    out.append(slashes, L'\\');
    out += L'"';
  }
  return out;
}

std::wstring commandLine(const std::wstring& path, const std::vector<std::string>& args) {
  std::wstring line;
  bool quote = !path.empty() && path[0] == L'"';
  for (wchar_t c : path) quote = quote || c == L' ' || c < 0x20 || c == 0x7f;
  if (quote) {
    line += L'"';
    for (wchar_t c : path)
      if (c != L'"') line += c;
    line += L'"';
  } else {
    line = path;
  }
  for (const auto& a : args) {
    line += L' ';
    line += quoteArg(widen(a));
  }
  return line;
}

bool endsWithNoCase(const std::wstring& s, std::wstring_view tail) {
  return s.size() >= tail.size() &&
         sameKey(std::wstring_view(s).substr(s.size() - tail.size()), tail);
}

// Windows hands a .bat or .cmd to cmd.exe, which reads the command line again by its own rules.
bool isBatch(const std::wstring& path) {
  return endsWithNoCase(path, L".bat") || endsWithNoCase(path, L".cmd");
}

// %ComSpec% when it names a program by its full path, else the system's own cmd.exe.
std::wstring commandPrompt() {
  std::wstring spec = getenvW(L"ComSpec");
  if (isAbsPath(spec) && isFile(spec)) return spec;
  wchar_t sys[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return L"C:\\Windows\\System32\\cmd.exe";
  return joinW(std::wstring(sys, n), L"cmd.exe");
}

// Text for cmd.exe's first pass: it expands %NAME% anywhere in the line, quoted or not. Each "%"
// is preceded by "%%cd:~,": the "%%" leaves a lone "%" and "%cd:~,%" is an empty slice of the
// current folder, so the "%" that follows can no longer open a variable name.
void appendNoExpand(std::wstring& out, wchar_t c) {
  if (c == L'%') out += L"%%cd:~,";
  out += c;
}

// Characters that mean nothing to cmd.exe and need no quotes: ASCII letters, digits and a few
// signs; beyond ASCII anything but the C1 controls.
bool plainForCmd(wchar_t c) {
  if (c >= 0x80) return c > 0x9f;
  return std::iswalnum(c) || std::wstring_view(L"#$*+-./:?@\\_").find(c) != std::wstring_view::npos;
}

// Characters whose meaning to cmd.exe changes inside double quotes.
bool quotedForCmd(wchar_t c) { return std::wstring_view(L"&|<>^()").find(c) != std::wstring_view::npos; }

// One argument as the batch file's %* hands it on, read twice: by cmd.exe, which takes every
// double quote as the start or end of its quoting (its only shelter for & | < > ^ and the like),
// and by the program the script starts, through CommandLineToArgvW, where \" is a quote and a
// bare quote only starts or ends its quoting. Plainly harmless text goes as it is; anything else
// is written in double quotes, backslashes doubled before any quote.
//
// With an even number of inner quotes, each is written \", which every reader of a command line
// takes for a quote ("--define=\"A B\"" stays one argument). A \" turns cmd.exe's quoting but
// not the program's, so the two can disagree: wherever a special would fall outside cmd.exe's
// quoting, a bare quote turns both, and turns them back before the next blank that the program
// must see inside its quoting. That keeps every special inside cmd.exe's quotes, on this reading
// and on the second one a wrapper's `%*` gets, and leaves both quotings closed at the end.
//
// An odd number of inner quotes cannot end with cmd.exe's quoting closed in that form, so they
// are doubled: cmd.exe stays inside its quoting whatever follows, and the C runtime's reader takes
// a doubled quote for one (CommandLineToArgvW's ends its quoting there instead, and may split).
// A trailing backslash forces the quotes too: a script that passes on "%~1" would otherwise write
// a \" that escapes its own closing quote.
void appendBatchArg(std::wstring& out, const std::wstring& a) {
  if (!a.empty() && a.back() != L'\\' && std::ranges::all_of(a, plainForCmd)) {
    out += a;
    return;
  }
  const bool doubled = std::ranges::count(a, L'"') % 2 != 0;
  bool programQuoted = true;  // the program's reader; cmd.exe's is this, turned by each odd \"
  bool oddQuotes = false;
  size_t slashes = 0;         // backslashes not yet written
  auto flush = [&](bool beforeQuote) {
    out.append(beforeQuote ? 2 * slashes : slashes, L'\\');
    slashes = 0;
  };
  auto turn = [&] {
    flush(true);
    out += L'"';
    programQuoted = !programQuoted;
  };
  out += L'"';
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (!doubled) {
      if ((c == L' ' || c == L'\t') && !programQuoted) turn();
      if (quotedForCmd(c) && programQuoted == oddQuotes) turn();
    }
    if (c == L'"') {
      flush(true);
      out += doubled ? L'"' : L'\\';
      oddQuotes = !oddQuotes;
    } else {
      flush(false);
    }
    appendNoExpand(out, c);
  }
  // A trailing run of backslashes is written inside the quotes, so that it ends in one.
  if (!programQuoted && slashes > 0) {
    out += L'"';
    programQuoted = true;
  }
  if (programQuoted) {
    turn();
  } else {
    flush(false);
  }
}

// The program CreateProcessW starts and its command line.
struct Launch {
  std::wstring program;  // empty: the first word of line
  std::wstring line;
};

// How `name`, looked up from `dir`, is started with `args`. A batch file runs in cmd.exe as `cmd /e:ON /v:OFF /d /c
// ""script" args"`: extensions on for the %cd:~,% slice, no delayed !expansion!, no AutoRun
// commands, and the outer quotes that /c strips. cmd.exe cannot be handed a line break (it ends
// the command) nor anyone a NUL (it ends the line), so those are refused.
Result<Launch> launchFor(const std::string& dir, const std::string& name,
                         const std::vector<std::string>& args) {
  auto found = lookPath(dir, name);
  if (!found) return fail(found.error());
  const std::wstring& path = *found;
  if (!isBatch(path)) return Launch{{}, commandLine(path, args)};
  std::wstring shell = commandPrompt();
  std::wstring line = L"\"" + shell + L"\" /e:ON /v:OFF /d /c \"\"";
  for (wchar_t c : path) appendNoExpand(line, c);
  line += L'"';
  for (const auto& a : args) {
    if (a.find_first_of("\r\n") != std::string::npos)
      return fail(errorf("exec: \"{}\": an argument of a batch file cannot hold a line break", name));
    if (a.find('\0') != std::string::npos)
      return fail(errorf("exec: \"{}\": an argument of a batch file cannot hold a NUL", name));
    line += L' ';
    appendBatchArg(line, widen(a));
  }
  line += L'"';
  return Launch{shell, line};
}

// A refused CreateProcessW in the program's words: the system's bare text ("Directory name
// invalid.") says neither which program nor which folder.
Error startError(const std::string& name, const std::string& dir) {
  DWORD err = GetLastError();
  if (err == ERROR_DIRECTORY && !dir.empty()) return wrap("chdir " + dir, winError(err));
  return wrap(fmt::format("exec: \"{}\"", name), winError(err));
}

// ---- the job ------------------------------------------------------------------------------------

bool setJobLimits(HANDLE job, DWORD flags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = flags;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
}

// A job holding the still-suspended process, so that every descendant is born in it; none when
// any step fails (the process then runs without one).
HANDLE newJob(HANDLE process) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  if (!setJobLimits(job, limitsRunning) || !AssignProcessToJobObject(job, process)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// The launcher's environment with `extra` laid over it, as a CreateProcess block.
std::wstring environmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> env;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (wchar_t* e = block; *e; e += wcslen(e) + 1) env.emplace_back(e);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& x : extra) {
    std::wstring w = widen(x);
    // Keys such as "=C:" begin with "=": the separator is the first "=" after the first letter.
    size_t eq = w.find(L'=', 1);
    std::wstring_view key = std::wstring_view(w).substr(0, eq);
    std::erase_if(env, [&](const std::wstring& e) {
      size_t k = e.find(L'=', 1);
      return sameKey(std::wstring_view(e).substr(0, k), key);
    });
    env.push_back(w);
  }
  std::wstring out;
  for (const auto& e : env) {
    out += e;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

}  // namespace

// ---- Proc -------------------------------------------------------------------------------------

struct Proc::State {
  Handle reader;  // the console's output
  Handle writer;  // the console's input
  HANDLE process = nullptr;
  DWORD pid = 0;
  Hpcon console = nullptr;
  ClosePseudoConsoleFn closeConsole = nullptr;

  std::mutex mu;  // guards ended and job; Kill holds it until the stop is issued
  bool ended = false;
  HANDLE job = nullptr;
  DWORD code = 0;  // written by the waiter, read by Wait after the join

  std::thread waiter;  // its end is the "done" signal
  std::mutex waitMu;
  bool waited = false;
  std::shared_mutex pipeMu;  // Read and Write share it; Wait closes the pipe ends under it
  bool closed = false;

  void wait() {
    WaitForSingleObject(process, INFINITE);
    DWORD c = 0;
    if (GetExitCodeProcess(process, &c)) code = c;
    {
      std::lock_guard lk(mu);
      ended = true;
      if (job) {
        // Without kill-on-close first, closing the job would take the setup's survivors along.
        setJobLimits(job, limitsEnded);
        CloseHandle(job);
        job = nullptr;
      }
    }
    CloseHandle(process);
    process = nullptr;
    // Ends the console host: the reader gets the rest of the output, then the broken pipe.
    closeConsole(console);
    console = nullptr;
  }
};

Proc::Proc(std::unique_ptr<State> st) : st_(std::move(st)) {}

Proc::~Proc() {
  if (!st_) return;
  Kill();
  Wait();
}

int Proc::Pid() const { return int(st_->pid); }

void Proc::Kill() {
  State& s = *st_;
  std::lock_guard lk(s.mu);
  if (s.ended) return;
  if (s.job) {
    TerminateJobObject(s.job, 1);
    return;
  }
  (void)Command("taskkill", {"/T", "/F", "/PID", std::to_string(s.pid)}).Run();
}

Result<size_t> Proc::Read(std::span<char> buf) {
  State& s = *st_;
  std::shared_lock lk(s.pipeMu);
  if (s.closed) return fail(Error("read: the process was already waited for"));
  if (buf.empty()) return 0;
  for (;;) {
    DWORD n = 0;
    DWORD want = DWORD(std::min<size_t>(buf.size(), 1u << 30));
    if (!ReadFile(s.reader.get(), buf.data(), want, &n, nullptr)) {
      DWORD err = GetLastError();
      if (err == ERROR_BROKEN_PIPE) return 0;  // the console has closed
      return fail(winError(err));
    }
    if (n > 0) return size_t(n);
  }
}

Result<size_t> Proc::Write(std::span<const char> buf) {
  State& s = *st_;
  std::shared_lock lk(s.pipeMu);
  if (s.closed) return fail(Error("write: the process was already waited for"));
  size_t done = 0;
  while (done < buf.size()) {
    DWORD n = 0;
    DWORD want = DWORD(std::min<size_t>(buf.size() - done, 1u << 30));
    if (!WriteFile(s.writer.get(), buf.data() + done, want, &n, nullptr)) return fail(lastError());
    done += n;
  }
  return done;
}

uint32_t Proc::Wait() {
  State& s = *st_;
  std::lock_guard lk(s.waitMu);
  if (!s.waited) {
    if (s.waiter.joinable()) s.waiter.join();
    std::unique_lock pl(s.pipeMu);
    s.writer.reset();
    s.reader.reset();
    s.closed = true;
    s.waited = true;
  }
  return uint32_t(s.code);
}

Result<std::shared_ptr<Proc>> Start(const std::string& dir, const std::string& name,
                                    const std::vector<std::string>& args) {
  auto launch = launchFor(dir, name, args);
  if (!launch) return fail(launch.error());

  Handle inR, inW, outR, outW;
  if (!CreatePipe(inR.put(), inW.put(), nullptr, 0)) return fail(lastError());
  if (!CreatePipe(outR.put(), outW.put(), nullptr, 0)) return fail(lastError());

  HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
  auto create = k32 ? reinterpret_cast<CreatePseudoConsoleFn>(
                          reinterpret_cast<void*>(GetProcAddress(k32, "CreatePseudoConsole")))
                    : nullptr;
  auto close = k32 ? reinterpret_cast<ClosePseudoConsoleFn>(
                         reinterpret_cast<void*>(GetProcAddress(k32, "ClosePseudoConsole")))
                   : nullptr;
  Error noConsole;
  Hpcon console = nullptr;
  if (!create || !close) {
    noConsole = lastError();
  } else {
    COORD size{SHORT(consoleCols), SHORT(consoleRows)};
    HRESULT hr = create(size, inR.get(), outW.get(), 0, &console);
    if (FAILED(hr)) noConsole = winError(DWORD(hr));
  }
  // The console holds its own references to these two, success or not.
  inR.reset();
  outW.reset();
  if (!console) return fail(wrap("no pseudo console (Windows 10 1809 or later is needed)", noConsole));
  struct ConsoleGuard {
    Hpcon c;
    ClosePseudoConsoleFn close;
    ~ConsoleGuard() {
      if (c) close(c);
    }
  } guard{console, close};

  AttrList attrs;
  if (auto r = attrs.init(1); !r) return fail(r.error());
  if (auto r = attrs.set(attrPseudoConsole, console, sizeof(Hpcon)); !r) return fail(r.error());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  // Null standard handles: the process takes its streams from the console, never ours.
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.lpAttributeList = attrs.list();

  std::wstring env = environmentBlock({std::string("NINJA_STATUS=") + setupNinjaStatus});
  std::wstring wdir = widen(dir);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(launch->program.empty() ? nullptr : launch->program.c_str(),
                      launch->line.data(), nullptr, nullptr, FALSE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                      env.data(), wdir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi))
    return fail(startError(name, dir));
  Handle thread(pi.hThread);
  HANDLE job = newJob(pi.hProcess);
  if (ResumeThread(pi.hThread) == DWORD(-1)) {
    auto err = lastError();
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    if (job) CloseHandle(job);
    return fail(err);
  }
  thread.reset();

  auto st = std::make_unique<Proc::State>();
  st->reader = std::move(outR);
  st->writer = std::move(inW);
  st->process = pi.hProcess;
  st->pid = pi.dwProcessId;
  st->console = std::exchange(guard.c, nullptr);
  st->closeConsole = close;
  st->job = job;
  Proc::State* s = st.get();
  s->waiter = std::thread([s] { s->wait(); });
  return std::make_shared<Proc>(std::move(st));
}

// ---- Command and Child ------------------------------------------------------------------------

Result<uint32_t> sys::waitChild(intptr_t handle, int) {
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(h, INFINITE);
  DWORD c = 0;
  bool ok = GetExitCodeProcess(h, &c);
  auto err = ok ? Error() : lastError();
  CloseHandle(h);
  if (!ok) return fail(err);
  return uint32_t(c);
}

Result<Child> sys::spawnCommand(const Command& c, intptr_t outHandle) {
  HANDLE out = outHandle == noOutput ? nullptr : reinterpret_cast<HANDLE>(outHandle);
  auto launch = launchFor(c.dir, c.name, c.args);
  if (!launch) return fail(launch.error());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherit, OPEN_EXISTING, 0, nullptr));
  if (!null) return fail(lastError());

  // Only these handles reach the child, whatever else the launcher has made inheritable.
  HANDLE handles[2] = {null.get(), out ? out : null.get()};
  AttrList attrs;
  if (auto r = attrs.init(1); !r) return fail(r.error());
  if (auto r = attrs.set(PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                         (out ? 2 : 1) * sizeof(HANDLE));
      !r)
    return fail(r.error());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = null.get();
  si.StartupInfo.hStdOutput = out ? out : null.get();
  si.StartupInfo.hStdError = null.get();
  si.lpAttributeList = attrs.list();

  std::wstring env = environmentBlock(c.env);
  std::wstring wdir = widen(c.dir);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(launch->program.empty() ? nullptr : launch->program.c_str(),
                      launch->line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                      env.data(), wdir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi))
    return fail(startError(c.name, c.dir));
  CloseHandle(pi.hThread);
  return Child(reinterpret_cast<intptr_t>(pi.hProcess), int(pi.dwProcessId));
}

Result<Captured> Command::Output() const {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle rd, wr;
  if (!CreatePipe(rd.put(), wr.put(), &inherit, 0)) return fail(lastError());
  SetHandleInformation(rd.get(), HANDLE_FLAG_INHERIT, 0);  // our end stays ours
  auto child = sys::spawnCommand(*this, reinterpret_cast<intptr_t>(wr.get()));
  if (!child) return fail(child.error());
  wr.reset();
  Captured res;
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(rd.get(), buf, sizeof buf, &n, nullptr)) {
      DWORD err = GetLastError();
      if (err == ERROR_BROKEN_PIPE) break;
      return fail(winError(err));  // Child waits for it
    }
    res.out.append(buf, n);
  }
  auto code = child->Wait();
  if (!code) return fail(code.error());
  res.code = *code;
  return res;
}

}  // namespace term
