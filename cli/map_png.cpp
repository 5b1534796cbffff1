// The --map picture: the field as an 8-bit palette PNG, compressed through
// zlib, one pixel per value, row 0 at the top; a small field is magnified.
//
// Colours: the outliers (the test's positions whose values are finite) red,
// each also ringed in red, NaN blue, +inf magenta, -inf cyan, every other
// value grey from black at the 0.1% quantile of the finite values to white at
// the 99.9% one, values beyond them clamped, so that a few hot values do not
// wash the picture out. The rings have a fixed size in pixels, so that an
// outlier shows on the largest maps; they are drawn over the grey only, may
// overlap, and are cut at the image's edges.
//
// A field with more than map_max_side rows or columns is shown reduced: each
// pixel stands for a block of by x bx values (by = ceil(rows / map_max_side),
// bx likewise, the last blocks of a row or column cut short by the field's
// edge). A block holding an outlier is red, so no outlier disappears; else a
// block holding a value that is not finite takes the colour of its first
// kind in the order NaN, +inf, -inf; else it shows the mean of its values'
// clamped greys. A field whose longer side is at most map_min_side / 2 is
// magnified: each value a square of map_min_side / (longer side) pixels
// (whole pixels), so that it can be looked at.
//
// Memory: the quantiles are selected exactly without a copy of the field: in
// one pass bracketed by a sample of the values, or else by counting passes
// (radix selection on their ordered bit patterns);
// the red pixels are one bit each, and the image is painted and compressed
// one band at a time on each thread, so the picture of a 4096 x 4096 field
// takes about 1 MiB a thread beside the field.
// Every allocation, zlib's included, that the heap refuses ends the program
// through the out-of-memory stop, after the new file is removed.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "cli/map.hpp"
#include "cli/picture_file.hpp"
#include "engine/threads.hpp"
#include "toolkit/core.hpp"

namespace {

constexpr double infinity = HUGE_VAL;
constexpr double low_quantile = 0.001, high_quantile = 0.999;

// Palette: greys 0..grey_levels - 1 from black to white, then the outliers'
// red and the colours of NaN, +inf and -inf.
constexpr int grey_levels = 252;
constexpr uint8_t red_index = 252, nan_index = 253, pos_inf_index = 254, neg_inf_index = 255;
constexpr uint8_t red_colour[3] = {255, 0, 0}, nan_colour[3] = {0, 0, 255}, pos_inf_colour[3] = {255, 0, 255},
                  neg_inf_colour[3] = {0, 200, 200};
// The outliers' rings: pixels from a ring's centre to its inner and outer edge.
constexpr long ring_inner = 7, ring_outer = 10;
// Image rows worked out together.
constexpr size_t band_size = 64;
// Images of at least this many blocks are painted and compressed on the tool's threads.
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

// The palette index of a value that is not finite.
uint8_t special_index(double v) { return std::isnan(v) ? nan_index : v > 0 ? pos_inf_index : neg_inf_index; }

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
  void band(size_t y0, size_t n, uint8_t *out) const {
    if (lay.bx == 1 && lay.by == 1) {
      for (size_t x = 0; x < lay.w; x++) {
        const double *col = values + x * lay.rows + y0;
        for (size_t j = 0; j < n; j++) {
          const size_t bit = (y0 + j) * lay.w + x;
          const double v = col[j];
          uint8_t &o = out[j * lay.pitch() + x];
          if (((*red)[bit >> 3] >> (bit & 7)) & 1) o = red_index;
          else if (!is_finite(v)) o = special_index(v);
          else o = uint8_t(int(grey(v) * (grey_levels - 1) + 0.5));
        }
      }
      return;
    }
    for (size_t x = 0; x < lay.w; x++) {
      double sum[band_size] = {};
      uint8_t special[band_size] = {}; // the block's first kind in NaN, +inf, -inf order; 0: none
      const size_t c0 = x * lay.bx, c1 = std::min(c0 + lay.bx, lay.cols);
      for (size_t c = c0; c < c1; c++) {
        const double *col = values + c * lay.rows;
        for (size_t j = 0; j < n; j++) {
          const size_t r0 = (y0 + j) * lay.by, r1 = std::min(r0 + lay.by, lay.rows);
          for (size_t r = r0; r < r1; r++) {
            double v = col[r];
            if (is_finite(v)) {
              sum[j] += grey(v);
            } else {
              uint8_t k = special_index(v);
              if (special[j] == 0 || k < special[j]) special[j] = k;
            }
          }
        }
      }
      for (size_t j = 0; j < n; j++) {
        const size_t y = y0 + j, bit = y * lay.w + x;
        const size_t r0 = y * lay.by, r1 = std::min(r0 + lay.by, lay.rows);
        uint8_t &o = out[j * lay.pitch() + x];
        if (((*red)[bit >> 3] >> (bit & 7)) & 1) o = red_index;
        else if (special[j] != 0) o = special[j];
        else o = uint8_t(int(sum[j] / double((c1 - c0) * (r1 - r0)) * (grey_levels - 1) + 0.5));
      }
    }
  }
};

