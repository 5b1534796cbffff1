// The --map picture: the field as an 8-bit palette PNG written through libpng,
// one pixel per value, row 0 at the top; a small field is magnified.
//
// Colours: the outliers (the test's positions whose values are finite) red,
// NaN and infinite values blue, every other value grey from black at the 0.1%
// quantile of the finite values to white at the 99.9% one, values beyond
// them clamped, so that a few hot values do not wash the picture out.
//
// A field with more than map_max_side rows or columns is shown reduced: each
// pixel stands for a block of by x bx values (by = ceil(rows / map_max_side),
// bx likewise, the last blocks of a row or column cut short by the field's
// edge). A block holding an outlier is red, so no outlier disappears; else a
// block holding a NaN or infinite value is blue; else it shows the mean of its
// values' clamped greys. A field whose longer side is at most map_min_side / 2
// is magnified: each value a square of map_min_side / (longer side) pixels
// (whole pixels), so that it can be looked at.
//
// Memory: the quantiles are selected exactly without a copy of the field: in
// one pass bracketed by a sample of the values, or else by counting passes
// (radix selection on their ordered bit patterns);
// the red pixels are one bit each, and the image is written one row at a time,
// so the picture of a 4096 x 4096 field takes about 3 MiB beside the field.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

#include "tool/map.hpp"
#include "tool/threads.hpp"

