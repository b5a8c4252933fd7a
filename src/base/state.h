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

// The most of a state file that is read.
inline constexpr size_t stateCap = size_t(8) << 20;

// The written form: one line of JSON, keys root, game, built, picked, no final line feed. A
// path that is not UTF-8 gets a second key ("rootBytes", "gameBytes") that keeps its bytes.
std::string encodeState(const state& s);
// Reads the file's text over the values already in s. With skipBad a value of the wrong type is
// skipped and the others are taken (the error is still returned); text that is not JSON changes
// nothing.
Status decodeState(std::string_view text, state& s, bool skipBad);
// The written form of s in out, or an error when it would not read back as s (larger than the
// read cap, or not the same record).
Status checkedState(const state& s, std::string& out);

// The folder of the program's own files: the configuration folder, else the home folder, else
// ".", followed by "vesk-launcher".
std::string stateDir();

// The state file of a game: "<repository name>.json" in the state folder.
std::string statePath(std::string_view repoName);
