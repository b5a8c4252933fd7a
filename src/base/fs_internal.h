// What the file layer's shared part (fs.cpp) takes from each system (fs_posix.cpp,
// fs_windows.cpp): opening a regular file to read it, and one read at an offset.
#pragma once

#include <cstdint>
#include <string>

#include "base/fs.h"

struct OpenedFile {
  Fd fd;
  uint64_t size = 0;
};
// path opened for reading when it is a regular file (anything else is an error that says so),
// and its size then. A FIFO with no writer does not stall the open. With `follow` false a link at
// the name (on Windows any reparse point) is refused rather than read through.
Result<OpenedFile> openRegular(const std::string& path, bool follow = true);
// Up to n bytes from offset `at` into buf, an interrupted call tried again; 0 at the end of the
// file. path is for the error text.
Result<size_t> readAt(const Fd& fd, uint64_t at, char* buf, size_t n, const std::string& path);
