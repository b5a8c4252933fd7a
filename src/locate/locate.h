// Game detection: whether a folder holds the game, where an installed copy usually lives
// (registry values, Steam libraries), the requirement text, and the path-pattern matcher.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/manifest.h"

// "A.exe or b.pak and data/x.dat": what a game folder must hold.
std::string filesText(const manifest& m);
bool isGame(const manifest& m, const std::string& folder);
bool hasFile(const std::string& folder, std::string_view entry);
// Existing files under folder that match the pattern, depth-first, listings in byte order.
std::vector<std::string> glob(const std::string& folder, std::string_view pattern);
// (folder, found-text) of the first hit: registry values, then Steam libraries; empty pair if none.
std::pair<std::string, std::string> findGame(const manifest& m);
// The Steam installs of this computer that exist: the registry's, then the usual places.
std::vector<std::string> steamRoots();
// Each Steam root and the libraries its libraryfolders.vdf names.
std::vector<std::string> steamLibraries();
// The launch scripts under folder that the manifest's Play pattern names: the matches with this
// system's script extensions, sorted.
std::vector<std::string> launchScripts(const std::string& folder, std::string_view pattern);

// ---- the folder chooser drawn in the window ----
// A folder it starts from: home, a Steam library, a drive.
struct Place {
  std::string label, path;
};
// Up from `current` (when it has a parent), home, each Steam library, then the drives or mount
// points; each folder once, only those that exist.
std::vector<Place> folderPlaces(const std::string& current);
// The root and the mounted drives (Linux), the drive letters (Windows).
std::vector<std::string> mountPoints();
// The folders in dir, read without holding the caller: they go to `batch` a few thousand at a
// time, in the order the system gives them, until it answers false (then the names so far come
// back). The whole list at the end, sorted with case aside. Names starting with a dot only when
// `hidden`; a link only when it leads to a folder inside `within`, never out of the place shown.
Result<std::vector<std::string>> listFolders(const std::string& dir, const std::string& within, bool hidden,
                                             const std::function<bool(std::vector<std::string>&&)>& batch);
