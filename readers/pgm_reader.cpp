// The binary PGM reader ("P5"): a header of width, height and maxval in
// decimal, separated by white space and comments ('#' to the line's end),
// one white-space byte, then the raster row after row, one byte a sample
// when maxval is below 256 and two (big-endian, the most significant byte
// first) when it is 256 to 65535. The samples are the field's values as they
// stand, not divided by maxval. Only the file's first image is read. The
// toolkit's PNM functions (toolkit/io/pnm.h) keep their own 8-bit behaviour.
#include <climits>
#include <cstdint>

#include "readers/image_samples.hpp"

namespace image {

namespace {

bool is_white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next header number at *at; false when there is none or it exceeds max.
bool header_number(const unsigned char *b, size_t n, size_t *at, long long max, long long *v) {
  size_t i = *at;
  for (;;) {
    while (i < n && is_white(b[i])) i++;
    if (i < n && b[i] == '#') {
      while (i < n && b[i] != '\n' && b[i] != '\r') i++;
      continue;
    }
    break;
  }
  if (i >= n || b[i] < '0' || b[i] > '9') return false;
  long long x = 0;
  while (i < n && b[i] >= '0' && b[i] <= '9') {
    x = x * 10 + (b[i++] - '0');
    if (x > max) return false;
  }
  *v = x;
  *at = i;
  return true;
}

} // namespace

ImageStatus read_pgm(const unsigned char *b, size_t n, const ImageOptions &, ImageField *out, char *message,
                     size_t size) {
  size_t at = 2;
  long long width = 0, height = 0, maxval = 0;
  if (!header_number(b, n, &at, INT_MAX, &width) || !header_number(b, n, &at, INT_MAX, &height) ||
      !header_number(b, n, &at, 65535, &maxval))
    return refuse(message, size, "PGM file: its header does not hold a width, a height and a maxval up to 65535");
  if (at >= n || !is_white(b[at])) return refuse(message, size, "PGM file: no white space ends its header");
  at++;
  if (width < 1 || height < 1 || maxval < 1)
    return refuse(message, size, "PGM file: the image of %lld x %lld with maxval %lld is empty", width, height, maxval);
  if (width * height > INT_MAX)
    return refuse(message, size, "PGM file: field of %lld x %lld values is too large", height, width);
  size_t e = maxval > 255 ? 2 : 1;
  uint64_t need = uint64_t(width) * uint64_t(height) * e;
  if (need > n - at)
    return refuse(message, size, "PGM file: %lld x %lld samples of %zu bytes need %llu bytes, the file holds %zu",
                  height, width, e, (unsigned long long)need, n - at);
  SampleLayout l;
  l.base = b + at;
  l.kind = e == 2 ? SampleKind::u16 : SampleKind::u8;
  l.big_endian = true;
  l.col_step = e;
  l.row_step = e * size_t(width);
  out->rows = int(height);
  out->cols = int(width);
  out->values = new_field_from(l, out->rows, out->cols);
  return ImageStatus::ok;
}

} // namespace image
