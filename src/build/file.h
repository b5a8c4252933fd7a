// The few file calls the download and the unpacker make that differ between systems: the
// temporary archive, creating a target file with a mode, and setting a mode afterwards.
#pragma once

#include <string>

#include "base/error.h"
#include "base/fs.h"

struct TempFile {
  Fd fd;
  std::string path;
};

// A new file "PREFIX<random>SUFFIX" in dir, opened for reading and writing.
Result<TempFile> createTemp(const std::string& dir, const std::string& prefix, const std::string& suffix);
// Opens path for writing: created with mode when missing, truncated when present.
Result<Fd> createTarget(const std::string& path, unsigned mode);
// Closes fd, reporting a failed close (a delayed write error shows up there).
Status closeTarget(Fd& fd, const std::string& path);
Status setMode(const std::string& path, unsigned mode);
// Best effort; errors are ignored by every caller.
void removeFile(const std::string& path);
