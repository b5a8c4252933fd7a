// The forgiving JSON readers on arbitrary bytes: manifests and catalogs read or fail with a
// message, never crash; a state file that reads cleanly writes back to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "draw/draw.h"
#include "base/manifest.h"
#include "base/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto m = loadManifest(text)) {
    (void)m->name();
    (void)m->picked({"a", "b"});
    (void)readAccent(m->Accent);
  } else if (m.error().text().empty()) {
    std::abort();  // a failure always says why
  }
  (void)loadCatalog(text);

  state loose;
  (void)decodeState(text, loose, /*skipBad=*/true);
  state strict;
  if (decodeState(text, strict, /*skipBad=*/false)) {
    // Paths that are not UTF-8 travel in their bytes keys, so every state read is written back
    // exactly, and saving it is refused only for its size.
    std::string out;
    if (!checkedState(strict, out) && out.size() <= stateCap) std::abort();
    state again;
    if (!decodeState(out, again, false) || !(again == strict)) std::abort();
  }
  return 0;
}
