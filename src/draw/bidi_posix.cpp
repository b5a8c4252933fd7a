// Bidirectional levels on Linux: GNU FriBidi, with the paragraph's direction fixed left to right.
#include <fribidi.h>

#include "draw/script.h"

void bidiLevels(std::span<const char32_t> text, std::vector<uint8_t>& levels) {
  const auto n = FriBidiStrIndex(text.size());
  levels.assign(text.size(), 0);
  if (n == 0) return;
  // Kept between calls: only a changed frame lays text out, and then no more than it needs.
  static thread_local std::vector<FriBidiCharType> types;
  static thread_local std::vector<FriBidiBracketType> brackets;
  static thread_local std::vector<FriBidiLevel> out;
  types.resize(text.size());
  brackets.resize(text.size());
  out.resize(text.size());
  const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
  fribidi_get_bidi_types(chars, n, types.data());
  fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
  FriBidiParType dir = FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, out.data()) == 0)
    return;  // out of memory: left to right, as before
  for (size_t i = 0; i < text.size(); ++i) levels[i] = uint8_t(out[i]);
}
