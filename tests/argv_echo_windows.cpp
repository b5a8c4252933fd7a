// A helper program for the Windows process tests. Plainly started, it prints its command line as
// CommandLineToArgvW splits it: every argument after its own name, in UTF-8, each ended by a NUL
// byte. Started as `--hold PIDFILE LATEFILE` it writes its pid, sleeps two minutes, then writes
// LATEFILE: a grandchild that only a stop of the whole tree ends in time.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(size_t(n - 1));
  return s;
}

bool writeFile(const wchar_t* path, const std::string& text) {
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  bool ok = WriteFile(f, text.data(), DWORD(text.size()), &n, nullptr) && n == text.size();
  return CloseHandle(f) && ok;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  if (argc == 4 && std::wstring(argv[1]) == L"--hold") {
    if (!writeFile(argv[2], std::to_string(GetCurrentProcessId()))) return 2;
    Sleep(120000);
    return writeFile(argv[3], "late") ? 0 : 2;
  }
  std::string out;
  for (int i = 1; i < argc; ++i) {
    out += utf8(argv[i]);
    out += '\0';
  }
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD n = 0;
  size_t done = 0;
  while (done < out.size()) {
    if (!WriteFile(h, out.data() + done, DWORD(out.size() - done), &n, nullptr)) return 2;
    done += n;
  }
  return 0;
}
