// The game manifest and the catalog: the records, their JSON reading, and the small operations
// on them (name, picked, perOS).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct GameInfo {
  std::string Name;
  std::vector<std::string> Files;     // requirements; alternatives separated by "|"
  std::string Steam;                  // folder name under steamapps/common; empty: no Steam search
  std::vector<std::string> Registry;  // "HKLM\\key\\path\\value"
  std::string Get;                    // where the game can be obtained
};

struct source {
  std::string Repo;  // owner/name
  std::string Ref;
  std::string Dir;   // relative to the build root
};

struct choice {
  std::string ID;
  std::string Label;
  std::string Note;
};

struct manifest {
  std::string Title;
  std::string Repo;
  std::string Accent;
  std::map<std::string, std::string> Note;
  GameInfo Game;
  std::vector<source> Sources;
  std::map<std::string, std::vector<std::string>> Setup;
  std::string Play;
  std::vector<choice> Choices;

  // The repository name: the part of Repo after its last "/" ("." when Repo is empty).
  std::string name() const;
  // The IDs of the choices, in manifest order, that occur in ticked.
  std::vector<std::string> picked(const std::vector<std::string>& ticked) const;
};

struct entry {
  std::string Repo;
  std::string Title;
  std::string Platform;
};

// This system's name as the manifest's per-system maps key it.
#if defined(_WIN32)
inline constexpr std::string_view osName = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view osName = "darwin";
#else
inline constexpr std::string_view osName = "linux";
#endif

// The value under this system's name, else under "default", else the empty value.
template <class V>
V perOS(const std::map<std::string, V>& byOS) {
  if (auto it = byOS.find(std::string(osName)); it != byOS.end()) return it->second;
  if (auto it = byOS.find("default"); it != byOS.end()) return it->second;
  return V{};
}

Result<manifest> loadManifest(std::string_view json);
Result<std::vector<entry>> loadCatalog(std::string_view json);
