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
    state again;
    if (!decodeState(encodeState(strict), again, false)) std::abort();
    // Text that is not UTF-8 is written with replacement characters; otherwise the trip is exact.
    auto valid = [](const state& s) {
      for (auto* f : {&s.Root, &s.Game, &s.Built})
        if (encodeState(state{*f, "", "", {}}).find("\xEF\xBF\xBD") != std::string::npos) return false;
      return true;
    };
    if (valid(strict) && strict.Picked == again.Picked && !(again == strict)) std::abort();
  }
  return 0;
}
