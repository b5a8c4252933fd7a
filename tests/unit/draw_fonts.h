// The three faces the program compiles in, read from the installed DejaVu files, and a canvas
// set up with them: what the drawing kit's tests draw with.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "draw/draw.h"

inline const std::string& fontBytes(const char* file) {
  // Held for the whole test program: a face source only borrows its bytes.
  static std::map<std::string, std::string> held;
  auto [it, added] = held.try_emplace(file);
  if (added) {
    std::ifstream in(std::string("/usr/share/fonts/truetype/dejavu/") + file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    it->second = ss.str();
  }
  return it->second;
}

// A canvas at scale k with the regular, bold and mono faces.
inline void setUpFaces(Canvas& cv, double k = 1) {
  cv.k = k;
  const char* files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};
  for (size_t i = 0; i < 3; ++i) {
    auto src = FaceSource::parse(fontBytes(files[i]));
    ASSERT_TRUE(src) << files[i] << ": " << src.error().text();
    cv.srcs[i] = *src;
  }
}
