// The drives the folder chooser offers on Windows: every drive letter the system has.
#include <windows.h>

#include "locate/locate.h"

std::vector<std::string> mountPoints() {
  std::vector<std::string> out;
  const DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (drives & (1u << i)) out.push_back(std::string(1, char('A' + i)) + ":\\");
  return out;
}
