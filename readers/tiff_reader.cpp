// The TIFF reader, through libtiff from the file's bytes: the first image of
// the file, of 8, 16 or 32-bit integer samples (unsigned or signed) or 32 or
// 64-bit floating-point ones, in strips or tiles, with any compression
// libtiff decodes. The samples are the field's values as they stand
// (MinIsWhite is not inverted, a palette gives its indices); an image of
// several samples a pixel gives the one that --channel picks and is refused
// without it. The raster grows with what libtiff decodes: a scanline at a
// time from strips, a band of tiles at a time from tiles, so a header that
// declares more than its data hold allocates no more than what was decoded,
// one step beyond and the allowance; a raster larger than deflate could
// inflate the whole file to is refused at once. libtiff's own allocations are held to
// the allowance beyond the file's size, and its messages are kept for ours
// instead of going to standard error.
#include <tiffio.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "readers/image_samples.hpp"

namespace image {

namespace {

struct Source {
  const unsigned char *b;
  size_t n;
  toff_t at;
  char error[200];
};

tmsize_t read_proc(thandle_t h, void *to, tmsize_t k) {
  Source *s = static_cast<Source *>(h);
  if (k < 0 || s->at >= s->n) return 0;
  size_t left = s->n - size_t(s->at);
  size_t take = size_t(k) < left ? size_t(k) : left;
  std::memcpy(to, s->b + s->at, take);
  s->at += take;
  return tmsize_t(take);
}
tmsize_t write_proc(thandle_t, void *, tmsize_t) { return 0; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  Source *s = static_cast<Source *>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : toff_t(s->n);
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return toff_t(-1);
  s->at = base + off; // a negative offset arrives wrapped, and wraps back
  return s->at;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return toff_t(static_cast<Source *>(h)->n); }
int map_proc(thandle_t, void **, toff_t *) { return 0; }
void unmap_proc(thandle_t, void *, toff_t) {}

int on_error(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
  Source *s = static_cast<Source *>(user);
  if (s->error[0] == '\0') {
    char text[160];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::snprintf(s->error, sizeof s->error, "%s%s%s", module ? module : "", module ? ": " : "", text);
  }
  return 1;
}
int on_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct Tiff {
  TIFF *t = nullptr;
  TIFFOpenOptions *opts = nullptr;
  unsigned char *tile = nullptr;
  ~Tiff() {
    if (tile) _TIFFfree(tile);
    if (t) TIFFClose(t);
    if (opts) TIFFOpenOptionsFree(opts);
  }
};

ImageStatus libtiff_refusal(const Source &s, const char *what, char *message, size_t size) {
  if (s.error[0]) return refuse(message, size, "TIFF file: %s: %s", what, s.error);
  return refuse(message, size, "TIFF file: %s", what);
}

} // namespace

ImageStatus read_tiff(const unsigned char *b, size_t n, const ImageOptions &o, ImageField *out, char *message,
                      size_t size) {
  Source src{b, n, 0, ""};
  Tiff t;
  t.opts = TIFFOpenOptionsAlloc();
  if (!t.opts) return refuse(message, size, "TIFF file: libtiff cannot start");
  uint64_t most = allowance() + n;
  TIFFOpenOptionsSetMaxSingleMemAlloc(t.opts, tmsize_t(most));
  TIFFOpenOptionsSetErrorHandlerExtR(t.opts, on_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(t.opts, on_warning, &src);
  // "rm": read, and never map the file (the bytes are already in memory).
  t.t = TIFFClientOpenExt("field", "rm", &src, read_proc, write_proc, seek_proc, close_proc, size_proc, map_proc,
                          unmap_proc, t.opts);
  if (!t.t) return libtiff_refusal(src, "its header cannot be read", message, size);
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, spp = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(t.t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t.t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t.t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t.t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t.t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t.t, TIFFTAG_PLANARCONFIG, &planar);
  if (width < 1 || height < 1) return refuse(message, size, "TIFF file: the image of %u x %u is empty", height, width);
  if (uint64_t(width) * height > INT_MAX)
    return refuse(message, size, "TIFF file: field of %u x %u values is too large", height, width);
  SampleKind kind;
  if (format == SAMPLEFORMAT_UINT && bits == 8) kind = SampleKind::u8;
  else if (format == SAMPLEFORMAT_UINT && bits == 16) kind = SampleKind::u16;
  else if (format == SAMPLEFORMAT_UINT && bits == 32) kind = SampleKind::u32;
  else if (format == SAMPLEFORMAT_INT && bits == 8) kind = SampleKind::i8;
  else if (format == SAMPLEFORMAT_INT && bits == 16) kind = SampleKind::i16;
  else if (format == SAMPLEFORMAT_INT && bits == 32) kind = SampleKind::i32;
  else if (format == SAMPLEFORMAT_IEEEFP && bits == 32) kind = SampleKind::f32;
  else if (format == SAMPLEFORMAT_IEEEFP && bits == 64) kind = SampleKind::f64;
  else
    return refuse(message, size,
                  "TIFF file: samples of %u bits in sample format %u are not read; 8, 16 and 32-bit integers and "
                  "32 and 64-bit floats are",
                  bits, format);
  int channel = 0;
  if (spp > 1) {
    if (o.channel < 0)
      return refuse(message, size, "TIFF file: %u samples a pixel: pick one channel with --channel, or save it as grey",
                    spp);
    if (o.channel >= spp)
      return refuse(message, size, "TIFF file: --channel %d is beyond its %u channels", o.channel, spp);
    channel = o.channel;
  } else if (o.channel > 0) {
    return refuse(message, size, "TIFF file: --channel %d is beyond its one channel", o.channel);
  }
  const size_t e = sample_bytes(kind);
  const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
  const size_t pixel = separate ? e : e * spp; // bytes of one pixel in the decoded raster
  const size_t row_bytes = pixel * width;
  if (row_bytes > most)
    return refuse(message, size, "TIFF file: a row of %u pixels is more than the file can hold", width);
  if (uint64_t(row_bytes) * height > decoded_limit(n))
    return refuse(message, size, "TIFF file: %u rows of %zu bytes are more than its %zu bytes can hold", height,
                  row_bytes, n);
  GrowBuffer raster;
  if (TIFFIsTiled(t.t)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(t.t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t.t, TIFFTAG_TILELENGTH, &th);
    tmsize_t tile_bytes = TIFFTileSize(t.t);
    if (tw < 1 || th < 1 || tile_bytes <= 0 || uint64_t(tile_bytes) > most ||
        uint64_t(tw) * th * pixel > uint64_t(tile_bytes))
      return libtiff_refusal(src, "its tiles cannot be read", message, size);
    t.tile = static_cast<unsigned char *>(_TIFFmalloc(tile_bytes));
    if (!t.tile) return refuse(message, size, "TIFF file: a tile of %lld bytes cannot be had", (long long)tile_bytes);
    for (uint32_t y = 0; y < height; y += th) {
      uint32_t band_rows = height - y < th ? height - y : th;
      uint64_t band = uint64_t(band_rows) * row_bytes;
      if (band > most) return refuse(message, size, "TIFF file: a band of its tiles is more than the file can hold");
      unsigned char *to = raster.room(size_t(band));
      for (uint32_t x = 0; x < width; x += tw) {
        uint32_t tile = TIFFComputeTile(t.t, x, y, 0, uint16_t(separate ? channel : 0));
        if (TIFFReadEncodedTile(t.t, tile, t.tile, tile_bytes) < 0)
          return libtiff_refusal(src, "a tile cannot be read", message, size);
        uint32_t cols = width - x < tw ? width - x : tw;
        for (uint32_t r = 0; r < band_rows; r++)
          std::memcpy(to + r * row_bytes + x * pixel, t.tile + size_t(r) * tw * pixel, cols * pixel);
      }
      raster.commit(size_t(band));
    }
  } else {
    tmsize_t line = TIFFScanlineSize(t.t);
    if (line <= 0 || size_t(line) != row_bytes) return libtiff_refusal(src, "its rows cannot be read", message, size);
    for (uint32_t r = 0; r < height; r++) {
      if (TIFFReadScanline(t.t, raster.room(row_bytes), r, uint16_t(separate ? channel : 0)) < 0)
        return libtiff_refusal(src, "a row cannot be read", message, size);
      raster.commit(row_bytes);
    }
  }
  SampleLayout l;
  l.base = raster.data() + (separate ? 0 : size_t(channel) * e);
  l.kind = kind;
  l.big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__; // libtiff gives the host's order
  l.col_step = pixel;
  l.row_step = row_bytes;
  out->rows = int(height);
  out->cols = int(width);
  out->float_samples = is_float(kind);
  out->float32 = kind == SampleKind::f32;
  out->values = new_field_from(l, out->rows, out->cols);
  return ImageStatus::ok;
}

} // namespace image