// The rings around the outliers, drawn in red over the grey pixels of each
// image row as it is written (never over an outlier's own colour or a value
// that is not finite). A ring is centred on its outlier's block: on a pixel
// centre when the zoom is odd, on a pixel corner when it is even; with dx, dy
// the offsets in half pixels from there to a pixel's centre, the pixel is on
// the ring when (2 ring_inner)^2 <= dx^2 + dy^2 <= (2 ring_outer)^2.
struct Rings {
  // The pixel at or right below and right of each centre, as y << 32 | x,
  // ascending: the order the rows are written in.
  std::vector<uint64_t> centres;
  struct Span {
    long from, to; // pixels from the centre's pixel across, both included
  };
  // For each row offset dy from -reach to reach, the ring's spans in that row.
  std::vector<Span> spans;
  std::vector<size_t> row_start; // spans of offset dy: row_start[dy + reach] .. row_start[dy + reach + 1]
  static constexpr long reach = ring_outer + 1;
  void shape(bool odd) {
    const long shift = odd ? 0 : 1, in2 = 4 * ring_inner * ring_inner, out2 = 4 * ring_outer * ring_outer;
    row_start.assign(1, 0);
    for (long dy = -reach; dy <= reach; dy++) {
      const long ey = 2 * dy + shift;
      bool open = false;
      for (long dx = -reach; dx <= reach + 1; dx++) {
        const long ex = 2 * dx + shift, d2 = ex * ex + ey * ey;
        const bool on = dx <= reach && d2 >= in2 && d2 <= out2;
        if (on && !open) spans.push_back(Span{dx, dx});
        if (on) spans.back().to = dx;
        open = on;
      }
      row_start.push_back(spans.size());
    }
  }

  // The first centre whose ring may reach image row y or a row below it.
  std::vector<uint64_t>::const_iterator from_row(size_t y) const {
    const uint64_t above = long(y) > reach ? uint64_t(long(y) - reach) << 32 : 0;
    return std::lower_bound(centres.begin(), centres.end(), above);
  }
  bool touch(size_t y) const {
    auto c = from_row(y);
    return c != centres.end() && long(*c >> 32) - reach <= long(y);
  }
  // Draws the rings' pixels of image row y into row.
  void paint(size_t y, uint8_t *row, size_t width) const {
    const long ly = long(y);
    for (auto c = from_row(y); c != centres.end() && long(*c >> 32) - reach <= ly; ++c) {
      const long dy = ly - long(*c >> 32), cx = long(*c & 0xffffffffu);
      for (size_t s = row_start[size_t(dy + reach)]; s < row_start[size_t(dy + reach) + 1]; s++) {
        const long from = std::max(cx + spans[s].from, 0L), to = std::min(cx + spans[s].to, long(width) - 1);
        for (long x = from; x <= to; x++)
          if (row[x] < grey_levels) row[x] = red_index;
      }
    }
  }
};

// ---- Writing --------------------------------------------------------------

// The image is compressed in segments of one band of blocks each (band_size
// x zoom image rows), each segment a raw deflate stream of its own that ends
// on a byte boundary (Z_SYNC_FLUSH; the last one Z_FINISH), so that segments
// can be compressed side by side on the tool's threads and joined: one zlib
// stream, its Adler-32 combined from theirs, each segment one IDAT chunk. The
// segments do not depend on the thread count, nor do the file's bytes. A
// segment's first row is unfiltered, its later rows of a magnified image are
// differences from the row above (PNG's filter Up: each repeated row becomes
// one run); zlib's fastest level with Z_RLE (runs and Huffman codes) keeps
// the compression about as fast as writing the image stored.