namespace {

constexpr double infinity = HUGE_VAL;
constexpr double low_quantile = 0.001, high_quantile = 0.999;

// Palette: greys 0..grey_levels - 1 from black to white, then red and blue.
constexpr int grey_levels = 254;
constexpr png_byte red_index = 254, blue_index = 255;
// Image rows worked out together; images up to this many pixels compressed.
constexpr size_t band_size = 64;
constexpr size_t compress_limit = size_t(1) << 20;
// Images of at least this many blocks are painted on the tool's threads.
constexpr size_t parallel_pixels = size_t(1) << 20;

bool is_finite(double v) { return std::fabs(v) < infinity; }

// ---- Quantiles ------------------------------------------------------------

// The bit pattern of v as an unsigned key in the order of the values: -0
// before +0, negative values with all bits flipped, others with the sign set.
uint64_t order_key(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return (u >> 63) ? ~u : (u | (uint64_t(1) << 63));
}

double key_value(uint64_t key) {
  uint64_t u = (key >> 63) ? (key & ~(uint64_t(1) << 63)) : ~key;
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

constexpr int digit_bits = 16;
constexpr size_t digit_entries = size_t(1) << digit_bits;
// A bucket this small is gathered and selected in place of further counting.
constexpr uint64_t gather_size = 1 << 16;

// One rank being selected: the top `known` bits of its key, the rank among the
// finite values sharing them, and how many those are.
struct Target {
  uint64_t prefix = 0;
  int known = 0;
  uint64_t rank = 0, in_bucket = 0;
  bool done = false;
  uint64_t key = 0;
  bool gather = false;
  std::vector<uint32_t> counts;
  std::vector<double> gathered;

  bool holds(uint64_t k) const { return known == 0 || (k >> (64 - known)) == prefix; }
  unsigned digit(uint64_t k) const { return unsigned(k >> (64 - known - digit_bits)) & (digit_entries - 1); }

  // Takes the next digit from counts of the values sharing the prefix.
  void descend(const uint32_t *c) {
    unsigned d = 0;
    while (rank >= c[d]) rank -= c[d++];
    prefix = (prefix << digit_bits) | d;
    known += digit_bits;
    in_bucket = c[d];
    if (known == 64) {
      done = true;
      key = prefix;
    }
  }
};

// The rank round(q (n - 1)) among n values.
uint64_t rank_of(double q, uint64_t n) {
  double r = std::nearbyint(q * double(n - 1));
  return r <= 0 ? 0 : r >= double(n - 1) ? n - 1 : uint64_t(r);
}

// Fields this large first try one pass bracketed by a sample.
constexpr size_t sample_from = size_t(1) << 20;
constexpr size_t sample_chunks = 64, sample_chunk = 1024;
constexpr uint64_t sample_margin = 96; // sample ranks each side of the estimate

// The keys of both ranks in one pass over x, when a sample brackets them: the
// sample (sample_chunks runs of sample_chunk values spread over x) gives for each rank a
// range of keys that should hold it; the pass counts the finite values and
// those below each range and gathers those inside, and the rank is selected
// among these when it falls inside. false, with nothing decided, when a range
// misses its rank or holds too many values: the counting passes then decide.
bool sampled_ranks(const double *x, size_t count, const double q[2], uint64_t key[2]) {
  std::vector<uint64_t> sample;
  sample.reserve(sample_chunks * sample_chunk);
  for (size_t k = 0; k < sample_chunks; k++) {
    const size_t start = (count - sample_chunk) / (sample_chunks - 1) * k;
    for (size_t i = start; i < start + sample_chunk; i++)
      if (is_finite(x[i])) sample.push_back(order_key(x[i]));
  }
  if (sample.size() < sample_chunk) return false;
  std::sort(sample.begin(), sample.end());
  const uint64_t s = sample.size();
  uint64_t from[2], to[2]; // the keys from[t] .. to[t] hold rank t
  for (int t = 0; t < 2; t++) {
    uint64_t r = rank_of(q[t], s);
    from[t] = r >= sample_margin ? sample[r - sample_margin] : 0;
    to[t] = r + sample_margin < s ? sample[r + sample_margin] : UINT64_MAX;
  }
  const size_t room = size_t(4 * sample_margin) * (count / s + 1);
  std::vector<uint64_t> inside[2];
  uint64_t below[2] = {0, 0}, n = 0;
  for (size_t i = 0; i < count; i++) {
    if (!is_finite(x[i])) continue;
    const uint64_t k = order_key(x[i]);
    n++;
    for (int t = 0; t < 2; t++) {
      if (k < from[t]) below[t]++;
      else if (k <= to[t]) inside[t].push_back(k);
    }
    if (inside[0].size() > room || inside[1].size() > room) return false;
  }
  for (int t = 0; t < 2; t++) {
    const uint64_t r = rank_of(q[t], n);
    if (r < below[t] || r - below[t] >= inside[t].size()) return false;
    auto at = inside[t].begin() + long(r - below[t]);
    std::nth_element(inside[t].begin(), at, inside[t].end());
    key[t] = *at;
  }
  return true;
}

} // namespace

bool map_finite_quantiles(const double *x, size_t count, double q_lo, double q_hi, double *lo, double *hi) {
  if (count > UINT32_MAX) return false;
  const double q[2] = {q_lo, q_hi};
  uint64_t key[2];
  if (count >= sample_from && sampled_ranks(x, count, q, key)) {
    *lo = key_value(key[0]);
    *hi = key_value(key[1]);
    return true;
  }
  // The first pass counts the top digit of every finite value, shared by both
  // ranks; later passes look only at the values sharing a rank's prefix.
  // Four sets of counters, so that runs of values in one bucket do not wait
  // on each other's increments.
  std::vector<uint32_t> lanes(4 * digit_entries, 0), top(digit_entries);
  size_t i = 0;
  for (; i + 4 <= count; i += 4)
    for (size_t l = 0; l < 4; l++)
      if (is_finite(x[i + l])) lanes[l * digit_entries + (order_key(x[i + l]) >> (64 - digit_bits))]++;
  for (; i < count; i++)
    if (is_finite(x[i])) lanes[order_key(x[i]) >> (64 - digit_bits)]++;
  uint64_t n = 0;
  for (size_t d = 0; d < digit_entries; d++) {
    top[d] = lanes[d] + lanes[digit_entries + d] + lanes[2 * digit_entries + d] + lanes[3 * digit_entries + d];
    n += top[d];
  }
  if (n == 0) return false;

  Target t[2];
  for (int i = 0; i < 2; i++) {
    t[i].rank = rank_of(q[i], n);
    t[i].descend(top.data());
  }

  while (!t[0].done || !t[1].done) {
    // The second rank shares the first one's pass when it sits in the same bucket.
    const bool shared = !t[1].done && !t[0].done && t[1].prefix == t[0].prefix && t[1].known == t[0].known;
    for (int i = 0; i < 2; i++) {
      Target &s = t[i];
      if (s.done || (i == 1 && shared)) continue;
      s.gather = s.in_bucket <= gather_size;
      if (s.gather) {
        s.gathered.clear();
        s.gathered.reserve(size_t(s.in_bucket));
      } else {
        s.counts.assign(digit_entries, 0);
      }
    }
    const int active = shared ? 1 : 2;
    for (size_t i = 0; i < count; i++) {
      double v = x[i];
      if (!is_finite(v)) continue;
      uint64_t k = order_key(v);
      for (int j = 0; j < active; j++) {
        Target &s = t[j];
        if (s.done || !s.holds(k)) continue;
        if (s.gather) s.gathered.push_back(v);
        else s.counts[s.digit(k)]++;
      }
    }
    for (int i = 0; i < 2; i++) {
      Target &s = t[i];
      if (s.done) continue;
      Target &from = (i == 1 && shared) ? t[0] : s;
      if (from.gather) {
        // Keys, not values, so that -0 sorts before +0 as in the counting passes.
        std::vector<uint64_t> keys(from.gathered.size());
        for (size_t j = 0; j < keys.size(); j++) keys[j] = order_key(from.gathered[j]);
        std::nth_element(keys.begin(), keys.begin() + long(s.rank), keys.end());
        s.key = keys[size_t(s.rank)];
        s.done = true;
      } else {
        s.descend(from.counts.data());
      }
    }
  }
  *lo = key_value(t[0].key);
  *hi = key_value(t[1].key);
  return true;
}

namespace {

// ---- Rendering ------------------------------------------------------------

struct Layout {
  size_t rows, cols;
  size_t by, bx; // block sides
  size_t h, w;   // blocks down and across
  size_t zoom;   // image pixels per block side
  // Bytes from one row of a band to the next: a cache line more than a row,
  // so that the column a band is filled by does not fall into one cache set.
  size_t pitch() const { return w + 64; }
};

// The palette index of every pixel of one image row.
struct Painter {
  const double *values;
  Layout lay;
  const std::vector<uint8_t> *red; // one bit per pixel, row after row
  bool flat;                       // the quantiles are equal: every grey is the middle one
  double half_lo, scale;           // grey = (v / 2 - lo / 2) * scale, clamped to 0..1

