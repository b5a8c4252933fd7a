// One character's case mapping on Windows: the invariant locale's mapping (no language rules)
// of the character's UTF-16 form, a surrogate pair for those past the first plane.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "base/text.h"

namespace {

char32_t mapRune(char32_t cp, DWORD how) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return cp;
  wchar_t in[2], out[4];
  int n = 1;
  if (cp < 0x10000) {
    in[0] = wchar_t(cp);
  } else {
    in[0] = wchar_t(0xD800 + ((cp - 0x10000) >> 10));
    in[1] = wchar_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    n = 2;
  }
  const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, how, in, n, out, 4, nullptr, nullptr, 0);
  // A simple mapping is one character for one: anything else leaves the character as it is.
  if (m == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) return out[0];
  if (m == 2 && out[0] >= 0xD800 && out[0] < 0xDC00 && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
    return 0x10000 + ((char32_t(out[0]) - 0xD800) << 10) + (char32_t(out[1]) - 0xDC00);
  return cp;
}

}  // namespace

char32_t lowerRune(char32_t cp) { return mapRune(cp, LCMAP_LOWERCASE); }
char32_t upperRune(char32_t cp) { return mapRune(cp, LCMAP_UPPERCASE); }