// zlib's allocations come from the C++ heap without exceptions; a refusal is
// remembered, so that the writer can tell it from other failures.
struct ZlibHeap {
  bool refused = false;
};
voidpf zlib_allocate(voidpf heap, uInt items, uInt size) {
  void *p = ::operator new(size_t(items) * size_t(size), std::nothrow);
  if (!p) static_cast<ZlibHeap *>(heap)->refused = true;
  return p;
}
void zlib_release(voidpf, voidpf p) { ::operator delete(p); }

// One segment's compressed bytes and where it stands.
struct Segment {
  std::vector<uint8_t> out; // the deflate stream, its first two bytes kept for the zlib header
  size_t used = 0;          // bytes of out filled
  uLong adler = 1;          // of the segment's filtered rows
  size_t raw = 0;           // their length
  ZlibHeap heap;
  bool failed = false; // zlib refused or overflowed out
};

// What one worker needs: its band of blocks and two image rows.
struct Scratch {
  std::vector<uint8_t> band, row, above, filtered;
};

struct MapWriter {
  const Painter *painter;
  const Rings *rings;
  size_t width; // of the image
  size_t segments;
  std::vector<Segment> *seg;
  std::vector<Scratch> *scratch;

  size_t segment_rows() const { return band_size * painter->lay.zoom; }

  // Compresses segment k into the segment and with the scratch of worker w.
  void compress(size_t k, size_t w) const {
    Segment &g = (*seg)[w];
    Scratch &sc = (*scratch)[w];
    g.used = 2;
    g.adler = adler32(0, nullptr, 0);
    g.raw = 0;
    g.failed = false;
    const Layout &lay = painter->lay;
    const size_t zoom = lay.zoom, y0 = k * band_size, n = std::min(band_size, lay.h - y0);
    painter->band(y0, n, sc.band.data());
    z_stream z{};
    z.zalloc = zlib_allocate;
    z.zfree = zlib_release;
    z.opaque = &g.heap;
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
      g.failed = true;
      return;
    }
    z.next_out = g.out.data() + g.used;
    z.avail_out = uInt(g.out.size() - g.used);
    bool ok = true;
    const size_t rows = n * zoom;
    for (size_t i = 0; i < rows && ok; i++) {
      const size_t y = y0 * zoom + i;
      const uint8_t *blocks = sc.band.data() + (i / zoom) * lay.pitch();
      uint8_t *row = sc.row.data() + 1;
      if (zoom > 1)
        for (size_t x = 0; x < lay.w; x++) std::memset(row + x * zoom, blocks[x], zoom);
      else std::memcpy(row, blocks, width);
      rings->paint(y, row, width);
      const uint8_t *put = sc.row.data();
      if (zoom > 1 && i > 0) { // filter Up
        sc.filtered[0] = 2;
        for (size_t x = 0; x < width; x++) sc.filtered[x + 1] = uint8_t(row[x] - sc.above[x + 1]);
        put = sc.filtered.data();
      } else {
        sc.row[0] = 0;
      }
      g.adler = adler32(g.adler, put, uInt(width + 1));
      g.raw += width + 1;
      z.next_in = const_cast<Bytef *>(put);
      z.avail_in = uInt(width + 1);
      const bool end = i + 1 == rows;
      const int flush = !end ? Z_NO_FLUSH : k + 1 == segments ? Z_FINISH : Z_SYNC_FLUSH;
      const int r = deflate(&z, flush);
      ok = (r == Z_OK || r == Z_STREAM_END) && z.avail_in == 0 && z.avail_out > 0 &&
           (!end || flush != Z_FINISH || r == Z_STREAM_END);
      std::swap(sc.row, sc.above);
    }
    g.used = g.out.size() - z.avail_out;
    deflateEnd(&z);
    if (!ok) g.failed = true;
  }
};

void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// One PNG chunk: length, type, data, CRC of type and data.
bool put_chunk(FILE *f, const char *type, const uint8_t *data, size_t n) {
  uint8_t head[8], tail[4];
  put32(head, uint32_t(n));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (n > 0) crc = crc32(crc, data, uInt(n));
  put32(tail, uint32_t(crc));
  return std::fwrite(head, 1, 8, f) == 8 && (n == 0 || std::fwrite(data, 1, n, f) == n) &&
         std::fwrite(tail, 1, 4, f) == 4;
}

