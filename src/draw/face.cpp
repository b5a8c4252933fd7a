// Parsing fonts: one FreeType face for cairo's glyph images and one HarfBuzz face over the same
// bytes for shaping, from compiled-in bytes or from a system font file mapped into memory.
#include "draw/face.h"

#include <cairo-ft.h>
#include <hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H

// cairo keeps font faces alive in its own caches after we let go of them, and reads the FreeType
// face whenever it renders a glyph, so the face, its library and the mapped file go when cairo
// drops its last reference, not when the source is destroyed.
struct FtOwner {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  hb_blob_t* blob = nullptr;  // the bytes; borrowed compiled-in data or a mapped file
  ~FtOwner() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
    hb_blob_destroy(blob);
  }
};

namespace {

const cairo_user_data_key_t ftOwnerKey{};

void dropOwner(void* p) { delete static_cast<FtOwner*>(p); }

Result<std::unique_ptr<FtOwner>> load(hb_blob_t* blob, unsigned index) {
  auto own = std::make_unique<FtOwner>();
  own->blob = blob;
  unsigned size = 0;
  const char* data = hb_blob_get_data(blob, &size);
  if (FT_Error e = FT_Init_FreeType(&own->lib)) return fail(errorf("freetype: error {}", e));
  if (FT_Error e = FT_New_Memory_Face(own->lib, reinterpret_cast<const FT_Byte*>(data),
                                      FT_Long(size), FT_Long(index), &own->face)) {
    own->face = nullptr;
    return fail(errorf("font: not a TrueType face (FreeType error {})", e));
  }
  return own;
}

}  // namespace

Result<std::shared_ptr<const FaceSource>> FaceSource::parse(std::string_view ttf) {
  hb_blob_t* blob = hb_blob_create(ttf.data(), unsigned(ttf.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  auto own = load(blob, 0);
  if (!own) return fail(own.error());
  if (!FT_IS_SCALABLE((*own)->face)) return fail(Error("font: not a scalable face"));
  return make(own->release(), false);
}

Result<std::shared_ptr<const FaceSource>> FaceSource::open(const std::string& path, unsigned index) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) return fail(errorf("font {}: cannot be read", path));
  auto own = load(blob, index);
  if (!own) return fail(wrap(fmt::format("font {}", path), own.error()));
  return make(own->release(), true);
}

Result<std::shared_ptr<const FaceSource>> FaceSource::make(FtOwner* owned, bool system) {
  std::unique_ptr<FtOwner> own(owned);
  std::shared_ptr<FaceSource> s(new FaceSource);
  s->face_ = own->face;
  // Hinting is left to cairo's options per sized face. The compiled-in faces load without
  // bitmaps, which keeps the embedded strikes of some fonts from replacing outlines at small
  // sizes; a system face in colour (emoji) has its glyphs only as colour layers or bitmaps.
  const bool colour = system && (FT_HAS_COLOR(own->face) || !FT_IS_SCALABLE(own->face));
  s->cairo_ = cairo_ft_font_face_create_for_ft_face(own->face, colour ? FT_LOAD_COLOR : FT_LOAD_NO_BITMAP);
  if (cairo_font_face_status(s->cairo_) != CAIRO_STATUS_SUCCESS)
    return fail(Error("font: cairo could not use the face"));
  if (cairo_font_face_set_user_data(s->cairo_, &ftOwnerKey, own.get(), dropOwner) !=
      CAIRO_STATUS_SUCCESS)
    return fail(Error("font: out of memory"));
  FtOwner* o = own.release();

  s->hb_ = hb_face_create(o->blob, unsigned(o->face->face_index & 0xFFFF));
  if (hb_face_get_glyph_count(s->hb_) == 0) return fail(Error("font: no glyphs for shaping"));
  // From the font's header, which FreeType reports as 0 for a face of bitmaps only.
  s->upem_ = hb_face_get_upem(s->hb_);
  s->probe_ = hb_font_create(s->hb_);
  return std::shared_ptr<const FaceSource>(std::move(s));
}

FaceSource::~FaceSource() {
  if (probe_) hb_font_destroy(probe_);
  if (hb_) hb_face_destroy(hb_);
  if (cairo_) cairo_font_face_destroy(cairo_);
}

std::string_view FaceSource::family() const {
  return face_ && face_->family_name ? face_->family_name : "";
}

bool FaceSource::has(char32_t c) const {
  hb_codepoint_t g = 0;
  return probe_ && hb_font_get_nominal_glyph(probe_, c, &g) && g != 0;
}
