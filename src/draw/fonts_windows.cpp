// The system's fonts for a character on Windows: a fixed list of the faces Windows installs for
// the scripts the compiled-in faces lack, read from the Fonts folder. The caller opens each in
// turn and keeps the first that has the character.
#include <windows.h>

#include <array>

#include "base/utf16_windows.h"
#include "draw/draw.h"
#include "draw/script.h"

namespace {

struct Listed {
  const char* regular;
  const char* bold;
};

// Chinese (simplified, then traditional), Japanese, Korean, then the symbol, emoji and
// general faces that cover Greek, Cyrillic, Arabic, Hebrew, Thai and the Indic scripts.
constexpr std::array<Listed, 11> listed{{
    {"msyh.ttc", "msyhbd.ttc"},        // Microsoft YaHei
    {"msjh.ttc", "msjhbd.ttc"},        // Microsoft JhengHei
    {"YuGothM.ttc", "YuGothB.ttc"},    // Yu Gothic
    {"malgun.ttf", "malgunbd.ttf"},    // Malgun Gothic
    {"seguisym.ttf", "seguisym.ttf"},  // Segoe UI Symbol
    {"seguiemj.ttf", "seguiemj.ttf"},  // Segoe UI Emoji
    {"segoeui.ttf", "segoeuib.ttf"},   // Segoe UI
    {"Nirmala.ttf", "NirmalaB.ttf"},   // Nirmala UI
    {"tahoma.ttf", "tahomabd.ttf"},    // Tahoma
    {"simsun.ttc", "simsun.ttc"},      // SimSun
    {"arialuni.ttf", "arialuni.ttf"},  // Arial Unicode MS, where Office put it
}};

}  // namespace

std::vector<FontFile> systemFontsFor(char32_t, int kind) {
  std::vector<FontFile> out;
  wchar_t dir[MAX_PATH];
  UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return out;
  const std::string fonts = narrow(std::wstring_view(dir, n)) + "\\Fonts\\";
  for (const Listed& l : listed) {
    std::string path = fonts + (kind == bold ? l.bold : l.regular);
    if (GetFileAttributesW(widen(path).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    out.push_back({std::move(path), 0});
  }
  return out;
}
