// The saved per-game state and its JSON file, and the small path and text helpers around it.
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

// The user's home folder, or "." when it cannot be determined.
std::string home();

// A lower-case token for file names: "Play Two (Demo)" gives "play-two-demo".
std::string slug(std::string_view text);
