// The parts of the file layer that are the same on every system.
#include "base/fs.h"

std::string home() {
  std::string h = homeDir();
  return h.empty() ? "." : h;
}
