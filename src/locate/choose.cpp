// The readers of the folder dialogs' answers: Base64 from the Windows dialog, a file: address
// from the desktop portal.
#include "locate/choose.h"

#include <array>
#include <cstdint>

#include "base/path.h"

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

std::optional<std::string> fileUriPath(std::string_view uri) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  };
  // Scheme and host are case-insensitive.
  if (uri.size() < 7 || lower(uri.substr(0, 7)) != "file://") return std::nullopt;
  std::string_view rest = uri.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (const std::string host = lower(rest.substr(0, slash)); !host.empty() && host != "localhost")
    return std::nullopt;
  rest.remove_prefix(slash);
  // A path's own '?' and '#' are escaped; bare ones start parts that name no file.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex(rest[i + 1]), lo = hex(rest[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    path += char(hi << 4 | lo);
    i += 2;
  }
  if (!isAbs(path)) return std::nullopt;
  return cleanPath(path);
}
