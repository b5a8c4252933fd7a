// The system's fonts for a character on Linux: fontconfig's best match, else its sorted list,
// for the generic family of the text's kind with the character's charset, as the desktop
// itself would choose.
#include <fontconfig/fontconfig.h>

#include "draw/draw.h"
#include "draw/script.h"

std::vector<FontFile> systemFontsFor(char32_t c, int kind) {
  // Loaded on the first character the compiled-in faces lack, not at start-up: a Latin screen
  // never pays for reading the configuration.
  static FcConfig* const config = FcInitLoadConfigAndFonts();
  std::vector<FontFile> out;
  if (!config) return out;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(kind == mono ? "monospace" : "sans-serif"));
  if (kind == bold) FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_BOLD);
  FcCharSet* want = FcCharSetCreate();
  FcCharSetAddChar(want, FcChar32(c));
  FcPatternAddCharSet(pat, FC_CHARSET, want);
  FcCharSetDestroy(want);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  // The best match alone costs a tenth of a full sort on the first call; the sorted list is
  // wanted only when the best font lacks c (the charset is one of the things fonts are scored on).
  FcResult res = FcResultNoMatch;
  auto take = [&](FcPattern* font) {
    FcCharSet* has = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, FcChar32(c)))
      return;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    out.push_back({reinterpret_cast<const char*>(file), unsigned(index & 0xFFFF)});
  };
  if (FcPattern* best = FcFontMatch(config, pat, &res)) {
    take(best);
    FcPatternDestroy(best);
  }
  if (!out.empty()) {
    FcPatternDestroy(pat);
    return out;
  }
  FcFontSet* set = FcFontSort(config, pat, FcFalse, nullptr, &res);
  FcPatternDestroy(pat);
  if (!set) return out;
  for (int i = 0; i < set->nfont && out.size() < 3; ++i) take(set->fonts[i]);
  FcFontSetDestroy(set);
  return out;
}
