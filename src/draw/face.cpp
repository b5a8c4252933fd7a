// Parsing compiled-in fonts with FreeType.
#include "draw/face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

Result<std::shared_ptr<const faceSource>> faceSource::parse(std::string_view ttf) {
  std::shared_ptr<faceSource> s(new faceSource);
  if (FT_Error e = FT_Init_FreeType(&s->lib_)) return fail(errorf("freetype: error {}", e));
  if (FT_Error e = FT_New_Memory_Face(s->lib_, reinterpret_cast<const FT_Byte*>(ttf.data()),
                                      FT_Long(ttf.size()), 0, &s->face_)) {
    s->face_ = nullptr;
    return fail(errorf("font: not a TrueType face (FreeType error {})", e));
  }
  return std::shared_ptr<const faceSource>(std::move(s));
}

faceSource::~faceSource() {
  if (face_) FT_Done_Face(face_);
  if (lib_) FT_Done_FreeType(lib_);
}

std::string_view faceSource::family() const {
  return face_ && face_->family_name ? face_->family_name : "";
}
