// The mount points the folder chooser offers on Linux: the root and the removable and added
// drives (/media, /mnt, /run/media), read from the kernel's table of this process's mounts.
#include "base/fs.h"
#include "base/path.h"
#include "locate/locate.h"

namespace {

// The table writes a blank, tab, line break and backslash in a path as three octal digits.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> mountPoints() {
  std::vector<std::string> out{"/"};
  auto table = readFile("/proc/self/mounts");
  if (!table) return out;
  std::string_view rest = *table;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    const size_t a = line.find(' ');
    if (a == std::string_view::npos) continue;
    const size_t b = line.find(' ', a + 1);
    const std::string at = unescape(line.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1));
    if (at.starts_with("/media/") || at.starts_with("/mnt/") || at.starts_with("/run/media/"))
      out.push_back(at);
  }
  return out;
}
