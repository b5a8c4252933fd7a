// What a build task is given: everything it needs, copied at build start and never changed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/manifest.h"
#include "pipeline/fetch.h"

struct job {
  std::shared_ptr<cancelToken> ctx;  // cancelled by `cancel` and at the end of every build
  std::string root;                  // the build root
  std::string dir;                   // the build folder, where the setup runs
  std::vector<source> srcs;          // the port's own repository first, then the manifest's sources
  std::vector<std::string> argv;     // the expanded setup command; empty when there is none
};

// The architecture name of the build log's header.
#if defined(__aarch64__)
inline constexpr const char* archName = "arm64";
#else
inline constexpr const char* archName = "amd64";
#endif
