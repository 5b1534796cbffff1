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
// into doubles (read_fits_plain); the two agree bit for bit. Tile-compressed
// images are refused: cfitsio allocates for each tile what the header
// declares, beyond what the file can hold. cfitsio computes a scaled value as raw * BSCALE +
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
#include <memory>
#include <new>

#include "engine/out_of_memory.hpp"
#include "readers/cfitsio_lazy.hpp"
#include "readers/image_samples.hpp"

namespace image {

namespace {

// The library's functions, loaded by the first reading (read_fits_as).
const Cfitsio *cf = nullptr;

// An open memory file, closed on destruction.
struct Fits {
  fitsfile *f = nullptr;
  ~Fits() {
    int s = 0;
    if (f) cf->close_file(f, &s);
  }
};

ImageStatus cfitsio_refusal(int status, const char *what, char *message, size_t size) {
  char text[FLEN_STATUS] = "";
  cf->get_errstatus(status, text);
  cf->clear_errmsg();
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
  if (cf->get_hdu_type(f, &type, status) || type != IMAGE_HDU) return false;
  int naxis = 0;
  LONGLONG naxes[9] = {};
  if (cf->get_img_paramll(f, 9, &h->bitpix, &naxis, naxes, status)) return false;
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
  if (cf->read_key_dbl(f, name, &v, nullptr, status) == KEY_NO_EXIST) {
    *status = 0;
    cf->clear_errmsg();
    return fallback;
  }
  return v;
}

} // namespace

// The plain form of the conversion: cfitsio reads the field row after row into doubles, which grow with the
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
    if (cf->read_img(f, TDOUBLE, first, cols, &nan, row, &any, &status) == 0)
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
    if (cf->movabs_hdu(f, o.hdu + 1, &type, &status)) {
      cf->clear_errmsg();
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
    if (i > 1 && cf->movabs_hdu(f, i, &type, &status)) {
      cf->clear_errmsg();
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

// ---- the HDUs of the file, found here before cfitsio sees any ----
// cfitsio allocates for what a header declares (a table's columns, a
// compressed image's tiles) whatever the file holds. The file's HDUs are
// therefore walked here, from the few keywords that give each one's size,
// and cfitsio is given only the header of the image HDU picked, as a small
// memory file of its own; the data are read here from the file's bytes.

constexpr size_t block = 2880, card = 80;

struct Span {
  size_t header = 0, header_end = 0; // the header's blocks
  uint64_t data_bytes = 0;           // the data's bytes (without padding)
  bool extension = false, image = false, compressed = false, has_data = false;
};

// The integer value of a card "KEYWORD = value", when it is one.
bool card_integer(const unsigned char *c, long long *v) {
  if (c[8] != '=' || c[9] != ' ') return false;
  size_t i = 10;
  while (i < card && c[i] == ' ') i++;
  bool negative = false;
  if (i < card && (c[i] == '+' || c[i] == '-')) negative = c[i++] == '-';
  if (i >= card || c[i] < '0' || c[i] > '9') return false;
  long long x = 0;
  for (; i < card && c[i] >= '0' && c[i] <= '9'; i++) {
    if (x > (LLONG_MAX - 9) / 10) return false;
    x = x * 10 + (c[i] - '0');
  }
  *v = negative ? -x : x;
  return true;
}

bool card_is(const unsigned char *c, const char *key) {
  size_t k = std::strlen(key);
  if (std::memcmp(c, key, k) != 0) return false;
  for (size_t i = k; i < 8; i++)
    if (c[i] != ' ') return false;
  return true;
}

// Whether the value of a card "KEYWORD = value / comment" is a number as
// FITS writes one: an integer, or with integer false also a fixed or
// exponent form (E or D), blanks around it.
bool card_number(const unsigned char *c, bool integer) {
  if (c[8] != '=' || c[9] != ' ') return false;
  size_t i = 10;
  while (i < card && c[i] == ' ') i++;
  if (i < card && (c[i] == '+' || c[i] == '-')) i++;
  size_t digits = 0;
  for (; i < card && c[i] >= '0' && c[i] <= '9'; i++) digits++;
  if (!integer && i < card && c[i] == '.')
    for (i++; i < card && c[i] >= '0' && c[i] <= '9'; i++) digits++;
  if (digits == 0) return false;
  if (!integer && i < card && (c[i] == 'E' || c[i] == 'e' || c[i] == 'D' || c[i] == 'd')) {
    i++;
    if (i < card && (c[i] == '+' || c[i] == '-')) i++;
    size_t exponent = 0;
    for (; i < card && c[i] >= '0' && c[i] <= '9'; i++) exponent++;
    if (exponent == 0) return false;
  }
  while (i < card && c[i] == ' ') i++;
  return i == card || c[i] == '/';
}

// cfitsio's conversion of a keyword's value overruns a buffer of its own
// when the value is long and no number (a fuzzed BLANK card showed it), so
// the scaling keywords of a header are checked here before cfitsio reads
// them: each present one must hold a number.
ImageStatus check_scaling_cards(const unsigned char *h, size_t len, char *message, size_t size) {
  for (size_t at = 0; at + card <= len; at += card) {
    const unsigned char *k = h + at;
    if (card_is(k, "END")) break;
    if (card_is(k, "BLANK") && !card_number(k, true))
      return refuse(message, size, "FITS file: BLANK does not hold an integer");
    for (const char *key : {"BSCALE", "BZERO"})
      if (card_is(k, key) && !card_number(k, false))
        return refuse(message, size, "FITS file: %s does not hold a number", key);
  }
  return ImageStatus::ok;
}

// The string value of a card starts with text (after its quote).
bool card_string_is(const unsigned char *c, const char *text) {
  if (c[8] != '=' || c[9] != ' ') return false;
  size_t i = 10;
  while (i < card && c[i] == ' ') i++;
  size_t k = std::strlen(text);
  return i + 1 + k <= card && c[i] == '\'' && std::memcmp(c + i + 1, text, k) == 0;
}

// The HDU whose header begins at `at`; false when no complete header is there.
bool scan_hdu(const unsigned char *b, size_t n, size_t at, Span *s) {
  *s = Span{};
  s->header = at;
  s->extension = at > 0;
  long long bitpix = 0, naxis = -1, pcount = 0, gcount = 1, axes[1000] = {};
  bool bintable = false, zimage = false;
  for (size_t c = at;; c += card) {
    if (c + card > n) return false;
    const unsigned char *k = b + c;
    long long v;
    if (card_is(k, "END")) {
      s->header_end = (c + card - at + block - 1) / block * block + at;
      break;
    }
    if (c == at && s->extension) {
      if (!card_is(k, "XTENSION")) return false;
      s->image = card_string_is(k, "IMAGE");
      bintable = card_string_is(k, "BINTABLE");
    }
    if (c == at && !s->extension) s->image = true;
    if (card_is(k, "BITPIX") && card_integer(k, &v)) bitpix = v;
    else if (card_is(k, "NAXIS") && card_integer(k, &v)) naxis = v;
    else if (card_is(k, "PCOUNT") && card_integer(k, &v)) pcount = v;
    else if (card_is(k, "GCOUNT") && card_integer(k, &v)) gcount = v;
    else if (card_is(k, "ZIMAGE") && k[8] == '=') zimage = std::memchr(k + 10, 'T', 20) != nullptr;
    else if (std::memcmp(k, "NAXIS", 5) == 0 && k[5] >= '1' && k[5] <= '9' && card_integer(k, &v)) {
      int d = 0, i = 5;
      for (; i < 8 && k[i] >= '0' && k[i] <= '9'; i++) d = d * 10 + (k[i] - '0');
      bool rest_blank = true;
      for (; i < 8; i++) rest_blank = rest_blank && k[i] == ' ';
      if (rest_blank && d >= 1 && d <= 999) axes[d] = v;
    }
  }
  if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 && bitpix != -64) return false;
  if (naxis < 0 || naxis > 999 || pcount < 0 || gcount < 0) return false;
  s->compressed = bintable && zimage;
  // Data: |BITPIX| / 8 x GCOUNT x (PCOUNT + NAXIS1 x ... x NAXISn); none
  // without axes. Beyond 2^62 bytes no file holds them.
  uint64_t count = naxis > 0 ? 1 : 0;
  bool empty = naxis == 0;
  for (long long d = 1; d <= naxis; d++) {
    if (axes[d] < 0) return false;
    if (axes[d] == 0) empty = true;
    if (axes[d] > 0 && count > (uint64_t(1) << 62) / uint64_t(axes[d])) return false;
    count *= uint64_t(axes[d] > 0 ? axes[d] : 0);
  }
  if (naxis > 0) {
    uint64_t bytes = uint64_t(bitpix < 0 ? -bitpix : bitpix) / 8;
    uint64_t total = count + uint64_t(pcount);
    if (total > (uint64_t(1) << 58) || uint64_t(gcount) > (uint64_t(1) << 20)) return false;
    s->data_bytes = bytes * uint64_t(gcount) * total;
  }
  s->has_data = s->image && !empty;
  return true;
}

// The HDU that the options pick (its number in *hdu), or the refusal.
ImageStatus pick_hdu(const unsigned char *b, size_t n, const ImageOptions &o, Span *pick, int *hdu, char *message,
                     size_t size) {
  size_t at = 0;
  bool compressed_seen = false;
  int compressed_hdu = -1;
  for (int i = 0; at < n && i <= 100000; i++) {
    Span s;
    if (!scan_hdu(b, n, at, &s)) {
      if (i == 0) return refuse(message, size, "FITS file: its primary header cannot be read");
      break;
    }
    if (o.hdu == i || (o.hdu < 0 && s.has_data)) {
      if (s.compressed)
        return refuse(message, size,
                      "FITS file: HDU %d is a tile-compressed image, which is not read; decompress it first "
                      "(funpack, or astropy)",
                      i);
      if (!s.has_data) return refuse(message, size, "FITS file: HDU %d holds no image data", i);
      *pick = s;
      *hdu = i;
      return ImageStatus::ok;
    }
    if (s.compressed && !compressed_seen) compressed_seen = true, compressed_hdu = i;
    uint64_t padded = (s.data_bytes + block - 1) / block * block;
    if (padded > n - s.header_end) break;
    at = s.header_end + size_t(padded);
  }
  if (o.hdu >= 0) return refuse(message, size, "FITS file: it has no HDU %d", o.hdu);
  if (compressed_seen)
    return refuse(message, size,
                  "FITS file: HDU %d is a tile-compressed image, which is not read; decompress it first "
                  "(funpack, or astropy)",
                  compressed_hdu);
  return refuse(message, size, "FITS file: neither its primary array nor an image extension holds data");
}

} // namespace

ImageStatus read_fits(const unsigned char *b, size_t n, const ImageOptions &o, ImageField *out, char *message,
                      size_t size) {
  return read_fits_as(b, n, o, false, out, message, size);
}

ImageStatus read_fits_as(const unsigned char *b, size_t n, const ImageOptions &o, bool plain, ImageField *out,
                         char *message, size_t size) {
  if (!(cf = cfitsio(message, size))) return ImageStatus::refused;
  Fits fits;
  int status = 0;
  ImageHdu h;
  int hdu = 0;
  Span span;
  std::unique_ptr<unsigned char[]> header;
  if (plain) {
    // The plain form lets cfitsio walk the whole file (trusted input only).
    void *mem = const_cast<unsigned char *>(b);
    size_t mem_size = n;
    if (cf->open_memfile(&fits.f, "field", READONLY, &mem, &mem_size, 0, nullptr, &status)) {
      fits.f = nullptr;
      return cfitsio_refusal(status, "its header cannot be read", message, size);
    }
    ImageStatus s = find_image(fits.f, o, &h, &hdu, message, size);
    if (s != ImageStatus::ok) return s;
  } else {
    ImageStatus s = pick_hdu(b, n, o, &span, &hdu, message, size);
    if (s != ImageStatus::ok) return s;
    // The picked header alone, as the primary header of a memory file (an
    // extension's first card made SIMPLE); cfitsio reads it read-only.
    size_t len = span.header_end - span.header;
    header.reset(new (std::nothrow) unsigned char[len]);
    if (!header) out_of_memory_bytes(len);
    // The last block may be cut short by the file's end: blanks fill it.
    size_t have = span.header_end <= n ? len : n - span.header;
    std::memcpy(header.get(), b + span.header, have);
    std::memset(header.get() + have, ' ', len - have);
    if (span.extension)
      std::memcpy(header.get(), "SIMPLE  =                    T", 30), std::memset(header.get() + 30, ' ', 50);
    ImageStatus checked = check_scaling_cards(header.get(), len, message, size);
    if (checked != ImageStatus::ok) return checked;
    void *mem = header.get();
    size_t mem_size = len;
    if (cf->open_memfile(&fits.f, "field", READONLY, &mem, &mem_size, 0, nullptr, &status)) {
      fits.f = nullptr;
      return cfitsio_refusal(status, "its header cannot be read", message, size);
    }
    if (!image_here(fits.f, &h, &status)) {
      if (status) return cfitsio_refusal(status, "its header cannot be read", message, size);
      return refuse(message, size, "FITS file: HDU %d holds no image data", hdu);
    }
  }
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
    return refuse(message, size,
                  "FITS file: HDU %d holds a 3-D array of %lld planes: pick one with --plane K (0 to %lld)", hdu,
                  planes, planes - 1);
  }
  long long rows = h.naxes[1], cols = h.naxes[0];
  if (rows < 1 || cols < 1 || rows > INT_MAX || cols > INT_MAX || rows * cols > INT_MAX)
    return refuse(message, size, "FITS file: field of %lld x %lld values is too large", rows, cols);
  out->rows = int(rows);
  out->cols = int(cols);
  out->float_samples = h.bitpix < 0;
  out->float32 = h.bitpix == -32;

  if (plain) {
    return read_fits_plain(fits.f, out->rows, out->cols, plane, h.bitpix < 0, out, message, size);
  }

  uint64_t data = span.header_end;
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
  if (data > n || need > n - data)
    return refuse(message, size, "FITS file: HDU %d's %lld x %lld samples of %zu bytes run past the file's end", hdu,
                  rows, cols, e);
  double scale = key_or(fits.f, "BSCALE", 1.0, &status);
  double zero = key_or(fits.f, "BZERO", 0.0, &status);
  long long blank = 0;
  bool has_blank = false;
  if (h.bitpix > 0 && !status) {
    if (cf->read_key_lnglng(fits.f, "BLANK", &blank, nullptr, &status) == KEY_NO_EXIST) {
      status = 0;
      cf->clear_errmsg();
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
