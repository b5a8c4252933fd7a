// A parsed TrueType face, the source every sized text face of the drawing kit is made from:
// FreeType for glyph outlines (drawn through cairo-ft) and HarfBuzz for shaping.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"

struct FT_FaceRec_;
struct hb_face_t;
typedef struct _cairo_font_face cairo_font_face_t;

class FaceSource {
 public:
  // Parses a font held in memory; the bytes must outlive the source (compiled-in data does).
  static Result<std::shared_ptr<const FaceSource>> parse(std::string_view ttf);
  ~FaceSource();
  FaceSource(const FaceSource&) = delete;
  FaceSource& operator=(const FaceSource&) = delete;

  FT_FaceRec_* face() const { return face_; }
  std::string_view family() const;
  hb_face_t* shaping() const { return hb_; }
  cairo_font_face_t* glyphs() const { return cairo_; }
  unsigned unitsPerEm() const { return upem_; }

 private:
  FaceSource() = default;
  FT_FaceRec_* face_ = nullptr;  // owned by cairo_ once that exists (see parse)
  hb_face_t* hb_ = nullptr;
  cairo_font_face_t* cairo_ = nullptr;
  unsigned upem_ = 0;
};
