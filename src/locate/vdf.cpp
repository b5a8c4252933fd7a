// The libraryfolders.vdf reader: every quoted "path" value, with the file's doubled
// backslashes made single again.
#include "locate/vdf.h"

#include <re2/re2.h>

namespace {

re2::RE2::Options latin1() {
  // Bytes, not UTF-8: a stray non-UTF-8 byte inside a path still belongs to the path instead of
  // ending the match early. Every byte of the pattern itself is ASCII, so valid UTF-8 paths come
  // out exactly as before.
  re2::RE2::Options o;
  o.set_encoding(re2::RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

// "path", white space, then the quoted value as group 1. Compiled once, at program start.
const re2::RE2 vdfPath(R"re("path"\s+"([^"]+)")re", latin1());

}  // namespace

std::vector<std::string> vdfLibraries(std::string_view text) {
  std::vector<std::string> out;
  re2::StringPiece rest(text.data(), text.size());
  std::string path;
  while (re2::RE2::FindAndConsume(&rest, vdfPath, &path)) {
    std::string lib;
    lib.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
      lib += path[i];
      if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') ++i;
    }
    out.push_back(std::move(lib));
  }
  return out;
}
