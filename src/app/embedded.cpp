// Views of the bytes that embedded.S places in the program image, and the icon decoded.
#include "app/embedded.h"

#include <utility>

#include "draw/draw.h"

// Each use of the macro declares two symbols from the assembled image and a function viewing the
// bytes between them, with nothing copied. The namespace's accessors pass those views on; only the
// icon is decoded here.
#define EMBEDDED(sym)                                   \
  extern "C" const char sym##_start[], sym##_end[];      \
  static std::string_view sym() { return {sym##_start, size_t(sym##_end - sym##_start)}; }

// A view's length is end minus start, so the data needs no terminating NUL.
EMBEDDED(vesk_manifest)
EMBEDDED(vesk_catalog)
EMBEDDED(vesk_font_regular)
EMBEDDED(vesk_font_bold)
EMBEDDED(vesk_font_mono)
EMBEDDED(vesk_icon)

namespace embedded {
std::string_view manifestJSON() { return vesk_manifest(); }
std::string_view catalogJSON() { return vesk_catalog(); }
std::string_view fontRegular() { return vesk_font_regular(); }
std::string_view fontBold() { return vesk_font_bold(); }
std::string_view fontMono() { return vesk_font_mono(); }
std::string_view iconPng() { return vesk_icon(); }

shell::Icon windowIcon() {
  auto p = readPng(iconPng());
  if (!p) return {};
  return shell::Icon{p->w, p->h, std::move(p->argb)};
}
}  // namespace embedded
