// A parsed TrueType face, the source every sized text face of the drawing kit is made from.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

class faceSource {
 public:
  // Parses a font held in memory; the bytes must outlive the source (compiled-in data does).
  static Result<std::shared_ptr<const faceSource>> parse(std::string_view ttf);
  ~faceSource();
  faceSource(const faceSource&) = delete;
  faceSource& operator=(const faceSource&) = delete;

  FT_FaceRec_* face() const { return face_; }
  std::string_view family() const;

 private:
  faceSource() = default;
  FT_LibraryRec_* lib_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
};
