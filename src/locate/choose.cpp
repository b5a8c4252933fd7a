// The Base64 reader of the Windows folder dialog's answer.
#include "locate/choose.h"

#include <array>
#include <cstdint>

std::string decodeBase64(std::string_view text) {
  static constexpr auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[uint8_t(abc[i])] = int8_t(i);
    return t;
  }();
  std::string out;
  uint32_t group = 0;
  int have = 0;  // characters of the current group of four
  int fill = 0;  // '=' seen in the current group
  for (char c : text) {
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      // Fill may only close a group of two or three characters.
      if (have + fill < 2) break;
      ++fill;
    } else {
      const int v = table[uint8_t(c)];
      if (v < 0 || fill > 0) break;
      group = group << 6 | uint32_t(v);
      ++have;
    }
    if (have + fill < 4) continue;
    group <<= 6 * fill;
    const char bytes[3] = {char(group >> 16), char(group >> 8), char(group)};
    out.append(bytes, size_t(3 - fill));
    if (fill > 0) break;  // the fill ends the text; anything after it is a fault
    group = 0;
    have = 0;
  }
  return out;
}
