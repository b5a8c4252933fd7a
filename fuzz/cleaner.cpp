// Fuzz target of the console output cleaner: the single pass must equal the RE2 definition on any
// bytes, and a stream cut into any chunks must give what the whole text gives, up to what Flush
// drops at the end, sequences still open 256 bytes after their ESC, and lines given again after
// a backspace reached into them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clean_reference.h"
#include "term/clean.h"

namespace {

[[noreturn]] void failed(const char* what, std::string_view want, std::string_view got) {
  std::fprintf(stderr, "cleaner: %s\n want %zu bytes: ", what, want.size());
  for (unsigned char c : want) std::fprintf(stderr, "%02x", c);
  std::fprintf(stderr, "\n  got %zu bytes: ", got.size());
  for (unsigned char c : got) std::fprintf(stderr, "%02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool hasLongSequence(std::string_view data) {
  for (size_t e = data.find('\x1b'); e != std::string_view::npos && e + 256 <= data.size();
       e = data.find('\x1b', e + 1)) {
    if (term::unfinished(data.substr(e, 255)) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the chunk sizes; the rest is the stream.
  uint32_t seed = (bytes[0] | bytes[1] << 8) * 2654435761u + 1;
  std::string_view data(reinterpret_cast<const char*>(bytes + 2), size - 2);

  std::string whole = term::Clean(data);
  std::string def = cleanref::CleanByPatterns(data);
  if (whole != def) failed("Clean differs from the definition", def, whole);

  term::Cleaner c;
  std::string streamed;
  for (size_t off = 0; off < data.size();) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    size_t n = seed % 8 == 0 ? seed % 300 : seed % 9;  // mostly tiny, empty ones included
    n = std::min(n, data.size() - off);
    c.CleanInto(data.substr(off, n), streamed);
    if (c.held().size() > 255) failed("more than 255 bytes held", "", c.held());
    off += n;
  }
  std::string held(c.held());
  c.FlushInto(streamed);
  if (!c.held().empty()) failed("Flush left bytes held", "", c.held());

  if (hasLongSequence(data)) return 0;
  size_t kept = std::min(held.find('\x1b'), held.size());
  if (kept > 0 && held[kept - 1] == '\r') --kept;
  // The CR Flush drops is the one that ends the passes' text; a backspace after it keeps it.
  std::string want = cleanref::CleanPasses(data.substr(0, data.size() - (held.size() - kept)));
  if (!want.empty() && want.back() == '\r') want.pop_back();
  want = cleanref::ApplyBackspaces(want);
  // Where a backspace reached into text already given, the line came again after a CR: the
  // lines shown must agree. Without one, the bytes must.
  const bool same = data.find('\b') == std::string_view::npos
                        ? streamed == want
                        : cleanref::Shown(streamed) == cleanref::Shown(want);
  if (!same) failed("chunked cleaning differs from whole cleaning", want, streamed);
  return 0;
}