  double grey(double v) const {
    if (flat) return 0.5;
    double g = (v / 2 - half_lo) * scale;
    return g < 0 ? 0 : g > 1 ? 1 : g;
  }

  // Blocks y0 .. y0 + n - 1 down (n <= band_size), into n rows of lay.w indices
  // lay.pitch() apart.
  // Each column's values for the whole band lie together in the field, so the
  // band is filled column by column.
  void band(size_t y0, size_t n, png_byte *out) const {
    if (lay.bx == 1 && lay.by == 1) {
      for (size_t x = 0; x < lay.w; x++) {
        const double *col = values + x * lay.rows + y0;
        for (size_t j = 0; j < n; j++) {
          const size_t bit = (y0 + j) * lay.w + x;
          const double v = col[j];
          png_byte &o = out[j * lay.pitch() + x];
          if (((*red)[bit >> 3] >> (bit & 7)) & 1) o = red_index;
          else if (!is_finite(v)) o = blue_index;
          else o = png_byte(int(grey(v) * (grey_levels - 1) + 0.5));
        }
      }
      return;
    }
    for (size_t x = 0; x < lay.w; x++) {
      double sum[band_size] = {};
      bool special[band_size] = {};
      const size_t c0 = x * lay.bx, c1 = std::min(c0 + lay.bx, lay.cols);
      for (size_t c = c0; c < c1; c++) {
        const double *col = values + c * lay.rows;
        for (size_t j = 0; j < n; j++) {
          const size_t r0 = (y0 + j) * lay.by, r1 = std::min(r0 + lay.by, lay.rows);
          for (size_t r = r0; r < r1; r++) {
            double v = col[r];
            if (is_finite(v)) sum[j] += grey(v);
            else special[j] = true;
          }
        }
      }
      for (size_t j = 0; j < n; j++) {
        const size_t y = y0 + j, bit = y * lay.w + x;
        const size_t r0 = y * lay.by, r1 = std::min(r0 + lay.by, lay.rows);
        png_byte &o = out[j * lay.pitch() + x];
        if (((*red)[bit >> 3] >> (bit & 7)) & 1) o = red_index;
        else if (special[j]) o = blue_index;
        else o = png_byte(int(sum[j] / double((c1 - c0) * (r1 - r0)) * (grey_levels - 1) + 0.5));
      }
    }
  }
};

void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// Writes the image to f; false on any libpng failure. Only plain locals live
// in this frame, as libpng returns from its errors by longjmp. When painted is
// given it holds every row of blocks already (lay.pitch() apart); otherwise
// the rows are painted a band at a time into band.
bool write_png(FILE *f, const Painter *painter, const png_byte *painted, png_byte *band, png_byte *line) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  // Compression: runs and Huffman codes only (zlib's Z_RLE), on the rows as
  // they are, or on their differences from the row above when the field is
  // magnified (each repeated row then becomes one run). Larger images are
  // stored: noise hardly compresses, and coding 16 million pixels would take
  // about as long as the whole analysis.
  const size_t pixels = painter->lay.w * painter->lay.h * painter->lay.zoom * painter->lay.zoom;
  png_set_compression_level(png, pixels <= compress_limit ? 1 : 0);
  png_set_compression_strategy(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, painter->lay.zoom > 1 ? PNG_FILTER_UP : PNG_FILTER_NONE);
  png_set_IHDR(png, info, png_uint_32(painter->lay.w * painter->lay.zoom),
               png_uint_32(painter->lay.h * painter->lay.zoom), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_color palette[256];
  for (int i = 0; i < grey_levels; i++) {
    png_byte g = png_byte((i * 255 + (grey_levels - 1) / 2) / (grey_levels - 1));
    palette[i] = png_color{g, g, g};
  }
  palette[red_index] = png_color{255, 0, 0};
  palette[blue_index] = png_color{0, 0, 255};
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  const size_t zoom = painter->lay.zoom, w = painter->lay.w, h = painter->lay.h;
  for (size_t y = 0; y < h; y += band_size) {
    const size_t n = std::min(band_size, h - y);
    const png_byte *rows = painted ? painted + y * painter->lay.pitch() : band;
    if (!painted) painter->band(y, n, band);
    for (size_t j = 0; j < n; j++) {
      const png_byte *blocks = rows + j * painter->lay.pitch();
      if (zoom == 1) {
        png_write_row(png, const_cast<png_byte *>(blocks)); // libpng only reads the row
        continue;
      }
      for (size_t x = 0; x < w; x++)
        for (size_t i = 0; i < zoom; i++) line[x * zoom + i] = blocks[x];
      for (size_t i = 0; i < zoom; i++) png_write_row(png, line);
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool write_map(const char *path, const MapInput *in) {
  Layout lay;
  lay.rows = size_t(in->rows);
  lay.cols = size_t(in->cols);
  const size_t side = map_max_side;
  lay.by = (lay.rows + side - 1) / side;
  lay.bx = (lay.cols + side - 1) / side;
  lay.h = (lay.rows + lay.by - 1) / lay.by;
  lay.w = (lay.cols + lay.bx - 1) / lay.bx;
  const size_t longer = std::max(lay.rows, lay.cols);
  lay.zoom = longer < size_t(map_min_side) ? size_t(map_min_side) / longer : 1;
  const size_t n = lay.rows * lay.cols;

  double lo = 0, hi = 0;
  bool any_finite = map_finite_quantiles(in->values, n, low_quantile, high_quantile, &lo, &hi);
  Painter painter{in->values, lay, nullptr, !any_finite || !(lo < hi), lo / 2, 0};
  if (!painter.flat) painter.scale = 1 / (hi / 2 - lo / 2);

  std::vector<uint8_t> red((lay.w * lay.h + 7) / 8, 0);
  for (int k = 0; k < in->n_positions; k++) {
    int p = in->positions[k];
    if (p < 0 || size_t(p) >= n || !is_finite(in->values[p])) continue;
    size_t c = size_t(p) / lay.rows, r = size_t(p) % lay.rows;
    size_t bit = (r / lay.by) * lay.w + c / lay.bx;
    red[bit >> 3] = uint8_t(red[bit >> 3] | (1u << (bit & 7)));
  }
  painter.red = &red;
  std::vector<png_byte> band(band_size * lay.pitch()), line(lay.w * lay.zoom);

  // A large image is painted whole first, its bands shared among the tool's
  // threads (each pixel depends on its own values only); then written row by
  // row. Without room for it, the bands are painted as they are written.
  std::vector<png_byte> painted;
  const int workers = tool_threads();
  if (workers > 1 && lay.w * lay.h >= parallel_pixels) {
    try {
      painted.resize(lay.h * lay.pitch());
    } catch (const std::bad_alloc &) {
      painted.clear();
    }
  }
  if (!painted.empty()) {
    struct Work {
      const Painter *painter;
      png_byte *image;
      int workers;
    } work{&painter, painted.data(), workers};
    run_workers(workers, [](void *p, int k) {
      const Work *w = static_cast<const Work *>(p);
      const size_t h = w->painter->lay.h, pitch = w->painter->lay.pitch();
      for (size_t y = size_t(k) * band_size; y < h; y += size_t(w->workers) * band_size)
        w->painter->band(y, std::min(band_size, h - y), w->image + y * pitch);
    }, &work);
  }

  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  errno = 0;
  bool ok = write_png(f, &painter, painted.empty() ? nullptr : painted.data(), band.data(), line.data());
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    std::remove(path);
    errno = err ? err : EIO;
  }
  return ok;
}

} // namespace

bool write_map_png(const char *path, const MapInput *in) {
  if (!path || !in || !in->values || in->rows <= 0 || in->cols <= 0 || in->n_positions < 0 ||
      (in->n_positions > 0 && !in->positions)) {
    errno = EINVAL;
    return false;
  }
  try {
    return write_map(path, in);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return false;
  }
}
