// The FITS reader: cfitsio opens the file's bytes as a memory file (never a
// name, so none of its extended file names can run a filter, a pipe or a
// download) and reads the headers; the field is the primary array, or the
// first image extension holding data, or HDU opts.hdu (0 the primary). A
// 3-D array gives plane opts.plane. NAXIS1 is the columns and NAXIS2 the
// rows, row 0 the first in the file. BZERO and BSCALE apply, and an integer
// sample equal to BLANK is NaN.
//
// An uncompressed image is converted here straight from the bytes, on the
// tool's threads. Plain form: cfitsio's own fits_read_img of the same image
// into doubles (read_fits_plain, the path of tile-compressed images); the
// two agree bit for bit. cfitsio computes a scaled value as raw * BSCALE +
// BZERO in double and keeps raw as it is when BSCALE is 1 and BZERO 0, and so
// does the conversion here; a 64-bit integer beyond 2^53 rounds to the
// nearest double (with BZERO 2^63, the unsigned convention, the unsigned
// value does).
#include <fitsio.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/out_of_memory.hpp"
#include "readers/image_samples.hpp"

namespace image {

namespace {

// An open memory file, closed on destruction.
struct Fits {
  fitsfile *f = nullptr;
  ~Fits() {
    int s = 0;
    if (f) fits_close_file(f, &s);
  }
};

ImageStatus cfitsio_refusal(int status, const char *what, char *message, size_t size) {
  char text[FLEN_STATUS] = "";
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  return refuse(message, size, "FITS file: %s: %s (cfitsio status %d)", what, text, status);
}

// The image HDU's parameters: BITPIX, its sizes.
struct ImageHdu {
  int bitpix = 0, naxis = 0;
  LONGLONG naxes[3] = {};
};

// Whether the current HDU is an image holding data; its parameters into *h.
bool image_here(fitsfile *f, ImageHdu *h, int *status) {
  int type = 0;
  if (fits_get_hdu_type(f, &type, status) || type != IMAGE_HDU) return false;
  int naxis = 0;
  LONGLONG naxes[9] = {};
  if (fits_get_img_paramll(f, 9, &h->bitpix, &naxis, naxes, status)) return false;
  h->naxis = naxis;
  for (int i = 0; i < 3 && i < naxis; i++) h->naxes[i] = naxes[i];
  if (naxis == 0) return false;
  for (int i = 0; i < naxis && i < 9; i++)
    if (naxes[i] == 0) return false;
  return true;
}

// A keyword's value as a double, or fallback when the header lacks it.
double key_or(fitsfile *f, const char *name, double fallback, int *status) {
  double v = fallback;
  if (*status) return fallback;
  if (fits_read_key_dbl(f, name, &v, nullptr, status) == KEY_NO_EXIST) {
    *status = 0;
    fits_clear_errmsg();
    return fallback;
  }
  return v;
}

} // namespace

// The plain form of the conversion, and the path of compressed images:
// cfitsio reads the field row after row into doubles, which grow with the
// rows decoded, and they are turned into column order once all are there.
// An integer sample equal to BLANK is NaN; floating-point samples are read
// without cfitsio's check for undefined values, which would also turn -0 and
// subnormal numbers into 0 (a NaN stays NaN without it).
ImageStatus read_fits_plain(fitsfile *f, int rows, int cols, long long plane, bool float_image, ImageField *out,
                            char *message, size_t size) {
  long long n = (long long)rows * cols;
  GrowBuffer rows_read;
  int status = 0;
  double nan = float_image ? 0.0 : std::numeric_limits<double>::quiet_NaN();
  for (int r = 0; r < rows && !status; r++) {
    int any = 0;
    LONGLONG first = LONGLONG(plane) * n + LONGLONG(r) * cols + 1;
    double *row = reinterpret_cast<double *>(rows_read.room(sizeof(double) * size_t(cols)));
    if (fits_read_img(f, TDOUBLE, first, cols, &nan, row, &any, &status) == 0)
      rows_read.commit(sizeof(double) * size_t(cols));
  }
  if (status) return cfitsio_refusal(status, "its data cannot be read", message, size);
  SampleLayout l;
  l.base = rows_read.data();
  l.kind = SampleKind::f64;
  l.big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  l.col_step = sizeof(double);
  l.row_step = sizeof(double) * size_t(cols);
  out->values = new_field_from(l, rows, cols);
  return ImageStatus::ok;
}

namespace {

// The HDU the options pick, made the current one; its parameters in *h.
ImageStatus find_image(fitsfile *f, const ImageOptions &o, ImageHdu *h, int *hdu, char *message, size_t size) {
  int status = 0, count = 0;
  if (o.hdu >= 0) {
    int type = 0;
    if (fits_movabs_hdu(f, o.hdu + 1, &type, &status)) {
      fits_clear_errmsg();
      return refuse(message, size, "FITS file: it has no HDU %d", o.hdu);
    }
    if (!image_here(f, h, &status)) {
      if (status) return cfitsio_refusal(status, "its header cannot be read", message, size);
      return refuse(message, size, "FITS file: HDU %d holds no image data", o.hdu);
    }
    *hdu = o.hdu;
    return ImageStatus::ok;
  }
  for (int i = 1;; i++) {
    int type = 0;
    if (i > 1 && fits_movabs_hdu(f, i, &type, &status)) {
      fits_clear_errmsg();
      if (status == END_OF_FILE || status == BAD_HDU_NUM)
        return refuse(message, size, "FITS file: neither its primary array nor an image extension holds data");
      return cfitsio_refusal(status, "its headers cannot be read", message, size);
    }
    if (image_here(f, h, &status)) {
      *hdu = i - 1;
      return ImageStatus::ok;
    }
    if (status) return cfitsio_refusal(status, "its header cannot be read", message, size);
    if (++count > 100000) return refuse(message, size, "FITS file: no image among its first 100000 HDUs");
  }
}

} // namespace

ImageStatus read_fits(const unsigned char *b, size_t n, const ImageOptions &o, ImageField *out, char *message,
                      size_t size) {
  return read_fits_as(b, n, o, false, out, message, size);
}

ImageStatus read_fits_as(const unsigned char *b, size_t n, const ImageOptions &o, bool plain, ImageField *out,
                         char *message, size_t size) {
  Fits fits;
  int status = 0;
  // The memory file is opened read-only: cfitsio reads the bytes and never
  // writes to them or moves them.
  void *mem = const_cast<unsigned char *>(b);
  size_t mem_size = n;
  if (fits_open_memfile(&fits.f, "field", READONLY, &mem, &mem_size, 0, nullptr, &status)) {
    fits.f = nullptr;
    return cfitsio_refusal(status, "its header cannot be read", message, size);
  }
  ImageHdu h;
  int hdu = 0;
  ImageStatus s = find_image(fits.f, o, &h, &hdu, message, size);
  if (s != ImageStatus::ok) return s;
  if (h.naxis == 1 || h.naxis > 3)
    return refuse(message, size, "FITS file: HDU %d holds a %d-D array; a 2-D one (or a plane of a 3-D one) is read",
                  hdu, h.naxis);
  long long planes = h.naxis == 3 ? h.naxes[2] : 1;
  long long plane = 0;
  if (o.plane >= 0) {
    if (h.naxis != 3) return refuse(message, size, "FITS file: --plane applies to a 3-D array; HDU %d is 2-D", hdu);
    if (o.plane >= planes)
      return refuse(message, size, "FITS file: --plane %d is beyond the array's %lld planes (0 to %lld)", o.plane,
                    planes, planes - 1);
    plane = o.plane;
  } else if (planes > 1) {
    return refuse(message, size, "FITS file: HDU %d holds a 3-D array of %lld planes: pick one with --plane K (0 to %lld)",
                  hdu, planes, planes - 1);
  }
  long long rows = h.naxes[1], cols = h.naxes[0];
  if (rows < 1 || cols < 1 || rows > INT_MAX || cols > INT_MAX || rows * cols > INT_MAX)
    return refuse(message, size, "FITS file: field of %lld x %lld values is too large", rows, cols);
  out->rows = int(rows);
  out->cols = int(cols);
  out->float_samples = h.bitpix < 0;

  int compressed = fits_is_compressed_image(fits.f, &status);
  if (status) return cfitsio_refusal(status, "its header cannot be read", message, size);
  if (compressed || plain) {
    // cfitsio decompresses a tile at a time, and the rows decoded are what
    // the file has shown.
    return read_fits_plain(fits.f, out->rows, out->cols, plane, h.bitpix < 0, out, message, size);
  }

  LONGLONG head = 0, data = 0, end = 0;
  if (fits_get_hduaddrll(fits.f, &head, &data, &end, &status))
    return cfitsio_refusal(status, "its header cannot be read", message, size);
  SampleLayout l;
  switch (h.bitpix) {
  case BYTE_IMG: l.kind = SampleKind::u8; break;
  case SHORT_IMG: l.kind = SampleKind::i16; break;
  case LONG_IMG: l.kind = SampleKind::i32; break;
  case LONGLONG_IMG: l.kind = SampleKind::i64; break;
  case FLOAT_IMG: l.kind = SampleKind::f32; break;
  case DOUBLE_IMG: l.kind = SampleKind::f64; break;
  default: return refuse(message, size, "FITS file: BITPIX %d is not read", h.bitpix);
  }
  size_t e = sample_bytes(l.kind);
  uint64_t plane_bytes = uint64_t(rows) * uint64_t(cols) * e;
  uint64_t need = plane_bytes * uint64_t(plane + 1);
  if (data < 0 || uint64_t(data) > n || need > n - uint64_t(data))
    return refuse(message, size, "FITS file: HDU %d's %lld x %lld samples of %zu bytes run past the file's end", hdu,
                  rows, cols, e);
  double scale = key_or(fits.f, "BSCALE", 1.0, &status);
  double zero = key_or(fits.f, "BZERO", 0.0, &status);
  long long blank = 0;
  bool has_blank = false;
  if (h.bitpix > 0 && !status) {
    if (fits_read_key_lnglng(fits.f, "BLANK", &blank, nullptr, &status) == KEY_NO_EXIST) {
      status = 0;
      fits_clear_errmsg();
    } else if (!status) has_blank = true;
  }
  if (status) return cfitsio_refusal(status, "its scaling keywords cannot be read", message, size);
  if (scale == 0) return refuse(message, size, "FITS file: BSCALE is 0");
  l.base = b + data + plane_bytes * uint64_t(plane);
  l.big_endian = true;
  l.col_step = e;
  l.row_step = e * size_t(cols);
  l.scaled = !(scale == 1.0 && zero == 0.0);
  l.scale = scale;
  l.zero = zero;
  l.has_blank = has_blank;
  l.blank = blank;
  out->values = new_field_from(l, out->rows, out->cols);
  return ImageStatus::ok;
}

} // namespace image
