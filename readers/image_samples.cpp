// Samples of an image or array into the field's column order, on the tool's
// threads, and the grown buffer of decoded samples (image_samples.hpp). The
// conversion of one sample is the same function on both paths, so the tiled
// path and the plain one differ only in the order the values are written.
#include "readers/image_samples.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/out_of_memory.hpp"
#include "engine/threads.hpp"
#include "readers/load_place.hpp"
#include "toolkit/core.hpp"

#ifndef VEXARO_READ_ALLOWANCE
#define VEXARO_READ_ALLOWANCE (uint64_t(16) << 20)
#endif

namespace image {

namespace {

template <class U> U byte_swap(U u) {
  if constexpr (sizeof(U) == 1) return u;
  else if constexpr (sizeof(U) == 2) return __builtin_bswap16(u);
  else if constexpr (sizeof(U) == 4) return __builtin_bswap32(u);
  else return __builtin_bswap64(u);
}

template <size_t N> struct Unsigned;
template <> struct Unsigned<1> { using type = uint8_t; };
template <> struct Unsigned<2> { using type = uint16_t; };
template <> struct Unsigned<4> { using type = uint32_t; };
template <> struct Unsigned<8> { using type = uint64_t; };

constexpr bool host_big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The sample of type Raw at p as the field's value. Swap, Scaled and Blank
// are l's byte order (against the host's), scaling and BLANK, fixed per call
// so that the tiled loop carries no test of them per value.
template <class Raw, bool Swap, bool Scaled, bool Blank>
inline double sample_value(const unsigned char *p, const SampleLayout &l) {
  using U = typename Unsigned<sizeof(Raw)>::type;
  U u;
  std::memcpy(&u, p, sizeof u);
  if constexpr (Swap) u = byte_swap(u);
  Raw raw;
  std::memcpy(&raw, &u, sizeof raw);
  if constexpr (Blank && std::is_integral_v<Raw>)
    if (static_cast<long long>(raw) == l.blank) return std::numeric_limits<double>::quiet_NaN();
  double v = Scaled ? double(raw) * l.scale + l.zero : double(raw);
  // Every NaN is the one quiet NaN, whatever its sign and payload in the
  // file: the field's text would be "nan", read as that NaN.
  if constexpr (!std::is_integral_v<Raw>)
    if (v != v) return std::numeric_limits<double>::quiet_NaN();
  return v;
}

// The plain form's sample: every property of l tested per value.
template <class Raw> double sample_value(const unsigned char *p, const SampleLayout &l) {
  const bool swap = l.big_endian != host_big_endian;
  if (swap) {
    if (l.scaled)
      return l.has_blank ? sample_value<Raw, true, true, true>(p, l) : sample_value<Raw, true, true, false>(p, l);
    return l.has_blank ? sample_value<Raw, true, false, true>(p, l) : sample_value<Raw, true, false, false>(p, l);
  }
  if (l.scaled)
    return l.has_blank ? sample_value<Raw, false, true, true>(p, l) : sample_value<Raw, false, true, false>(p, l);
  return l.has_blank ? sample_value<Raw, false, false, true>(p, l) : sample_value<Raw, false, false, false>(p, l);
}

template <class Raw> void plain_rows(const SampleLayout &l, int rows, int cols, double *dst) {
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++)
      dst[size_t(c) * size_t(rows) + size_t(r)] =
          sample_value<Raw>(l.base + size_t(r) * l.row_step + size_t(c) * l.col_step, l);
}

// Columns [c0, c1) of the field, in tiles of `across` columns and `down` rows.
template <class Raw, bool Swap, bool Scaled, bool Blank>
void tile_columns(const SampleLayout &l, int rows, int c0, int c1, double *dst) {
  constexpr int across = 64 / sizeof(Raw) > 1 ? int(64 / sizeof(Raw)) : 1;
  constexpr int down = 512;
  for (int cb = c0; cb < c1; cb += across) {
    int ce = cb + across < c1 ? cb + across : c1;
    for (int rb = 0; rb < rows; rb += down) {
      int re = rb + down < rows ? rb + down : rows;
      for (int c = cb; c < ce; c++) {
        double *out = dst + size_t(c) * size_t(rows);
        const unsigned char *col = l.base + size_t(c) * l.col_step;
        for (int r = rb; r < re; r++) out[r] = sample_value<Raw, Swap, Scaled, Blank>(col + size_t(r) * l.row_step, l);
      }
    }
  }
}

template <class Raw> void tiled(const SampleLayout &l, int rows, int cols, double *dst, int threads) {
  // A worker takes at least 64 Ki values: fewer are not worth a thread.
  size_t least_cols = size_t(65536) / size_t(rows) + 1;
  int workers = workers_for(size_t(cols), least_cols);
  if (workers > threads) workers = threads;
  if (workers < 1) workers = 1;
  parallel_for(workers, [&](int w) {
    int c0 = int(int64_t(cols) * w / workers), c1 = int(int64_t(cols) * (w + 1) / workers);
    const bool swap = l.big_endian != host_big_endian;
    if (swap) {
      if (l.scaled)
        l.has_blank ? tile_columns<Raw, true, true, true>(l, rows, c0, c1, dst)
                    : tile_columns<Raw, true, true, false>(l, rows, c0, c1, dst);
      else
        l.has_blank ? tile_columns<Raw, true, false, true>(l, rows, c0, c1, dst)
                    : tile_columns<Raw, true, false, false>(l, rows, c0, c1, dst);
    } else {
      if (l.scaled)
        l.has_blank ? tile_columns<Raw, false, true, true>(l, rows, c0, c1, dst)
                    : tile_columns<Raw, false, true, false>(l, rows, c0, c1, dst);
      else
        l.has_blank ? tile_columns<Raw, false, false, true>(l, rows, c0, c1, dst)
                    : tile_columns<Raw, false, false, false>(l, rows, c0, c1, dst);
    }
  });
}

template <template <class> class F, class... A> void dispatch(SampleKind k, A &&...a) {
  switch (k) {
  case SampleKind::u8: F<uint8_t>::run(a...); break;
  case SampleKind::i8: F<int8_t>::run(a...); break;
  case SampleKind::u16: F<uint16_t>::run(a...); break;
  case SampleKind::i16: F<int16_t>::run(a...); break;
  case SampleKind::u32: F<uint32_t>::run(a...); break;
  case SampleKind::i32: F<int32_t>::run(a...); break;
  case SampleKind::u64: F<uint64_t>::run(a...); break;
  case SampleKind::i64: F<int64_t>::run(a...); break;
  case SampleKind::f32: F<float>::run(a...); break;
  case SampleKind::f64: F<double>::run(a...); break;
  }
}

template <class Raw> struct Plain {
  static void run(const SampleLayout &l, int rows, int cols, double *dst) { plain_rows<Raw>(l, rows, cols, dst); }
};
template <class Raw> struct Tiled {
  static void run(const SampleLayout &l, int rows, int cols, double *dst, int threads) {
    tiled<Raw>(l, rows, cols, dst, threads);
  }
};

} // namespace

