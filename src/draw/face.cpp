// Parsing fonts held in memory: one FreeType face for cairo's glyph images and one HarfBuzz face
// over the same bytes for shaping.
#include "draw/face.h"

#include <cairo-ft.h>
#include <hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// cairo keeps font faces alive in its own caches after we let go of them, and reads the FreeType
// face whenever it renders a glyph, so the face and its library go when cairo drops its last
// reference, not when the source is destroyed.
struct FtOwner {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~FtOwner() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};
const cairo_user_data_key_t ftOwnerKey{};

void dropOwner(void* p) { delete static_cast<FtOwner*>(p); }

}  // namespace

Result<std::shared_ptr<const FaceSource>> FaceSource::parse(std::string_view ttf) {
  auto own = std::make_unique<FtOwner>();
  if (FT_Error e = FT_Init_FreeType(&own->lib)) return fail(errorf("freetype: error {}", e));
  if (FT_Error e = FT_New_Memory_Face(own->lib, reinterpret_cast<const FT_Byte*>(ttf.data()),
                                      FT_Long(ttf.size()), 0, &own->face)) {
    own->face = nullptr;
    return fail(errorf("font: not a TrueType face (FreeType error {})", e));
  }
  if (!FT_IS_SCALABLE(own->face)) return fail(Error("font: not a scalable face"));

  std::shared_ptr<FaceSource> s(new FaceSource);
  s->face_ = own->face;
  s->upem_ = own->face->units_per_EM;
  // Hinting is left to cairo's options per sized face; loading without bitmaps keeps the
  // embedded strikes of some fonts from replacing outlines at small sizes.
  s->cairo_ = cairo_ft_font_face_create_for_ft_face(own->face, FT_LOAD_NO_BITMAP);
  if (cairo_font_face_status(s->cairo_) != CAIRO_STATUS_SUCCESS)
    return fail(Error("font: cairo could not use the face"));
  if (cairo_font_face_set_user_data(s->cairo_, &ftOwnerKey, own.get(), dropOwner) !=
      CAIRO_STATUS_SUCCESS)
    return fail(Error("font: out of memory"));
  own.release();

  hb_blob_t* blob = hb_blob_create(ttf.data(), unsigned(ttf.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  s->hb_ = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  if (hb_face_get_glyph_count(s->hb_) == 0) return fail(Error("font: no glyphs for shaping"));
  return std::shared_ptr<const FaceSource>(std::move(s));
}

FaceSource::~FaceSource() {
  if (hb_) hb_face_destroy(hb_);
  if (cairo_) cairo_font_face_destroy(cairo_);
}

std::string_view FaceSource::family() const {
  return face_ && face_->family_name ? face_->family_name : "";
}
