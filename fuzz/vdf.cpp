// Fuzzes the libraryfolders.vdf reader against a plain scan written from the definition: at
// each position, the quoted word path, white space, a quoted non-empty value; take it, go on
// after it; otherwise move one byte on. Both must give the same libraries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "locate/vdf.h"

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<std::string> plainScan(std::string_view t) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < t.size()) {
    size_t j = pos + 6;
    if (t.substr(pos, 6) != "\"path\"" || j >= t.size() || !space(t[j])) {
      ++pos;
      continue;
    }
    while (j < t.size() && space(t[j])) ++j;
    const size_t close = j + 1 < t.size() && t[j] == '"' ? t.find('"', j + 1) : std::string_view::npos;
    if (close == std::string_view::npos || close == j + 1) {
      ++pos;
      continue;
    }
    std::string lib;
    for (size_t k = j + 1; k < close; ++k) {
      lib += t[k];
      if (t[k] == '\\' && k + 1 < close && t[k + 1] == '\\') ++k;
    }
    out.push_back(lib);
    pos = close + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (vdfLibraries(text) != plainScan(text)) std::abort();
  return 0;
}
