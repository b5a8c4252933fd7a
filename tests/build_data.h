// The manifest and catalog this build compiled in (the files CTest names in VESK_BUILD_MANIFEST
// and VESK_BUILD_CATALOG), read with nlohmann-json apart from the program's own readers, so that
// a build configured with other data is checked against that data.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "scratch.h"

inline nlohmann::json configuredJSON(const char* var) {
  const std::string path = testEnv(var);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string(var) + ": cannot read " + path);
  return nlohmann::json::parse(in);
}
