// Fuzzes the path-pattern level matcher: any bytes are safe, and wherever the C library's
// fnmatch follows the same rules (printable ASCII, a well-formed level, no "!" or "[" inside a
// class), both give the same answer. Input: the level, a NUL byte, the name.
#include <fnmatch.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "locate/pattern.h"

namespace {

bool comparable(std::string_view level, std::string_view name) {
  for (std::string_view s : {level, name})
    for (char c : s)
      if (c < 0x20 || c > 0x7e) return false;
  if (!LevelPattern::compile(level)) return false;
  bool inClass = false;
  for (size_t i = 0; i < level.size(); ++i) {
    if (!inClass && level[i] == '[') {
      inClass = true;
      if (i + 1 < level.size() && level[i + 1] == '!') return false;
      if (i + 2 < level.size() && level[i + 1] == '^' && level[i + 2] == '!') return false;
      continue;
    }
    if (inClass && level[i] == '[') return false;  // fnmatch reads "[:alpha:]" and the like
    if (inClass && level[i] == ']') inClass = false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string_view level = in.substr(0, cut);
  const std::string_view name = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  const bool got = matchLevel(level, name);
  if (name.find('\0') != std::string_view::npos || !comparable(level, name)) return 0;
  const bool want = fnmatch(std::string(level).c_str(), std::string(name).c_str(), FNM_NOESCAPE) == 0;
  if (got != want) std::abort();
  return 0;
}
