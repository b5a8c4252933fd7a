// The in-window folder chooser's data: the places it starts from and the folders of one folder,
// read in batches so that a folder of any size shows while it is read. Only reads.
#include <algorithm>
#include <filesystem>

#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"
#include "locate/locate.h"

namespace fs = std::filesystem;

namespace {

fs::path u8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string text(const fs::path& p) {
  const std::u8string t = p.u8string();
  return std::string(t.begin(), t.end());
}

// Whether p lies in (or is) folder; both already canonical.
bool inside(const std::string& p, const std::string& folder) {
  if (p == folder) return true;
  const std::string top = folder.ends_with('/') || folder.ends_with('\\') ? folder : folder + char(fs::path::preferred_separator);
  return p.starts_with(top);
}

}  // namespace

std::vector<Place> folderPlaces(const std::string& current) {
  std::vector<Place> out;
  auto add = [&](std::string label, const std::string& path) {
    if (path.empty() || !isDir(path)) return;
    const std::string clean = cleanPath(path);
    for (const auto& p : out)
      if (p.path == clean) return;
    out.push_back({std::move(label), clean});
  };
  if (!current.empty() && current != dirName(current)) add("Up from the choice", dirName(current));
  add("Home", homeDir());
  for (const auto& lib : steamLibraries()) add("Steam: " + baseName(lib), lib);
  for (const auto& m : mountPoints()) add(m == "/" ? std::string("Whole computer") : baseName(m).empty() ? m : baseName(m), m);
  return out;
}

Result<std::vector<std::string>> listFolders(const std::string& dir, const std::string& within, bool hidden,
                                             const std::function<bool(std::vector<std::string>&&)>& batch) {
  std::error_code ec;
  const std::string place = text(fs::canonical(u8(within.empty() ? dir : within), ec));
  if (ec) return fail(sysError("open " + within, ec.value()));
  fs::directory_iterator it(u8(dir), fs::directory_options::skip_permission_denied, ec);
  if (ec) return fail(sysError("open " + dir, ec.value()));
  std::vector<std::string> all, some;
  constexpr size_t batchSize = 2048;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(sysError("read " + dir, ec.value()));
    std::string name = text(it->path().filename());
    if (!hidden && name.starts_with('.')) continue;
    std::error_code e2;
    if (it->is_symlink(e2)) {
      // A link is listed only when it stays inside the place shown: a link out of it is not a
      // way the chooser takes.
      const fs::path target = fs::canonical(it->path(), e2);
      if (e2 || !fs::is_directory(target, e2) || !inside(text(target), place)) continue;
    } else if (!it->is_directory(e2)) {
      continue;
    }
    some.push_back(name);
    if (some.size() == batchSize) {
      all.insert(all.end(), some.begin(), some.end());
      if (!batch(std::move(some))) return all;
      some.clear();
    }
  }
  all.insert(all.end(), some.begin(), some.end());
  if (!some.empty() && !batch(std::move(some))) return all;
  // Case aside, as file managers sort; byte order breaks ties so the order is total.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(all.size());
  for (auto& n : all) keyed.emplace_back(toLower(n), std::move(n));
  std::sort(keyed.begin(), keyed.end());
  all.clear();
  for (auto& [k, n] : keyed) all.push_back(std::move(n));
  return all;
}
