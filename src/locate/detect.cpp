// Game detection: the requirement text, the game-folder test, the pattern walk over the disk,
// and the search of registry-named folders and Steam libraries. Only reads; failures are absence.
#include <algorithm>
#include <set>

#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"
#include "locate/locate.h"
#include "locate/pattern.h"
#include "locate/vdf.h"
#include "platform/registry.h"

namespace {

// Cuts at each sep and keeps empty pieces, so "a||b" gives "a", "" and "b", and an empty s gives
// one empty piece. The result is thus never empty, which walk relies on when it reads levels[at].
// The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t i = s.find(sep);
    out.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return out;
    s.remove_prefix(i + 1);
  }
}

void walk(const std::string& dir, const std::vector<std::string_view>& levels, size_t at,
          std::vector<std::string>& out) {
  const std::string_view level = levels[at];
  const bool last = at + 1 == levels.size();
  auto visit = [&](std::string_view name) {
    std::string path = joinPath(dir, name);
    if (last) {
      if (fileExists(path)) out.push_back(std::move(path));
    } else if (isDir(path)) {
      walk(path, levels, at + 1, out);
    }
  };
  // A literal level never lists the folder: the file system alone decides whether case matters.
  if (!hasMeta(level)) {
    visit(level);
    return;
  }
  // Pattern and name are both lowered, so "*.EXE" finds "Game.exe" on any system. visit still gets
  // the name as listed, because a lowered one might not open where case matters.
  const auto pattern = LevelPattern::compile(toLower(level));
  if (!pattern) return;
  const auto names = listDir(dir);
  if (!names) return;
  for (const auto& name : *names)
    if (pattern->match(toLower(name))) visit(name);
}

// Where Steam lives when no registry value says so: the native, Flatpak and Snap installs.
std::vector<std::string> fixedSteamRoots() {
#ifdef _WIN32
  return {"C:\\Program Files (x86)\\Steam"};
#else
  const std::string home = homeDir();
  if (home.empty()) return {};
  return {joinPath(home, ".steam/steam"), joinPath(home, ".local/share/Steam"),
          joinPath(home, ".var/app/com.valvesoftware.Steam/.local/share/Steam"),
          joinPath(home, "snap/steam/common/.local/share/Steam")};
#endif
}

}  // namespace

// Entries are joined by "and", the alternatives within one by "or": {"a.exe|A.EXE|b.exe",
// "data.pak"} reads "a.exe or b.exe and data.pak". Alternatives differing only in case appear
// once, in their first spelling.
std::string filesText(const manifest& m) {
  std::string text;
  for (size_t e = 0; e < m.Game.Files.size(); ++e) {
    if (e) text += " and ";
    std::set<std::string> seen;
    bool any = false;
    for (auto alt : split(m.Game.Files[e], '|')) {
      if (!seen.insert(toLower(alt)).second) continue;
      if (any) text += " or ";
      text += alt;
      any = true;
    }
  }
  return text;
}

// Every entry must be met, each by any one of its alternatives; the first unmet entry ends the
// test.
bool isGame(const manifest& m, const std::string& folder) {
  if (folder.empty()) return false;
  for (const auto& entry : m.Game.Files)
    if (!hasFile(folder, entry)) return false;
  return true;
}

bool hasFile(const std::string& folder, std::string_view entry) {
  for (auto alt : split(entry, '|'))
    if (!glob(folder, alt).empty()) return true;
  return false;
}

std::vector<std::string> glob(const std::string& folder, std::string_view pattern) {
  std::string p(pattern);
  for (char& c : p)
    if (c == '\\') c = '/';
  std::vector<std::string> out;
  // The levels are views into p, so p has to live until walk returns.
  walk(folder, split(p, '/'), 0, out);
  return out;
}

std::vector<std::string> steamRoots() {
  std::vector<std::string> roots = {regValue("HKCU\\Software\\Valve\\Steam\\SteamPath"),
                                    regValue("HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam\\InstallPath")};
  for (auto& r : fixedSteamRoots()) roots.push_back(std::move(r));
  // Drops unset registry values and folders that don't exist. The order stays: registry values
  // before the fixed places.
  std::erase_if(roots, [](const std::string& r) { return r.empty() || !isDir(r); });
  return roots;
}

// Each root is itself a library and comes before those its list names; without a readable list it
// still counts. Repeats are not removed.
std::vector<std::string> steamLibraries() {
  std::vector<std::string> libs;
  for (const auto& root : steamRoots()) {
    libs.push_back(root);
    const auto vdf = readFile(joinPath(root, "steamapps", "libraryfolders.vdf"));
    if (!vdf) continue;
    // A Steam running under Wine lists its libraries with drive letters.
    for (const auto& lib : vdfLibraries(*vdf)) libs.push_back(hostPath(lib));
  }
  return libs;
}

// The first folder that passes isGame wins, registry values in manifest order before Steam
// libraries. Two empty strings mean nothing was found.
std::pair<std::string, std::string> findGame(const manifest& m) {
  for (const auto& value : m.Game.Registry) {
    const std::string folder = regValue(value);
    if (folder.empty()) continue;
    const std::string clean = cleanPath(folder);
    if (isGame(m, clean)) return {clean, "Found on this computer"};
  }
  if (!m.Game.Steam.empty()) {
    for (const auto& lib : steamLibraries()) {
      const std::string dir = joinPath(lib, "steamapps", "common", m.Game.Steam);
      if (isGame(m, dir)) return {dir, "Found in your Steam library"};
    }
  }
  return {};
}

// The launch-script extensions, lower case; each system knows only its own.
#ifdef _WIN32
static const std::string_view launchExtensions[] = {".cmd", ".lnk", ".bat"};
#else
static const std::string_view launchExtensions[] = {".sh", ".command"};
#endif

std::vector<std::string> launchScripts(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> out;
  for (auto& path : glob(folder, pattern)) {
    std::string_view last = path;
    // The extension is taken from the file name alone, otherwise "v1.2/run" would yield ".2/run".
    if (auto s = last.rfind('/'); s != std::string_view::npos) last.remove_prefix(s + 1);
    auto dot = last.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : toLower(last.substr(dot));
    if (std::find(std::begin(launchExtensions), std::end(launchExtensions), ext) != std::end(launchExtensions))
      out.push_back(path);
  }
  // Matches arrive in the order the folders were listed; sorting makes the result independent of
  // that.
  std::sort(out.begin(), out.end());
  return out;
}
