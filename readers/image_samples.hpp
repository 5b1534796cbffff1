// What the image and array readers share (never installed): how a raster of
// samples lies in memory (kind, byte order, byte steps, FITS scaling and
// BLANK), its conversion into the field's column order, the buffer that
// decoded samples grow in under the readers' allocation rule, the whole file
// read into memory, and each format's reader over the file's bytes.
#ifndef VEXARO_READERS_IMAGE_SAMPLES_HPP
#define VEXARO_READERS_IMAGE_SAMPLES_HPP

#include <cstddef>
#include <cstdint>

#include "readers/image_field.hpp"

namespace image {

enum class SampleKind { u8, i8, u16, i16, u32, i32, u64, i64, f32, f64 };

// Bytes of one sample of the kind.
size_t sample_bytes(SampleKind k);
inline bool is_float(SampleKind k) { return k == SampleKind::f32 || k == SampleKind::f64; }

// A raster of rows x cols samples: sample (r, c) begins at base + r *
// row_step + c * col_step. Its value is the sample as a double (exact for
// every kind but 64-bit integers beyond 2^53, which round to the nearest
// double); FITS's scaling makes it raw * scale + zero unless scale is 1 and
// zero 0, and an integer sample equal to blank is NaN.
struct SampleLayout {
  const unsigned char *base = nullptr;
  SampleKind kind = SampleKind::u8;
  bool big_endian = false;
  size_t row_step = 0, col_step = 0;
  bool scaled = false;
  double scale = 1, zero = 0;
  bool has_blank = false;
  long long blank = 0;
};

// Every value of the raster into dst in column order (dst[c * rows + r]), on
// up to threads threads, in tiles of one cache line of samples across and a
// few hundred rows down, so that a row-order raster and the column-order
// field both stay in the caches. Plain form: samples_to_columns_plain, one
// value after another in row order; the two agree bit for bit.
void samples_to_columns(const SampleLayout &l, int rows, int cols, double *dst, int threads);
void samples_to_columns_plain(const SampleLayout &l, int rows, int cols, double *dst);

// A new field of rows x cols values (a vec of the toolkit, on huge pages
// where the system offers them) converted from l; rows * cols must fit an int.
vec new_field_from(const SampleLayout &l, int rows, int cols);

// The readers' allowance: what a reader may allocate beyond what its input
// has shown (the toolkit's rule, 16 MiB).
uint64_t allowance();

// The most a compressed raster of a file of n bytes may decode to: what
// deflate (PNG's compression, and TIFF's most common) can inflate n bytes to
// at most, 1032 times, plus the allowance. A header declaring more than that
// is refused before its rows are decoded: the file cannot hold it.
constexpr uint64_t max_inflation = 1032;
inline uint64_t decoded_limit(size_t n) { return max_inflation * uint64_t(n) + allowance(); }

// Bytes that grow as a decoder delivers them, row after row or tile after
// tile: it never holds more than what was delivered plus the next step plus
// the allowance. Released on destruction.
class GrowBuffer {
 public:
  GrowBuffer() = default;
  ~GrowBuffer();
  GrowBuffer(const GrowBuffer &) = delete;
  GrowBuffer &operator=(const GrowBuffer &) = delete;
  // Room for n more bytes past size() (ends the program, or unwinds, when the
  // heap has none); the pointer to them.
  unsigned char *room(size_t n);
  // The n bytes at room() are delivered.
  void commit(size_t n) { size_ += n; }
  unsigned char *data() { return data_; }
  size_t size() const { return size_; }

 private:
  unsigned char *data_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

// The readers of the formats: from the file's bytes, a field or the reason
// it is refused (into message, size bytes). Each checks the sizes its header
// declares against what the bytes can hold before allocating for them.
ImageStatus read_npy(const unsigned char *b, size_t n, const ImageOptions &o, ImageField *out, char *message,
                     size_t size);
ImageStatus read_fits(const unsigned char *b, size_t n, const ImageOptions &o, ImageField *out, char *message,
                      size_t size);
// read_fits, or with plain its plain form (cfitsio's own conversion) for every
// image.
ImageStatus read_fits_as(const unsigned char *b, size_t n, const ImageOptions &o, bool plain, ImageField *out,
                         char *message, size_t size);
ImageStatus read_png(const unsigned char *b, size_t n, const ImageOptions &o, ImageField *out, char *message,
                     size_t size);
ImageStatus read_tiff(const unsigned char *b, size_t n, const ImageOptions &o, ImageField *out, char *message,
                      size_t size);
ImageStatus read_pgm(const unsigned char *b, size_t n, const ImageOptions &o, ImageField *out, char *message,
                     size_t size);

// message <- the formatted text, and ImageStatus::refused.
ImageStatus refuse(char *message, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Refuses options that the format has no use for (--hdu and --plane outside
// FITS, --channel outside PNG and TIFF); ImageStatus::ok when there are none.
ImageStatus check_options(FieldFormat f, const ImageOptions &o, char *message, size_t size);

} // namespace image

#endif // VEXARO_READERS_IMAGE_SAMPLES_HPP
