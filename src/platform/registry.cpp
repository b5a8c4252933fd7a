// Taking a registry value path apart, the same for every backend.
#include "platform/registry.h"

std::optional<RegPath> splitRegPath(std::string_view path) {
  const size_t last = path.rfind('\\');
  if (last == std::string_view::npos) return std::nullopt;
  const std::string_view keyPart = path.substr(0, last);
  const size_t first = keyPart.find('\\');
  return RegPath{keyPart.substr(0, first),
                 first == std::string_view::npos ? std::string_view() : keyPart.substr(first + 1),
                 path.substr(last + 1)};
}
