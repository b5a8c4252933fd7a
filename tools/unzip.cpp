// vesk-unzip [--threads N] ARCHIVE DEST: the launcher's unpacker from the shell, for benchmarks
// and for triaging archives that fail to unpack. N is 1 or 2; by default what the launcher uses.
#include <cstdio>
#include <string_view>

#include "pipeline/fetch.h"
#include "args.h"

int main(int argcIn, char** argvIn) {
  Utf8Args utf8(argcIn, argvIn);
  int argc = utf8.argc();
  char** argv = utf8.argv();
  int threads = unzipThreads();
  if (argc == 5 && std::string_view(argv[1]) == "--threads" && (std::string_view(argv[2]) == "1" || std::string_view(argv[2]) == "2")) {
    threads = argv[2][0] - '0';
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: vesk-unzip [--threads 1|2] ARCHIVE DEST\n");
    return 2;
  }
  if (auto r = unzip(argv[1], argv[2], threads); !r) {
    std::fprintf(stderr, "%s\n", r.error().text().c_str());
    return 1;
  }
  return 0;
}
