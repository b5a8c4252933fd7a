// Lexical path cleaning in the classic Plan 9 manner, with POSIX or Windows separators and, on
// Windows, a volume name kept in front. The status predicates are the file layer's
// (fs_posix.cpp, fs_windows.cpp).
#include "base/path.h"

#include <vector>

namespace {

bool isSep(char c, PathStyle s) { return c == '/' || (s == PathStyle::windows && c == '\\'); }
char sepOf(PathStyle s) { return s == PathStyle::windows ? '\\' : '/'; }

// The length of the volume name in front: "C:" or "\\host\share" on Windows, none on POSIX.
size_t volumeLen(std::string_view p, PathStyle s) {
  if (s != PathStyle::windows || p.size() < 2) return 0;
  const char c = p[0];
  if (p[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
  // "\\host\share": two separators, a host, one separator, a share that is not ".".
  const size_t l = p.size();
  if (l >= 5 && isSep(p[0], s) && isSep(p[1], s) && !isSep(p[2], s) && p[2] != '.') {
    for (size_t n = 3; n < l - 1; ++n) {
      if (!isSep(p[n], s)) continue;
      ++n;
      if (isSep(p[n], s) || p[n] == '.') return 0;
      while (n < l && !isSep(p[n], s)) ++n;
      return n;
    }
  }
  return 0;
}

std::string withSep(std::string_view p, PathStyle s) {
  std::string r(p);
  for (char& c : r)
    if (isSep(c, s)) c = sepOf(s);
  return r;
}

}  // namespace

std::string cleanPath(std::string_view path, PathStyle s) {
  const size_t vl = volumeLen(path, s);
  const std::string vol = withSep(path.substr(0, vl), s);
  const std::string_view p = path.substr(vl);
  if (p.empty()) {
    // A share alone ("\\host\share") is whole; a drive alone means its current folder.
    if (vl > 2) return vol;
    return vol + ".";
  }
  const bool rooted = isSep(p.front(), s);
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && isSep(p[i], s)) ++i;
    size_t j = i;
    while (j < p.size() && !isSep(p[j], s)) ++j;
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
  std::string r = rooted ? std::string(1, sepOf(s)) : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) r += sepOf(s);
    r += out[k];
  }
  return vol + (r.empty() ? "." : r);
}

std::string joinPathAs(PathStyle s, std::initializer_list<std::string_view> parts) {
  std::string j;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!j.empty()) {
      if (s == PathStyle::windows && isSep(j.back(), s)) {
        // Never make a share ("\\host") out of elements that were not one.
        while (!part.empty() && isSep(part.front(), s)) part.remove_prefix(1);
      } else if (!(s == PathStyle::windows && j.back() == ':')) {
        // "C:" and "f" give "C:f", on the drive's current folder, as Windows reads it.
        j += sepOf(s);
      }
    }
    j += part;
  }
  return j.empty() ? std::string() : cleanPath(j, s);
}

std::string baseName(std::string_view p, PathStyle s) {
  const std::string c = cleanPath(p, s);
  const std::string_view rest = std::string_view(c).substr(volumeLen(c, s));
  if (rest.empty() || (rest.size() == 1 && isSep(rest[0], s))) return std::string(1, sepOf(s));
  const auto at = rest.find_last_of(s == PathStyle::windows ? "\\/" : "/");
  return std::string(at == std::string_view::npos ? rest : rest.substr(at + 1));
}

std::string dirName(std::string_view p, PathStyle s) {
  const std::string c = cleanPath(p, s);
  const size_t vl = volumeLen(c, s);
  const std::string_view vol = std::string_view(c).substr(0, vl), rest = std::string_view(c).substr(vl);
  const auto at = rest.find_last_of(s == PathStyle::windows ? "\\/" : "/");
  if (at == std::string_view::npos) return vl > 2 ? std::string(vol) : std::string(vol) + ".";
  if (at == 0) return std::string(vol) + sepOf(s);
  return std::string(vol) + std::string(rest.substr(0, at));
}

bool isAbs(std::string_view p, PathStyle s) {
  if (s == PathStyle::posix) return !p.empty() && p.front() == '/';
  const size_t vl = volumeLen(p, s);
  if (vl == 0) return false;
  if (vl > 2) return true;  // a share is absolute by itself
  return p.size() > vl && isSep(p[vl], s);
}

std::string cleanPath(std::string_view p) { return cleanPath(p, hostPaths); }
std::string joinPath(std::initializer_list<std::string_view> parts) { return joinPathAs(hostPaths, parts); }
std::string baseName(std::string_view p) { return baseName(p, hostPaths); }
std::string dirName(std::string_view p) { return dirName(p, hostPaths); }
bool isAbs(std::string_view p) { return isAbs(p, hostPaths); }

bool isWithin(std::string_view path, std::string_view outer) {
  const std::string p = cleanPath(path), o = cleanPath(outer);
  if (p == o) return true;
  if (o == ".") return p != ".." && !p.starts_with(std::string("..") + sepOf(hostPaths)) && !isAbs(p);
  const bool endsWithSep = isSep(o.back(), hostPaths);  // a root: "/" or "C:\"
  return p.size() > o.size() && p.starts_with(o) && (endsWithSep || isSep(p[o.size()], hostPaths));
}
