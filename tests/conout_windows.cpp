// A setup program for the Windows console tests that writes the way many console programs do:
// to the console itself (CONOUT$), not to its standard handles. Its lines: step lines, a progress
// line redrawn with carriage returns, a line in colour, a line longer than the console is wide,
// a "Setup stopped:" line. It ends with the exit code given as its argument (0 without one).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (con == INVALID_HANDLE_VALUE) return 101;
  auto say = [con](std::wstring_view s) {
    DWORD n = 0;
    WriteConsoleW(con, s.data(), DWORD(s.size()), &n, nullptr);
  };
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool haveInfo = GetConsoleScreenBufferInfo(con, &info);

  say(L"[1/3] Fetching the tools\r\n");
  for (const wchar_t* state : {L"Downloading 10%", L"\rDownloading 55%", L"\rDownloading 100%"}) {
    say(state);
    Sleep(30);
  }
  say(L"\r\n");
  SetConsoleTextAttribute(con, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY);
  say(L"warning: the disk is nearly full");
  if (haveInfo) SetConsoleTextAttribute(con, info.wAttributes);
  say(L"\r\n[2/3] Building the port in C:\\Jeux\\Créé\r\n");
  std::wstring longLine = L"long:";
  for (int i = 0; i < 32; ++i) longLine += L"0123456789";
  say(longLine + L":end\r\n");
  say(L"[3/3] Packing\r\n");
  say(L"Setup stopped: the game files are incomplete\r\n");
  CloseHandle(con);
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
