// Fuzzes the reader and writer of Steam's list of non-Steam games: a list it takes comes back
// as a list it takes again, and putting the same game on it a second time changes no byte.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "after/after.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::vector<SteamShortcut> items = {{"Lantern Keep (vesk)", "\"/bin/sh\"", "\"/g\"", "/i.png", "\"/g/k.sh\""}};
  auto once = withShortcuts(file, items);
  if (!once) return 0;
  auto twice = withShortcuts(*once, items);
  if (!twice || *twice != *once) std::abort();
  return 0;
}
