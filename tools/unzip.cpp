// vesk-unzip ARCHIVE DEST: the launcher's unpacker from the shell, for benchmarks and for
// triaging archives that fail to unpack.
#include <cstdio>

#include "pipeline/fetch.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vesk-unzip ARCHIVE DEST\n");
    return 2;
  }
  if (auto r = unzip(argv[1], argv[2]); !r) {
    std::fprintf(stderr, "%s\n", r.error().text().c_str());
    return 1;
  }
  return 0;
}
