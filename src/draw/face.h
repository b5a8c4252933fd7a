// A parsed TrueType face, the source every sized text face of the drawing kit is made from:
// FreeType for glyph outlines (drawn through cairo-ft) and HarfBuzz for shaping.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

struct FT_FaceRec_;
struct hb_face_t;
struct hb_font_t;
typedef struct _cairo_font_face cairo_font_face_t;

class FaceSource {
 public:
  // Parses a font held in memory; the bytes must outlive the source (compiled-in data does).
  static Result<std::shared_ptr<const FaceSource>> parse(std::string_view ttf);
  // Opens face `index` of a font file of the system's (mapped, not read whole), for characters
  // the compiled-in faces lack. Colour faces draw in colour; bitmap-only faces are taken too.
  static Result<std::shared_ptr<const FaceSource>> open(const std::string& path, unsigned index);
  ~FaceSource();
  FaceSource(const FaceSource&) = delete;
  FaceSource& operator=(const FaceSource&) = delete;

  FT_FaceRec_* face() const { return face_; }
  std::string_view family() const;
  hb_face_t* shaping() const { return hb_; }
  cairo_font_face_t* glyphs() const { return cairo_; }
  unsigned unitsPerEm() const { return upem_; }
  // The face maps c to a glyph of its own.
  bool has(char32_t c) const;

 private:
  FaceSource() = default;
  static Result<std::shared_ptr<const FaceSource>> make(struct FtOwner* own, bool system);
  FT_FaceRec_* face_ = nullptr;  // owned by cairo_ once that exists (see make)
  hb_face_t* hb_ = nullptr;
  hb_font_t* probe_ = nullptr;   // unscaled, for has()
  cairo_font_face_t* cairo_ = nullptr;
  unsigned upem_ = 0;
};
