// main's arguments as the launcher reads its own: UTF-8 on every system (on Windows from the
// UTF-16 command line, since main's argv is in the ANSI code page), in argc/argv form.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

class Utf8Args {
 public:
  Utf8Args(int argc, char** argv) : text_(programArgs(argc, argv)) {
    for (std::string& a : text_) ptrs_.push_back(a.data());
    ptrs_.push_back(nullptr);
  }
  Utf8Args(const Utf8Args&) = delete;
  Utf8Args& operator=(const Utf8Args&) = delete;

  int argc() const { return int(text_.size()); }
  char** argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> ptrs_;
};
