// The saved per-game state: its record, its JSON file and where that file lives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct state {
  std::string Root;                 // the build root
  std::string Game;                 // the game folder; empty when not found
  std::string Built;                // the revision last built successfully
  std::vector<std::string> Picked;  // ticked choice IDs
  bool operator==(const state&) const = default;
};

// The written form: two-space indentation, keys root, game, built, picked, no final line feed.
std::string encodeState(const state& s);
// Reads the file's text over the values already in s. With skipBad a value of the wrong type is
// skipped and the others are taken (the error is still returned); text that is not JSON changes
// nothing.
Status decodeState(std::string_view text, state& s, bool skipBad);

// The folder of the program's own files: the configuration folder, else the home folder, else
// ".", followed by "vesk-launcher".
std::string stateDir();

// The state file of a game: "<repository name>.json" in the state folder.
std::string statePath(std::string_view repoName);
