// Lexical path cleaning in the classic Plan 9 manner, plus status predicates.
#include "base/path.h"

#include <sys/stat.h>

#include <vector>

std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    std::string_view el = p.substr(i, j - i);
    i = j;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(el);  // a relative path may climb above its start
      }
      continue;
    }
    out.push_back(el);
  }
  std::string r = rooted ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) r += '/';
    r += out[k];
  }
  return r.empty() ? "." : r;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string j;
  bool any = false;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (any) j += '/';
    j += part;
    any = true;
  }
  return any ? cleanPath(j) : std::string();
}

std::string baseName(std::string_view p) {
  std::string c = cleanPath(p);
  if (c == "/") return c;
  auto s = c.rfind('/');
  return s == std::string::npos ? c : c.substr(s + 1);
}

std::string dirName(std::string_view p) {
  std::string c = cleanPath(p);
  auto s = c.rfind('/');
  if (s == std::string::npos) return ".";
  return s == 0 ? "/" : c.substr(0, s);
}

bool isAbs(std::string_view p) { return !p.empty() && p.front() == '/'; }

bool isDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
