// Pictures read from PNG bytes, for what the program shows outside its own frames (the window's
// icon). cairo decodes; the pixels are handed on with straight alpha, as window systems take them.
#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "draw/draw.h"

Result<Picture> readPng(std::string_view png) {
  struct Reader {
    std::string_view rest;
  } r{png};
  auto read = [](void* from, unsigned char* data, unsigned n) {
    auto& src = *static_cast<Reader*>(from);
    if (src.rest.size() < n) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, src.rest.data(), n);
    src.rest.remove_prefix(n);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* in = cairo_image_surface_create_from_png_stream(read, &r);
  // Whatever format cairo chose for this PNG, the pixels are read from an ARGB32 copy.
  const int w = cairo_image_surface_get_width(in), h = cairo_image_surface_get_height(in);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, in, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  cairo_status_t st = cairo_surface_status(in);
  if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(out);
  Picture p;
  if (st == CAIRO_STATUS_SUCCESS) {
    p.w = w;
    p.h = h;
    p.argb.resize(size_t(w) * size_t(h));
    const unsigned char* data = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
        const uint32_t a = v >> 24;
        auto straight = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
        v = a == 0 ? 0 : a << 24 | straight(v >> 16 & 0xff) << 16 | straight(v >> 8 & 0xff) << 8 | straight(v & 0xff);
        p.argb[size_t(y) * size_t(w) + size_t(x)] = v;
      }
    }
  }
  cairo_surface_destroy(out);
  cairo_surface_destroy(in);
  if (st != CAIRO_STATUS_SUCCESS) return fail(errorf("reading a PNG: {}", cairo_status_to_string(st)));
  return p;
}