// The map of in written into file; false when the write failed (errno set).
// An allocation refused, here or in zlib, throws std::bad_alloc.
bool write_map(PictureFile *file, const MapInput *in) {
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
  Rings rings;
  for (int k = 0; k < in->n_positions; k++) {
    int p = in->positions[k];
    if (p < 0 || size_t(p) >= n || !is_finite(in->values[p])) continue;
    size_t c = size_t(p) / lay.rows, r = size_t(p) % lay.rows;
    size_t y = r / lay.by, x = c / lay.bx, bit = y * lay.w + x;
    if ((red[bit >> 3] >> (bit & 7)) & 1) continue;
    red[bit >> 3] = uint8_t(red[bit >> 3] | (1u << (bit & 7)));
    rings.centres.push_back(uint64_t(y * lay.zoom + lay.zoom / 2) << 32 | uint64_t(x * lay.zoom + lay.zoom / 2));
  }
  std::sort(rings.centres.begin(), rings.centres.end());
  rings.shape(lay.zoom % 2 == 1);
  painter.red = &red;

  const size_t width = lay.w * lay.zoom, height = lay.h * lay.zoom;
  const size_t segments = (lay.h + band_size - 1) / band_size;
  // Segments are compressed a round at a time, one a worker; large images on
  // the tool's threads.
  const size_t workers = lay.w * lay.h >= parallel_pixels ? std::min(size_t(tool_threads()), segments) : size_t(1);
  std::vector<Segment> seg(workers);
  std::vector<Scratch> scratch(workers);
  const size_t raw = band_size * lay.zoom * (width + 1);
  for (size_t w = 0; w < workers; w++) {
    // Deflate's output never exceeds its input by more than a few bytes per
    // 16 KiB: an eighth more is room enough.
    seg[w].out.resize(raw + raw / 8 + 64);
    scratch[w].band.resize(band_size * lay.pitch());
    scratch[w].row.resize(width + 1);
    scratch[w].above.resize(width + 1);
    scratch[w].filtered.resize(width + 1);
  }
  MapWriter writer{&painter, &rings, width, segments, &seg, &scratch};

  FILE *f = file->stream();
  uint8_t ihdr[13];
  put32(ihdr, uint32_t(width));
  put32(ihdr + 4, uint32_t(height));
  ihdr[8] = 8, ihdr[9] = 3, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0; // 8-bit palette, no interlace
  uint8_t palette[3 * 256];
  for (int i = 0; i < grey_levels; i++)
    std::memset(palette + 3 * i, (i * 255 + (grey_levels - 1) / 2) / (grey_levels - 1), 3);
  std::memcpy(palette + 3 * red_index, red_colour, 3);
  std::memcpy(palette + 3 * nan_index, nan_colour, 3);
  std::memcpy(palette + 3 * pos_inf_index, pos_inf_colour, 3);
  std::memcpy(palette + 3 * neg_inf_index, neg_inf_colour, 3);
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  errno = 0;
  bool ok = std::fwrite(signature, 1, 8, f) == 8 && put_chunk(f, "IHDR", ihdr, 13) &&
            put_chunk(f, "PLTE", palette, sizeof palette);
  uLong adler = adler32(0, nullptr, 0);
  for (size_t first = 0; ok && first < segments; first += workers) {
    const size_t count = std::min(workers, segments - first);
    parallel_for(int(count), [&writer, first](int w) { writer.compress(first + size_t(w), size_t(w)); });
    for (size_t w = 0; w < count && ok; w++) {
      Segment &g = seg[w];
      if (g.heap.refused) throw std::bad_alloc();
      if (g.failed) {
        errno = EIO;
        ok = false;
        break;
      }
      adler = adler32_combine(adler, g.adler, z_off_t(g.raw));
      size_t from = 2;
      if (first + w == 0) { // the zlib header: deflate, 32 KiB window, fastest level
        g.out[0] = 0x78;
        g.out[1] = 0x01;
        from = 0;
      }
      if (first + w + 1 == segments) {
        put32(g.out.data() + g.used, uint32_t(adler));
        g.used += 4;
      }
      ok = put_chunk(f, "IDAT", g.out.data() + from, g.used - from);
    }
  }
  ok = ok && put_chunk(f, "IEND", nullptr, 0);
  if (!ok) {
    int err = errno;
    file->abandon();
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
  PictureFile file;
  try {
    if (!file.open(path)) return false;
    return write_map(&file, in) && file.commit();
  } catch (const std::bad_alloc &) {
    file.abandon();
    vx::out_of_memory(": cannot allocate the picture of --map %s\n", path);
  }
}
