// Colours read from text: the manifest's accent.
#include <charconv>

#include "draw/draw.h"

std::optional<rgba> readAccent(std::string_view accent) {
  if (!accent.empty() && accent.front() == '#') accent.remove_prefix(1);
  if (accent.empty() || accent.front() == '+' || accent.front() == '-') return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(accent.data(), accent.data() + accent.size(), n, 16);
  if (ec != std::errc() || end != accent.data() + accent.size()) return std::nullopt;
  return rgba{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 255};
}
