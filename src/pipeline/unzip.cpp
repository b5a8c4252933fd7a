// unzip and extract over libzip: entries in central-directory order, each judged by its path
// before anything is written, streamed to disk with its CRC and length checked.
#include <zip.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "base/fs.h"
#include "base/path.h"
#include "pipeline/fetch.h"

namespace {

struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }  // read-only: nothing to write back
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// MS-DOS attribute bit of a folder.
constexpr zip_uint32_t dosDir = 0x10;

struct Kind {
  bool dir = false;
  bool link = false;
  unsigned exec = 0;  // the execute bits 0111 the entry's mode holds
};

// The host system is read per entry: the code host stores plain files as MS-DOS entries and
// executables and links as Unix entries in one archive.
Kind kindOf(zip_t* z, zip_uint64_t i, std::string_view name) {
  Kind k;
  zip_uint8_t opsys = ZIP_OPSYS_DOS;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(z, i, 0, &opsys, &attr) != 0) attr = 0;
  if (opsys == ZIP_OPSYS_UNIX) {
    unsigned mode = attr >> 16;
    k.dir = S_ISDIR(mode);
    k.link = S_ISLNK(mode);
    k.exec = mode & 0111;
  } else {
    k.dir = (attr & dosDir) != 0;
  }
  if (name.ends_with('/')) {
    k.dir = true;
    k.link = false;
  }
  return k;
}

// p lies strictly below dest, on the text of the two cleaned paths.
bool below(const std::string& dest, const std::string& p) {
  // The clean form of a relative folder's own contents carries no "./" prefix, so "." needs
  // its own test or every entry of an archive unpacked into the working folder is refused.
  if (dest == ".") return p != "." && p != ".." && !p.starts_with("../") && !isAbs(p);
  if (!p.starts_with(dest)) return false;
  if (dest.ends_with('/')) return p.size() > dest.size();
  return p.size() > dest.size() + 1 && p[dest.size()] == '/';
}

std::string zipText(zip_error_t* e) { return zip_error_strerror(e); }

// One entry of an open archive: the unit `extract` writes.
struct zipEntry {
  zip_t* archive = nullptr;
  zip_uint64_t index = 0;
};

// Writes the entry's data to target (created or truncated), then sets its permission to mode.
// The entry's CRC and length are checked: a mismatch is an error after the data is written.
Status extract(const zipEntry& entry, const std::string& target, unsigned mode) {
  std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(entry.archive, entry.index, 0));
  const char* name = zip_get_name(entry.archive, entry.index, 0);
  const std::string label = name ? name : target;
  if (!in) return fail(errorf("open {}: {}", label, zipText(zip_get_error(entry.archive))));

  auto out = createFile(target, mode);
  if (!out) return fail(out.error());
  char buf[64 * 1024];
  for (;;) {
    // The CRC and length are checked only by the read that returns 0 after the last byte.
    zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
    if (n < 0) return fail(errorf("read {}: {}", label, zip_file_strerror(in.get())));
    if (n == 0) break;
    if (auto w = writeAll(out->get(), std::string_view(buf, size_t(n))); !w)
      return fail(wrap(target, w.error()));
  }
  if (auto c = closeFile(*out, target); !c) return c;
  return setMode(target, mode);
}

}  // namespace

Status unzip(const std::string& archive, const std::string& destIn) {
  int err = 0;
  std::unique_ptr<zip_t, ZipClose> z(zip_open(archive.c_str(), ZIP_RDONLY, &err));
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    Error e = errorf("{}: {}", archive, zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return fail(e);
  }
  const std::string dest = cleanPath(destIn);
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  std::string madeParent;  // the last parent folder made, to skip re-checking it per file
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(z.get(), zip_uint64_t(i), 0);
    if (!raw) return fail(errorf("{}: {}", archive, zipText(zip_get_error(z.get()))));
    std::string_view name(raw);
    size_t slash = name.find('/');
    if (slash == std::string_view::npos || slash + 1 == name.size()) continue;
    const std::string path = joinPath(dest, name.substr(slash + 1));
    if (!below(dest, path)) return fail(errorf("{}: a path outside the folder", name));

    Kind k = kindOf(z.get(), zip_uint64_t(i), name);
    if (k.dir) {
      if (auto r = mkdirAll(path, 0755); !r) return r;
      continue;
    }
    if (k.link) continue;
    std::string parent = dirName(path);
    if (parent != madeParent) {
      if (auto r = mkdirAll(parent, 0755); !r) return r;
      madeParent = parent;
    }
    if (auto r = extract({z.get(), zip_uint64_t(i)}, path, 0644 | k.exec); !r) return r;
  }
  return {};
}
