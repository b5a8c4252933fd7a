// One character's case mapping through the C library's wide-character tables in a UTF-8 locale,
// which carry the Unicode simple mappings.
#include <locale.h>
#include <wctype.h>

#include "base/text.h"

namespace {

locale_t utf8Locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
  }();
  return loc;
}

}  // namespace

char32_t lowerRune(char32_t cp) { return char32_t(towlower_l(wint_t(cp), utf8Locale())); }
char32_t upperRune(char32_t cp) { return char32_t(towupper_l(wint_t(cp), utf8Locale())); }
