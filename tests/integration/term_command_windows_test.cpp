// The Windows process layer against real programs: `Command`'s output, exit codes and errors,
// `Kill` of a whole tree through the job object, awkward arguments read back by
// CommandLineToArgvW in the helper program (VESK_ARGV_ECHO), directly and through batch files
// that cmd.exe reads first, and PATH+PATHEXT lookup.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "term/term.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// UTF-8 text in a code page, as a program that writes that code page writes it.
std::string inCodePage(const std::string& s, UINT cp) {
  const std::wstring w = wide(s);
  int n = WideCharToMultiByte(cp, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(cp, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The argument-echo helper. CTest running under Wine hands over the Linux path, which Wine
// shows as drive Z:.
std::string echoProgram() {
  const char* v = std::getenv("VESK_ARGV_ECHO");
  if (!v || !*v) throw std::runtime_error("VESK_ARGV_ECHO is not set: run the tests through ctest");
  std::string p = v;
  return p[0] == '/' ? "Z:" + p : p;
}

// The setup that writes to CONOUT$ (tests/conout_windows.cpp).
std::string conoutProgram() {
  const char* v = std::getenv("VESK_CONOUT");
  if (!v || !*v) throw std::runtime_error("VESK_CONOUT is not set: run the tests through ctest");
  std::string p = v;
  return p[0] == '/' ? "Z:" + p : p;
}

// A fresh folder in the temporary folder, removed with everything in it afterwards.
class tempFolder {
 public:
  tempFolder() {
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary folder");
    for (unsigned i = 0;; ++i) {
      path_ = fs::path(tmp) / (L"vesk-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(GetTickCount64() + i));
      if (CreateDirectoryW(path_.c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a temporary folder");
    }
  }
  ~tempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  tempFolder(const tempFolder&) = delete;
  tempFolder& operator=(const tempFolder&) = delete;

  // The folder or a path inside it, as a UTF-8 string.
  std::string str(const std::string& rel = "") const {
    return utf8((rel.empty() ? path_ : path_ / wide(rel)).wstring());
  }
  std::string write(const std::string& rel, const std::string& text) const {
    fs::path p = path_ / wide(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return str(rel);
  }
  std::string copy(const std::string& from, const std::string& rel) const {
    fs::path p = path_ / wide(rel);
    fs::create_directories(p.parent_path());
    fs::copy_file(wide(from), p);
    return str(rel);
  }

 private:
  fs::path path_;
};

// Sets (or with nullopt removes) a variable of the process environment for the scope.
class scopedVar {
 public:
  scopedVar(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n > 0) {
      std::wstring old(n, L'\0');
      old.resize(GetEnvironmentVariableW(name, old.data(), n));
      old_ = old;
    }
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~scopedVar() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  scopedVar(const scopedVar&) = delete;
  scopedVar& operator=(const scopedVar&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// The arguments the echo helper printed, each ended by a NUL.
std::vector<std::string> splitArgs(const std::string& out) {
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1)
    args.push_back(out.substr(start, nul - start));
  if (start != out.size()) args.push_back("<unterminated> " + out.substr(start));
  return args;
}

std::vector<std::string> echoed(const std::string& program, const std::vector<std::string>& args) {
  auto r = term::Command(program, args).Output();
  EXPECT_TRUE(r) << r.error().text();
  if (!r) return {};
  EXPECT_EQ(r->code, 0u);
  return splitArgs(r->out);
}

// ---- output and exit codes --------------------------------------------------------------------

TEST(CommandWindows, OutputAndExitCodes) {
  struct Case { std::vector<std::string> args; std::string out; uint32_t code; } cases[] = {
      {{"/c", "echo", "hello", "world"}, "hello world\r\n", 0},
      {{"/c", "echo one& echo two"}, "one\r\ntwo\r\n", 0},
      {{"/c", "exit 3"}, "", 3},
      {{"/c", "exit", "0"}, "", 0},
      {{"/c", "exit -1"}, "", 4294967295u},
      {{"/c", "echo partial& exit 7"}, "partial\r\n", 7},
  };
  for (const auto& c : cases) {
    auto r = term::Command("cmd", c.args).Output();
    ASSERT_TRUE(r) << c.args.back() << ": " << r.error().text();
    EXPECT_EQ(r->out, c.out) << c.args.back();
    EXPECT_EQ(r->code, c.code) << c.args.back();
    auto code = term::Command("cmd", c.args).Run();
    ASSERT_TRUE(code) << code.error().text();
    EXPECT_EQ(*code, c.code) << c.args.back();
  }
}

TEST(CommandWindows, FolderAndEnvironment) {
  tempFolder dir;
  scopedVar launcher(L"VESK_LAUNCHER", L"1");
  term::Command c("cmd", {"/c", "echo", "%PICK_TITLE%^|%vesk_launcher%^|%CD%"});
  c.dir = dir.str();
  // Keys are matched without regard to case, as Windows matches them.
  c.env = {"PICK_TITLE=Where to build it", "vesk_launcher=2"};
  auto r = c.Output();
  ASSERT_TRUE(r) << r.error().text();
  // cmd.exe writes to a pipe in the OEM code page, where a letter it lacks becomes "?".
  EXPECT_EQ(r->out, "Where to build it|2|" + inCodePage(dir.str(), GetOEMCP()) + "\r\n");
  EXPECT_EQ(r->code, 0u);
}

TEST(CommandWindows, Errors) {
  tempFolder dir;
  dir.write("not-a-program.exe", "plain text\r\n");
  dir.write("sub/readme.txt", "");
  struct Case { std::string name, dir, error; } cases[] = {
      {"vesk-no-such-program", "", "exec: \"vesk-no-such-program\": executable file not found in %PATH%"},
      {"sub\\vesk-no-such-program", dir.str(), "exec: \"sub\\vesk-no-such-program\": file does not exist"},
      {"C:\\vesk-no-such-folder\\x.exe", "", "exec: \"C:\\vesk-no-such-folder\\x.exe\": file does not exist"},
      {".\\sub", dir.str(), "exec: \".\\sub\": file does not exist"},  // a folder is no program
  };
  for (const auto& c : cases) {
    term::Command cmd(c.name, {});
    cmd.dir = c.dir;
    auto r = cmd.Output();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_FALSE(cmd.Run());
    EXPECT_FALSE(cmd.Spawn());
  }
  // The system's own refusals still say which program it was.
  term::Command bad(".\\not-a-program.exe", {});
  bad.dir = dir.str();
  auto r = bad.Run();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("exec: \".\\not-a-program.exe\": "));
  term::Command nowhere("cmd", {"/c", "exit 0"});
  nowhere.dir = dir.str("vesk-no-such-folder");
  r = nowhere.Run();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("chdir " + nowhere.dir + ": "));
}

// ---- Kill through the job ---------------------------------------------------------------------

std::string readAll(term::Proc& p) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = p.Read(buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

// Wine shows itself by an export of its ntdll.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST(StartWindows, ExitCodes) {
  struct Case { std::string script; uint32_t code; } cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit -1", 4294967295u},
  };
  for (const auto& c : cases) {
    auto p = term::Start("", "cmd", {"/c", c.script});
    ASSERT_TRUE(p) << p.error().text();
    readAll(**p);
    EXPECT_EQ((*p)->Wait(), c.code) << c.script;
    EXPECT_EQ((*p)->Wait(), c.code) << c.script;
  }
}

// What a program writes to its console itself comes back through the pseudo console everywhere.
// Under Wine 8 a program that writes to its standard handles reaches nothing: with the standard
// handles given as null (the documented form, kept), Wine hands the child null handles.
TEST(StartWindows, ConsoleOutput) {
  auto p = term::Start("", conoutProgram(), {"4"});
  ASSERT_TRUE(p) << p.error().text();
  const std::string out = readAll(**p);
  EXPECT_THAT(out, HasSubstr("[1/3] Fetching the tools"));
  EXPECT_THAT(out, HasSubstr("Setup stopped: the game files are incomplete"));
  EXPECT_EQ((*p)->Wait(), 4u);
  if (underWine()) return;
  auto q = term::Start("", "cmd", {"/c", "echo from the console"});
  ASSERT_TRUE(q) << q.error().text();
  EXPECT_THAT(readAll(**q), HasSubstr("from the console"));
  EXPECT_EQ((*q)->Wait(), 0u);
}

TEST(StartWindows, KillStopsTheWholeTree) {
  tempFolder dir;
  const std::string pidFile = dir.str("pid"), lateFile = dir.str("late");
  // cmd is the child; the helper, holding for two minutes, its child.
  auto p = term::Start("", "cmd", {"/c", echoProgram(), "--hold", pidFile, lateFile});
  ASSERT_TRUE(p) << p.error().text();
  std::thread reader([&] { readAll(**p); });  // the console must be drained or it blocks

  DWORD pid = 0;
  for (int i = 0; i < 3000 && !pid; ++i) {
    std::ifstream f(fs::path(wide(pidFile)));
    if (!(f >> pid)) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(pid, 0u) << "the grandchild never wrote its pid";
  // Held open so that the pid cannot be given to another process meanwhile.
  HANDLE grandchild = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(grandchild, nullptr);

  (*p)->Kill();
  reader.join();
  EXPECT_EQ((*p)->Wait(), 1u);
  // Ended by the job well before its two minutes were up: the code the job stopped it with,
  // and the file it would write afterwards is not there.
  EXPECT_EQ(WaitForSingleObject(grandchild, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(grandchild, &code));
  EXPECT_EQ(code, 1u);
  CloseHandle(grandchild);
  EXPECT_FALSE(fs::exists(wide(lateFile)));
  (*p)->Kill();  // once ended, nothing
  EXPECT_EQ((*p)->Wait(), 1u);
}

// ---- arguments --------------------------------------------------------------------------------

const std::vector<std::string> awkward = {
    "",
    "plain",
    "a b",
    " ",
    "a\tb",
    "\t",
    "\"",
    "\"\"",
    "a\"b",
    "\"quoted\"",
    "a\"b c",
    "a\\",
    "a\\\\",
    "a b\\",
    "a b\\\\",
    "\\",
    "\\\\server\\share\\",
    "C:\\Program Files\\",
    "a\\\"b",
    "a\\\\\"b",
    "a\\\\\\\"b c",
    "\\\"",
    "a\\b\\\\c",
    "\u00e9",
    "\u65e5\u672c \u00e9\\",
    "%PATH%",
    "^&|<>",
    "\"^&|<>\" ()",
    "--flag=\"x y\"",
};

TEST(CommandWindows, ArgumentsComeBackAsGiven) {
  const std::string echo = echoProgram();
  // Each alone, with a neighbour that must stay its own argument.
  for (const auto& a : awkward)
    EXPECT_EQ(echoed(echo, {a, "next"}), (std::vector<std::string>{a, "next"})) << "[" << a << "]";
  // All at once.
  EXPECT_EQ(echoed(echo, awkward), awkward);
  EXPECT_EQ(echoed(echo, {}), std::vector<std::string>{});
}

TEST(CommandWindows, ProgramPathWithSpaces) {
  tempFolder dir;
  const std::string copy = dir.copy(echoProgram(), "with space \u00e9/echo.exe");
  EXPECT_EQ(echoed(copy, {"a b", ""}), (std::vector<std::string>{"a b", ""}));
  term::Command relative("with space \u00e9\\echo", {"x"});
  relative.dir = dir.str();
  auto r = relative.Output();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(splitArgs(r->out), std::vector<std::string>{"x"});
}

// ---- batch files ------------------------------------------------------------------------------

// A batch file that hands its arguments on, as they reached it, to the echo helper: the way a
// wrapper script starts the real program. Whatever cmd.exe made of the command line shows.
std::string forwarder(const tempFolder& dir, const std::string& rel) {
  return dir.write(rel, "@echo off\r\n\"" + echoProgram() + "\" %*\r\n");
}

// Text the helper did not print: cmd.exe ran something else on the way (an echo's line end).
void expectNothingElse(const std::string& out, const std::string& what) {
  EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos) << what << ": " << out;
  if (!out.empty()) {
    EXPECT_EQ(out.back(), '\0') << what;
  }
}

// What a game folder or a library file can put in an argument, cmd.exe's own special characters
// among them (percent signs and inner quotes have their own tests below).
const std::vector<std::string> batchAwkward = {
    "plain",
    "",
    "a b",
    "a & echo INJECTED",
    "a&echo.INJECTED",
    "x|sort",
    "x | y",
    "<in> out",
    "2>nul",
    "^caret",
    "^",
    "(paren)",
    "!bang!",
    "\"quoted\"",
    "back\\",
    "a b\\\\",
    "C:\\Games\\Dungeons & Dragons",
    "\u00e9",
    "\u65e5\u672c \u00e9 & echo INJECTED",
    "a\tb",
    "--flag=x,y;z",
    // Inner quotes beside blanks and cmd.exe's specials: one argument each, as written.
    "--define=\"A B\"",
    "say \"hi\" now",
    "\"a b\" & echo INJECTED",
    "^\"x y\"^ | sort",
    "\"!bang! x\"",
    "a\"\"b c",
    "\" \"",
    "\\\"a b\\\"",
    // Quotes that leave a special outside cmd.exe's quoting if every inner quote is only \".
    "\"a b\" \"c & d\"",
    "x \"y\" (z) \"w v\"",
    "\"&\" \"|\" \"<\" \">\"",
    "a\"&\"b c",
    "\"a\" ^ \"b c\"",
    "\"a\"&\\",
    "\"a\" & b\\\\",
    "\"\\\"&\\\" x\"",
};

TEST(CommandWindows, BatchFileArgumentsComeBackAsGiven) {
  tempFolder dir;
  const std::string tool = forwarder(dir, "tool.cmd");
  // The same script under an upper-case .BAT, and in folders with cmd.exe's specials in their names.
  const std::string upper = forwarder(dir, "TOOL.BAT");
  const std::string amp = forwarder(dir, "Dungeons & Dragons (\u00e9)/run.cmd");
  const std::string pct = forwarder(dir, "100% %PATH%/run.cmd");
  for (const auto& a : batchAwkward) {
    auto r = term::Command(tool, {a, "next"}).Output();
    ASSERT_TRUE(r) << "[" << a << "]: " << r.error().text();
    EXPECT_EQ(splitArgs(r->out), (std::vector<std::string>{a, "next"})) << "[" << a << "]";
    expectNothingElse(r->out, a);
    EXPECT_EQ(r->code, 0u) << "[" << a << "]";
  }
  for (const auto& program : {tool, upper, amp, pct}) {
    auto r = term::Command(program, batchAwkward).Output();
    ASSERT_TRUE(r) << program << ": " << r.error().text();
    EXPECT_EQ(splitArgs(r->out), batchAwkward) << program;
    expectNothingElse(r->out, program);
    EXPECT_EQ(r->code, 0u) << program;
  }
  // Found through PATH and PATHEXT rather than named.
  scopedVar path(L"PATH", wide(dir.str()));
  scopedVar pathext(L"PATHEXT", L".COM;.EXE;.CMD");
  auto r = term::Command("tool", batchAwkward).Output();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(splitArgs(r->out), batchAwkward);
  expectNothingElse(r->out, "tool");
}

// Arguments made of quotes, blanks, backslashes and cmd.exe's specials in every order, an even
// number of quotes in each: each comes back whole and nothing else runs. The seed is fixed, so a
// failure names the same arguments every time.
TEST(CommandWindows, BatchFileEvenQuotesInAnyOrderComeBack) {
  tempFolder dir;
  const std::string tool = forwarder(dir, "tool.cmd");
  const std::string alphabet = "\"\"\"  \\\\&|<>^()!ab";
  std::mt19937 pick(20270103);
  for (int round = 0; round < 8; ++round) {
    std::vector<std::string> args;
    while (args.size() < 24) {
      std::string a;
      for (size_t n = 1 + pick() % 10; n > 0; --n) a += alphabet[pick() % alphabet.size()];
      if (std::ranges::count(a, '"') % 2 == 0) args.push_back(a);
    }
    auto r = term::Command(tool, args).Output();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(splitArgs(r->out), args) << "round " << round;
    expectNothingElse(r->out, "round " + std::to_string(round));
    EXPECT_EQ(r->code, 0u) << "round " << round;
  }
}

// cmd.exe expands %NAME% anywhere in its command line, inside quotes too. (A percent sign in the
// batch file's own path is in BatchFileArgumentsComeBackAsGiven, which runs under Wine as well.)
TEST(CommandWindows, BatchFilePercentSignsStayLiteral) {
  // Two ways Wine's cmd.exe differs from Windows' here, each seen with a bare command line:
  // it expands the text that %* puts in a batch line a second time (a script given
  // "%NO_SUCH_VAR%" sees it empty), and it never takes a "&" that came out of a variable for a
  // command separator. Its reading of the command line itself is as on Windows.
  if (underWine()) GTEST_SKIP() << "Wine's cmd.exe expands a batch file's %* again";
  tempFolder dir;
  const std::string tool = forwarder(dir, "tool.cmd");
  const std::vector<std::string> cases = {
      "%PATH%", "%OS%%OS%", "100%", "%", "%%", "%~dp0", "%1", "C:\\Games\\100% Orcs\\",
      "%NO_SUCH_VAR%", "%cd:~,%", "say \"100% sure\" now", "\"%PATH%\" & echo INJECTED",
  };
  for (const auto& a : cases)
    EXPECT_EQ(echoed(tool, {a, "next"}), (std::vector<std::string>{a, "next"})) << "[" << a << "]";
  EXPECT_EQ(echoed(tool, cases), cases);

  // A variable whose text would run a command once expanded: nothing may be made.
  dir.write("quiet.cmd", "@exit /b 0\r\n");
  for (const std::string a : {"%VESK_PROBE%", "x %VESK_PROBE%", "%VESK_PROBE:~0%", "%%VESK_PROBE%%"}) {
    term::Command c(".\\quiet.cmd", {a});
    c.dir = dir.str();
    c.env = {"VESK_PROBE=x&echo.>made"};
    auto code = c.Run();
    ASSERT_TRUE(code) << a << ": " << code.error().text();
    EXPECT_EQ(*code, 0u) << a;
    EXPECT_FALSE(fs::exists(wide(dir.str("made")))) << a;
    std::error_code ec;
    fs::remove(wide(dir.str("made")), ec);
  }
}

// Quotes in an argument that try to end cmd.exe's quoting early. An argument with an odd number
// of them reaches the script with its quotes doubled, which keeps cmd.exe inside its quoting;
// CommandLineToArgvW reads a doubled quote as a quote that also ends its quoting, so the helper
// may see such an argument split or joined with the next ("a\"b" arrives as `a"b next`). What
// counts is that nothing else runs.
TEST(CommandWindows, BatchFileQuotesRunNothing) {
  tempFolder dir;
  forwarder(dir, "tool.cmd");
  const std::vector<std::string> cases = {
      "x&echo.>made",
      "x & type nul > made",
      "\"&type nul>made&\"",
      "\" & type nul > made & \"",
      "\"\"&type nul>made",
      "\\\"&type nul>made",
      "a\" b \"&type nul>made&echo INJECTED",
      "\"&echo INJECTED&rem ",
      "a\"b",
      "\"a b\" \"c & type nul>made\"",
  };
  for (const auto& a : cases) {
    term::Command c(".\\tool.cmd", {a, "next"});
    c.dir = dir.str();
    auto r = c.Output();
    ASSERT_TRUE(r) << "[" << a << "]: " << r.error().text();
    expectNothingElse(r->out, a);
    EXPECT_EQ(r->code, 0u) << "[" << a << "]";
    EXPECT_FALSE(fs::exists(wide(dir.str("made")))) << "[" << a << "]";
    std::error_code ec;
    fs::remove(wide(dir.str("made")), ec);
  }
  // The same through the pseudo console (where Wine passes no output on: a script without any).
  dir.write("quiet.cmd", "@exit /b 0\r\n");
  auto p = term::Start(dir.str(), ".\\quiet.cmd", {"x&echo.>made"});
  ASSERT_TRUE(p) << p.error().text();
  readAll(**p);
  EXPECT_EQ((*p)->Wait(), 0u);
  EXPECT_FALSE(fs::exists(wide(dir.str("made"))));
}

// A line break ends cmd.exe's command line and a NUL the system's: no quoting carries either.
TEST(CommandWindows, BatchFileRefusesWhatCannotBePassed) {
  tempFolder dir;
  const std::string ran = dir.str("ran");
  // The mark's place is the script's own folder (%~dp0): cmd.exe reads a script's bytes in the
  // console's code page, where the user's profile folder may not be.
  const std::string tool = dir.write("mark.cmd", "@type nul > \"%~dp0ran\"\r\n");
  struct Case { std::string arg, error; } cases[] = {
      {"a\nb", "an argument of a batch file cannot hold a line break"},
      {"a\r\nb", "an argument of a batch file cannot hold a line break"},
      {"\r", "an argument of a batch file cannot hold a line break"},
      {std::string("a\0b", 3), "an argument of a batch file cannot hold a NUL"},
  };
  for (const auto& c : cases) {
    const std::string want = "exec: \"" + tool + "\": " + c.error;
    term::Command cmd(tool, {"fine", c.arg});
    auto out = cmd.Output();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), want);
    auto run = cmd.Run();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().text(), want);
    EXPECT_FALSE(cmd.Spawn());
    auto p = term::Start("", tool, {c.arg});
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text(), want);
    EXPECT_FALSE(fs::exists(wide(ran)));
  }
  // The same script with a harmless argument does run: the refusal is the argument's.
  auto code = term::Command(tool, {"fine"}).Run();
  ASSERT_TRUE(code) << code.error().text();
  EXPECT_TRUE(fs::exists(wide(ran)));
}

// ---- PATH and PATHEXT -------------------------------------------------------------------------

TEST(CommandWindows, LookupThroughPathAndPathext) {
  tempFolder dir;
  const std::string echo = echoProgram();
  // first\tool.cmd; second\tool.exe and second\tool.cmd; spaced\tool.exe; shadow\tool.exe is a
  // folder and shadow\tool a file without extension.
  dir.write("first/tool.cmd", "@echo first cmd\r\n");
  dir.copy(echo, "second/tool.exe");
  dir.write("second/tool.cmd", "@echo second cmd\r\n");
  dir.copy(echo, "spaced dir/tool.exe");
  dir.write("shadow/tool", "not a program\r\n");
  fs::create_directories(wide(dir.str("shadow/tool.exe")));
  const std::string first = dir.str("first"), second = dir.str("second"),
                    spaced = dir.str("spaced dir"), shadow = dir.str("shadow");
  const std::string viaExe = std::string("x") + '\0';

  struct Case {
    std::string path;
    std::optional<std::string> pathext;
    std::string name, out;
  } cases[] = {
      // Within a folder PATHEXT decides, in its order, whatever the letter case.
      {second, ".EXE;.CMD", "tool", viaExe},
      {second, ".CMD;.EXE", "tool", "second cmd\r\n"},
      {second, ".cmd;.exe", "tool", "second cmd\r\n"},
      {second, "CMD;EXE", "tool", "second cmd\r\n"},
      // Across folders PATH decides: the first folder with any match wins.
      {first + ";" + second, ".EXE;.CMD", "tool", "first cmd\r\n"},
      {second + ";" + first, ".CMD;.EXE", "tool", "second cmd\r\n"},
      // A name with its extension is taken as it is, where it is.
      {first + ";" + second, ".CMD;.EXE", "tool.exe", viaExe},
      // Empty entries, a folder named like the program and a file without extension are passed.
      {";" + shadow + ";;" + spaced, ".EXE", "tool", viaExe},
      // Without PATHEXT the system's default order: .com, .exe, .bat, .cmd.
      {second, std::nullopt, "tool", viaExe},
  };
  for (const auto& c : cases) {
    scopedVar path(L"PATH", wide(c.path));
    scopedVar pathext(L"PATHEXT", c.pathext ? std::optional(wide(*c.pathext)) : std::nullopt);
    auto r = term::Command(c.name, {"x"}).Output();
    ASSERT_TRUE(r) << c.path << " " << c.pathext.value_or("(unset)") << ": " << r.error().text();
    EXPECT_EQ(r->out, c.out) << c.path << " " << c.pathext.value_or("(unset)");
  }

  scopedVar path(L"PATH", wide(first + ";" + shadow));
  scopedVar pathext(L"PATHEXT", L".EXE");
  auto missing = term::Command("tool", {}).Output();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "exec: \"tool\": executable file not found in %PATH%");
  auto started = term::Start("", "tool", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), "exec: \"tool\": executable file not found in %PATH%");
}

}  // namespace
