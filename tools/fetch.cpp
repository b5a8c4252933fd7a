// vesk-fetch REPO REF DEST: one source download as a build makes it, against the code host that
// VESK_CODE_HOST names. `vesk-fetch --download URL FILE` runs only the transfer, for the benchmark.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/fs.h"
#include "pipeline/fetch.h"
#include "args.h"

int main(int argcIn, char** argvIn) {
  Utf8Args utf8(argcIn, argvIn);
  int argc = utf8.argc();
  char** argv = utf8.argv();
  httpInit();
  CancelToken ctx;
  Status st;
  if (argc == 4 && std::strcmp(argv[1], "--download") == 0) {
    const std::string out = argv[3];
    auto fd = createFile(out, 0644);
    HttpReply reply;
    if (!fd) {
      st = fail(fd.error());
    } else {
      st = httpGet(argv[2], &ctx, reply, [&](std::string_view chunk) { return writeAll(fd->get(), chunk); });
      if (st && reply.code != 200) st = fail(errorf("{}: {}", argv[2], reply.status));
    }
  } else if (argc == 4) {
    st = fetch(ctx, argv[1], argv[2], argv[3]);
  } else {
    std::fprintf(stderr, "usage: vesk-fetch REPO REF DEST\n       vesk-fetch --download URL FILE\n");
    return 2;
  }
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().text().c_str());
    return 1;
  }
  return 0;
}
