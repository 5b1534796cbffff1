// The PNG reader, through libpng from the file's bytes: a grey image of 1 to
// 16 bits gives its samples as they stand (not scaled to a range); a
// palette image gives its indices, so that a mask drawn as a palette picture
// reads back as its flags; an image of several channels (grey with alpha,
// RGB, RGBA) gives the one that --channel picks and is refused without it.
// No gamma, background or transparency transform applies. The rows are
// decoded one after another into a buffer that grows with them, so a header
// declaring more than its compressed data hold allocates no more than the
// rows decoded so far and one row beyond, and one declaring more than
// deflate can inflate the file to is refused at once. Interlaced images, whose passes
// need the whole raster before the first is decoded, are refused.
#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "readers/image_samples.hpp"

namespace image {

namespace {

struct Source {
  const unsigned char *b;
  size_t n, at;
  char error[200];
};

void read_bytes(png_structp png, png_bytep to, png_size_t k) {
  Source *s = static_cast<Source *>(png_get_io_ptr(png));
  if (k > s->n - s->at) png_error(png, "the file ends within its data");
  std::memcpy(to, s->b + s->at, k);
  s->at += k;
}

void on_error(png_structp png, png_const_charp text) {
  Source *s = static_cast<Source *>(png_get_error_ptr(png));
  std::snprintf(s->error, sizeof s->error, "%s", text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct Png {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Png() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

const char *colour_name(int type) {
  switch (type) {
  case PNG_COLOR_TYPE_GRAY_ALPHA: return "a grey image with alpha (channels 0 grey, 1 alpha)";
  case PNG_COLOR_TYPE_RGB: return "an RGB image (channels r, g, b)";
  case PNG_COLOR_TYPE_RGB_ALPHA: return "an RGBA image (channels r, g, b, 3 alpha)";
  default: return "a colour image";
  }
}

// The decoding, under libpng's jump on failure; everything that outlives
// the jump lives in the caller's frame.
ImageStatus decode(Png &p, GrowBuffer &raster, Source &src, const ImageOptions &o, ImageField *out, char *message,
                   size_t size) {
  p.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, on_error, on_warning);
  if (!p.png) return refuse(message, size, "PNG file: libpng cannot start");
  p.info = png_create_info_struct(p.png);
  if (!p.info) return refuse(message, size, "PNG file: libpng cannot start");
  // Values the jump may leave behind are read only before it or from src.
  if (setjmp(png_jmpbuf(p.png))) return refuse(message, size, "PNG file: %s", src.error);
  png_set_read_fn(p.png, &src, read_bytes);
  png_read_info(p.png, p.info);
  png_uint_32 width = png_get_image_width(p.png, p.info), height = png_get_image_height(p.png, p.info);
  int depth = png_get_bit_depth(p.png, p.info), type = png_get_color_type(p.png, p.info);
  if (png_get_interlace_type(p.png, p.info) != PNG_INTERLACE_NONE)
    return refuse(message, size, "PNG file: interlaced images are not read; save it without interlacing");
  if (uint64_t(width) * height > INT_MAX)
    return refuse(message, size, "PNG file: field of %u x %u values is too large", height, width);
  if (depth < 8) png_set_packing(p.png);
  png_read_update_info(p.png, p.info);
  int channels = png_get_channels(p.png, p.info);
  int channel = 0;
  if (channels > 1) {
    if (o.channel < 0)
      return refuse(message, size, "PNG file: %s: pick one channel with --channel, or save it as grey",
                    colour_name(type));
    if (o.channel >= channels)
      return refuse(message, size, "PNG file: --channel %d is beyond its %d channels", o.channel, channels);
    channel = o.channel;
  } else if (o.channel > 0) {
    return refuse(message, size, "PNG file: --channel %d is beyond its one channel", o.channel);
  }
  size_t row_bytes = png_get_rowbytes(p.png, p.info);
  size_t e = depth == 16 ? 2 : 1;
  if (row_bytes < size_t(width) * size_t(channels) * e)
    return refuse(message, size, "PNG file: its rows are shorter than its width");
  if (uint64_t(row_bytes) * height > decoded_limit(src.n))
    return refuse(message, size, "PNG file: %u rows of %zu bytes are more than its %zu bytes can hold", height,
                  row_bytes, src.n);
  for (png_uint_32 r = 0; r < height; r++) {
    png_read_row(p.png, raster.room(row_bytes), nullptr);
    raster.commit(row_bytes);
  }
  SampleLayout l;
  l.base = raster.data() + size_t(channel) * e;
  l.kind = e == 2 ? SampleKind::u16 : SampleKind::u8;
  l.big_endian = true;
  l.col_step = e * size_t(channels);
  l.row_step = row_bytes;
  out->rows = int(height);
  out->cols = int(width);
  out->values = new_field_from(l, out->rows, out->cols);
  return ImageStatus::ok;
}

} // namespace

ImageStatus read_png(const unsigned char *b, size_t n, const ImageOptions &o, ImageField *out, char *message,
                     size_t size) {
  Source src{b, n, 0, ""};
  Png p;
  GrowBuffer raster;
  return decode(p, raster, src, o, out, message, size);
}

} // namespace image
