// Views of the bytes that embedded.S places in the program image.
#include "app/embedded.h"

#define EMBEDDED(sym)                                   \
  extern "C" const char sym##_start[], sym##_end[];      \
  static std::string_view sym() { return {sym##_start, size_t(sym##_end - sym##_start)}; }

EMBEDDED(vesk_manifest)
EMBEDDED(vesk_catalog)
EMBEDDED(vesk_font_regular)
EMBEDDED(vesk_font_bold)
EMBEDDED(vesk_font_mono)

namespace embedded {
std::string_view manifestJSON() { return vesk_manifest(); }
std::string_view catalogJSON() { return vesk_catalog(); }
std::string_view fontRegular() { return vesk_font_regular(); }
std::string_view fontBold() { return vesk_font_bold(); }
std::string_view fontMono() { return vesk_font_mono(); }
}  // namespace embedded
