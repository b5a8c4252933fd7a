// The unpacker on arbitrary archives: it may refuse them, but nothing may land outside the
// destination folder (beside it, beside its parent, or a level above that), and nothing may
// crash.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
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
  // dest sits three levels down, so an escape of one, two or three levels lands in a folder
  // watched below, not somewhere in the system's temporary folder.
  const fs::path archive = work / "in.zip", box = work / "box", dest = box / "mid" / "dest";
  std::error_code ec;
  fs::remove_all(box, ec);
  fs::create_directories(dest);
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  (void)unzip(archive.string(), dest.string());
  // Each level above dest holds exactly what the harness put there.
  auto only = [](const fs::path& folder, std::initializer_list<fs::path> allowed) {
    for (const auto& e : fs::directory_iterator(folder))
      if (std::find(allowed.begin(), allowed.end(), e.path()) == allowed.end()) std::abort();
  };
  only(dest.parent_path(), {dest});
  only(box, {dest.parent_path()});
  only(work, {archive, box});
  return 0;
}