size_t sample_bytes(SampleKind k) {
  switch (k) {
  case SampleKind::u8:
  case SampleKind::i8: return 1;
  case SampleKind::u16:
  case SampleKind::i16: return 2;
  case SampleKind::u32:
  case SampleKind::i32:
  case SampleKind::f32: return 4;
  default: return 8;
  }
}

void samples_to_columns(const SampleLayout &l, int rows, int cols, double *dst, int threads) {
  if (rows <= 0 || cols <= 0) return;
  dispatch<Tiled>(l.kind, l, rows, cols, dst, threads);
}

void samples_to_columns_plain(const SampleLayout &l, int rows, int cols, double *dst) {
  if (rows <= 0 || cols <= 0) return;
  dispatch<Plain>(l.kind, l, rows, cols, dst);
}

vec new_field_from(const SampleLayout &l, int rows, int cols) {
  long long n = (long long)rows * cols;
  vec v = load::field_block_new(n);
  v = vx::set_length(v, int(n));
  samples_to_columns(l, rows, cols, v, tool_threads());
  return v;
}

uint64_t allowance() { return VEXARO_READ_ALLOWANCE; }

GrowBuffer::~GrowBuffer() { std::free(data_); }

unsigned char *GrowBuffer::room(size_t n) {
  if (cap_ - size_ < n) {
    // Grown by the allowance at a time beyond the step asked for: the
    // buffer never runs more than that ahead of what was delivered, and
    // realloc of a large block remaps its pages instead of copying them.
    size_t want = size_ + n;
    size_t ahead = size_t(allowance());
    size_t cap = want + (ahead < want ? ahead : want);
    if (cap < want) out_of_memory_bytes(want);
    void *p = std::realloc(data_, cap);
    if (!p) out_of_memory_bytes(cap);
    data_ = static_cast<unsigned char *>(p);
    cap_ = cap;
  }
  return data_ + size_;
}

ImageStatus refuse(char *message, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (size > 0) std::vsnprintf(message, size, fmt, ap);
  va_end(ap);
  return ImageStatus::refused;
}

ImageStatus check_options(FieldFormat f, const ImageOptions &o, char *message, size_t size) {
  const char *name = field_format_name(f);
  if (f != FieldFormat::fits && o.hdu >= 0) return refuse(message, size, "--hdu applies to FITS files, not %s", name);
  if (f != FieldFormat::fits && o.plane >= 0)
    return refuse(message, size, "--plane applies to FITS files, not %s", name);
  if (f != FieldFormat::png && f != FieldFormat::tiff && o.channel >= 0)
    return refuse(message, size, "--channel applies to PNG and TIFF files, not %s", name);
  return ImageStatus::ok;
}

} // namespace image
