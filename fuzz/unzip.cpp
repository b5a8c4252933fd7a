// The unpacker on arbitrary archives: it may refuse them, but nothing may land outside the
// destination folder, and nothing may crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pipeline/fetch.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch folder for the whole run, removed when the fuzzer exits.
  static const struct scratch {
    fs::path path;
    scratch() {
      std::string tmpl = (fs::temp_directory_path() / "vesk-fuzz-unzip-XXXXXX").string();
      if (!::mkdtemp(tmpl.data())) std::abort();
      path = tmpl;
    }
    ~scratch() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } dir;
  const fs::path& work = dir.path;
  const fs::path archive = work / "in.zip", dest = work / "box" / "dest";
  std::error_code ec;
  fs::remove_all(work / "box", ec);
  fs::create_directories(dest);
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  (void)unzip(archive.string(), dest.string());
  // The box holds the destination and nothing else.
  for (const auto& e : fs::directory_iterator(work / "box"))
    if (e.path() != dest) std::abort();
  return 0;
}
