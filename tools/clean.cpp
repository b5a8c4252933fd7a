// vesk-clean [--chunk N] [--scan]: the console output cleaner from the shell. Standard input is fed
// to one Cleaner in chunks of N bytes (default 4096, the setup runner's read size), then flushed.
// With --scan the same chunks are only looked through once, their line feeds counted and the
// count printed: about the least any pass over the stream costs, the limit the benchmark holds
// the cleaner to.
#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fs.h"
#include "term/clean.h"
#include "args.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: vesk-clean [--chunk N] [--scan]   (N: bytes per chunk, 1 or more; default 4096)\n");
  return 2;
}

// Output is collected and written in large pieces; a small write per chunk would cost more
// than the cleaning.
constexpr size_t outLimit = 1 << 20;

bool put(std::string& out, bool force) {
  if (out.empty() || (!force && out.size() < outLimit)) return true;
  if (auto r = writeAll(STDOUT_FILENO, out); !r) {
    std::fprintf(stderr, "vesk-clean: writing standard output: %s\n", r.error().text().c_str());
    return false;
  }
  out.clear();
  return true;
}

}  // namespace

int main(int argcIn, char** argvIn) {
  Utf8Args utf8(argcIn, argvIn);
  int argc = utf8.argc();
  char** argv = utf8.argv();
  size_t chunk = 4096;
  bool scan = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    std::string_view v;
    if (a == "--scan") {
      scan = true;
      continue;
    }
    if (a == "--chunk" && i + 1 < argc) {
      v = argv[++i];
    } else if (a.starts_with("--chunk=")) {
      v = a.substr(8);
    } else {
      std::fprintf(stderr, "vesk-clean: unknown argument \"%s\"\n", argv[i]);
      return usage();
    }
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), chunk);
    if (ec != std::errc() || p != v.data() + v.size() || chunk == 0 || chunk > (size_t{1} << 30)) {
      std::fprintf(stderr, "vesk-clean: --chunk wants a whole number of bytes from 1 to 1073741824, not \"%.*s\"\n",
                   static_cast<int>(v.size()), v.data());
      return usage();
    }
  }

  // Reads are as large as is cheap; the cleaner still sees exactly N bytes per call.
  std::vector<char> in(std::max<size_t>(chunk, 1 << 16));
  size_t have = 0;
  std::string out;
  out.reserve(outLimit + 2 * chunk);
  term::Cleaner cleaner;
  size_t lineFeeds = 0;
  // One look at every byte of a chunk, sixteen at a time where the processor can.
  auto count = [&](std::string_view c) {
    size_t i = 0, n = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= c.size(); i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.data() + i));
      n += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))));
    }
#endif
    for (; i < c.size(); ++i) n += c[i] == '\n';
    lineFeeds += n;
  };
  for (;;) {
    ssize_t r = read(STDIN_FILENO, in.data() + have, in.size() - have);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::fprintf(stderr, "vesk-clean: reading standard input: %s\n", std::strerror(errno));
      return 1;
    }
    have += static_cast<size_t>(r);
    size_t off = 0;
    for (; have - off >= chunk; off += chunk) {
      if (scan) {
        count(std::string_view(in.data() + off, chunk));
        continue;
      }
      cleaner.CleanInto(std::string_view(in.data() + off, chunk), out);
      if (!put(out, false)) return 1;
    }
    if (r == 0 && scan) {
      count(std::string_view(in.data() + off, have - off));
      std::printf("%zu\n", lineFeeds);
      return 0;
    }
    if (r == 0) {
      if (have > off) cleaner.CleanInto(std::string_view(in.data() + off, have - off), out);
      cleaner.FlushInto(out);
      return put(out, true) ? 0 : 1;
    }
    std::memmove(in.data(), in.data() + off, have - off);
    have -= off;
  }
}
