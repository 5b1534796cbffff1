// The running median's fast form (plain form: median_plain.cpp, which the
// tests hold it to bit for bit). The field is cut into tiles of output
// positions; a tile's region (the tile and the k / 2 positions around it
// that its windows reach, clipped at the field's edges) has its finite
// values sorted once, and each value is replaced by its rank in that order.
// The window then slides over the tile in a serpentine (down a column, one
// step right, up the next), each step taking out the ranks of the row or
// column it leaves and putting in those of the one it enters, on a bit per
// rank (every place of the region has a rank of its own, equal values
// included) and a count per block of 64 ranks. The j-th smallest value is
// found from a block pointer that follows the median from one position to
// the next (it moves little, as the window changes by one row or column),
// then among the set bits of one block. The rank found is mapped back to its value through the sorted
// order.
//
// Why it gives the plain form's medians: the keys order the values as the
// plain form's sort does (by <, with -0 before +0, an order < allows), so
// the j-th smallest rank of a window is that of a value equal to the j-th
// value of the plain form's sorted window. Equal values differ in their bits
// only as -0 and +0, and a sign of zero shows only in a zero median, which
// median_written makes +0 in both forms. The midpoint and the writing of the
// median are the shared inline functions of median_filter.hpp.
//
// Memory: besides out, a scratch per worker of about 28 bytes a place of
// one tile's region (the sort's two buffers of keys and places, 24; the
// ranks, 4): about 0.9 MB up to k = 117 and at most 2.8 MB (a region of
// 318 x 318 places, at k = 255), taken before any work begins, so
// that a heap that cannot supply it gives median_no_memory with nothing
// written. The values by rank are read from the sorted keys.
#include "engine/median_filter.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/threads.hpp"

namespace {

constexpr uint64_t sign_bit = uint64_t(1) << 63;

// An unsigned key whose order is that of the doubles (finite ones: NaN never
// gets a key), -0 just before +0: an order of the two that < allows.
inline uint64_t order_key(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  return (bits & sign_bit) ? ~bits : bits | sign_bit;
}
inline double key_value(uint64_t key) { return std::bit_cast<double>((key & sign_bit) ? key ^ sign_bit : ~key); }

// Sorts the keys key[0][0 .. n) with their places place[0][0 .. n), the
// arrays key[1] and place[1] as long beside them: least significant byte
// first, each byte's pass a stable scatter by its counts, and a byte that
// all keys share (the sign and the high exponent bits of values of one
// range, mostly) not passed over at all. Which of equal keys comes first
// does not matter to the medians. Returns which of the two pairs of arrays
// holds the sorted keys and their places.
int radix_sort(uint64_t *const key[2], uint32_t *const place[2], uint32_t n) {
  uint32_t counts[8][256] = {};
  for (uint32_t i = 0; i < n; i++)
    for (int d = 0; d < 8; d++) counts[d][(key[0][i] >> (8 * d)) & 0xff]++;
  int from = 0;
  for (int d = 0; d < 8; d++) {
    uint32_t *c = counts[d];
    if (n == 0 || c[(key[from][0] >> (8 * d)) & 0xff] == n) continue;
    uint32_t sum = 0;
    for (int v = 0; v < 256; v++) {
      const uint32_t here = c[v];
      c[v] = sum;
      sum += here;
    }
    const uint64_t *k = key[from];
    const uint32_t *p = place[from];
    uint64_t *k_to = key[1 - from];
    uint32_t *p_to = place[1 - from];
    for (uint32_t i = 0; i < n; i++) {
      const uint32_t at = c[(k[i] >> (8 * d)) & 0xff]++;
      k_to[at] = k[i];
      p_to[at] = p[i];
    }
    from = 1 - from;
  }
  return from;
}

// log2 of the ranks a block holds: one 64-bit word of the non-empty bits.
constexpr int block_shift = 6;
constexpr int block_ranks = 1 << block_shift;

// One worker's scratch, sized for the largest region of a tile.
struct Scratch {
  uint64_t *key[2];   // the region's finite values' keys, sorted into one of the two
  uint32_t *place[2]; // with their places in the region (column order)
  int32_t *rank;      // per place of the region: its value's rank, -1 when not finite
  uint64_t *filled;   // per block: bit b set when rank 64 * block + b is in the window
  uint32_t *block;    // per block: the number of its ranks in the window
};

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// The arrays of a Scratch for a region of `places` places, each 64-byte
// aligned, carved from memory when it is given; the bytes they take.
size_t carve(void *memory, size_t places, Scratch *s) {
  const size_t blocks = round_up(places, block_ranks) / block_ranks + 1;
  uintptr_t at = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t start = at;
  auto take = [&](auto *&array, size_t count) {
    at = round_up(at, 64);
    array = reinterpret_cast<std::remove_reference_t<decltype(array)>>(at);
    at += count * sizeof(*array);
  };
  take(s->key[0], places);
  take(s->key[1], places);
  take(s->place[0], places);
  take(s->place[1], places);
  take(s->rank, places);
  take(s->filled, blocks);
  take(s->block, blocks);
  return at - start + 64;
}

// The window's ranks as bits, and the block pointer that follows the
// median: below is the number of ranks in the window in blocks before at.
class RankWindow {
 public:
  RankWindow(const Scratch &s, int blocks) : filled_(s.filled), block_(s.block) {
    std::memset(filled_, 0, sizeof(uint64_t) * size_t(blocks));
    std::memset(block_, 0, sizeof(uint32_t) * size_t(blocks));
  }
  int size() const { return size_; }
  void add(int32_t x) {
    if (x < 0) return;
    filled_[x >> block_shift] |= uint64_t(1) << (x & (block_ranks - 1));
    block_[x >> block_shift]++;
    below_ += (x >> block_shift) < at_;
    size_++;
  }
  void remove(int32_t x) {
    if (x < 0) return;
    filled_[x >> block_shift] &= ~(uint64_t(1) << (x & (block_ranks - 1)));
    block_[x >> block_shift]--;
    below_ -= (x >> block_shift) < at_;
    size_--;
  }
  // The rank of the j-th smallest (from 0) of the window, j < size().
  int32_t select(int j) {
    while (below_ > j) below_ -= block_[--at_];
    while (below_ + int(block_[at_]) <= j) below_ += block_[at_++];
    uint64_t bits = filled_[at_];
    for (int left = j - below_; left > 0; left--) bits &= bits - 1;
    return (at_ << block_shift) + std::countr_zero(bits);
  }

 private:
  uint64_t *filled_;
  uint32_t *block_;
  int at_ = 0;
  int below_ = 0;
  int size_ = 0;
};

struct Field {
  const double *values;
  int rows, cols, h;
  double *out;
};

// The medians of the tile of output rows [r0, r1) and columns [c0, c1).
void tile_medians(const Field &f, int r0, int r1, int c0, int c1, const Scratch &s) {
  const int ra = std::max(0, r0 - f.h), rb = std::min(f.rows, r1 + f.h);
  const int ca = std::max(0, c0 - f.h), cb = std::min(f.cols, c1 + f.h);
  const int height = rb - ra;
  // The region's finite values sorted by key, then ranked.
  uint32_t n = 0;
  for (int c = ca; c < cb; c++) {
    const double *column = f.values + size_t(c) * size_t(f.rows) + size_t(ra);
    const size_t at = size_t(c - ca) * size_t(height);
    for (int r = 0; r < height; r++) {
      s.rank[at + r] = -1;
      if (std::isfinite(column[r])) {
        s.key[0][n] = order_key(column[r]);
        s.place[0][n++] = uint32_t(at + r);
      }
    }
  }
  const int which = radix_sort(s.key, s.place, n);
  const uint64_t *sorted = s.key[which];
  for (uint32_t i = 0; i < n; i++) s.rank[s.place[which][i]] = int32_t(i);
  RankWindow w(s, int(round_up(n, block_ranks) / block_ranks) + 1);
  const int32_t *rank = s.rank;
  // Places in the region of (row, column) of the field.
  auto place = [&](int r, int c) { return size_t(c - ca) * size_t(height) + size_t(r - ra); };
  // The window's rows and columns around (r, c), clipped.
  auto row_lo = [&](int r) { return std::max(0, r - f.h); };
  auto row_hi = [&](int r) { return std::min(f.rows - 1, r + f.h); };
  auto col_lo = [&](int c) { return std::max(0, c - f.h); };
  auto col_hi = [&](int c) { return std::min(f.cols - 1, c + f.h); };
  auto row_in = [&](int r, int c, bool in) {
    const int32_t *p = rank + place(r, col_lo(c));
    for (int cc = col_lo(c); cc <= col_hi(c); cc++, p += height) in ? w.add(*p) : w.remove(*p);
  };
  auto column_in = [&](int c, int r, bool in) {
    const int32_t *p = rank + place(row_lo(r), c);
    const int len = row_hi(r) - row_lo(r) + 1;
    for (int i = 0; i < len; i++) in ? w.add(p[i]) : w.remove(p[i]);
  };
  auto write = [&](int r, int c) {
    const int m = w.size();
    double v = std::numeric_limits<double>::quiet_NaN();
    if (m > 0) {
      if (m % 2) v = key_value(sorted[w.select(m / 2)]);
      else {
        const double a = key_value(sorted[w.select(m / 2 - 1)]);
        v = median_midpoint(a, key_value(sorted[w.select(m / 2)]));
      }
    }
    f.out[size_t(c) * size_t(f.rows) + size_t(r)] = median_written(v);
  };
  for (int c = col_lo(c0); c <= col_hi(c0); c++) column_in(c, r0, true);
  for (int c = c0; c < c1; c++) {
    if (c > c0) {
      const int r = ((c - c0) % 2) ? r1 - 1 : r0; // where the last column ended
      if (c - f.h - 1 >= 0) column_in(c - f.h - 1, r, false);
      if (c + f.h < f.cols) column_in(c + f.h, r, true);
    }
    if ((c - c0) % 2 == 0) {
      for (int r = r0; r < r1; r++) {
        if (r > r0) {
          if (r - f.h - 1 >= 0) row_in(r - f.h - 1, c, false);
          if (r + f.h < f.rows) row_in(r + f.h, c, true);
        }
        write(r, c);
      }
    } else {
      for (int r = r1 - 1; r >= r0; r--) {
        if (r < r1 - 1) {
          if (r + f.h + 1 < f.rows) row_in(r + f.h + 1, c, false);
          if (r - f.h >= 0) row_in(r - f.h, c, true);
        }
        write(r, c);
      }
    }
  }
}

int check_median_call(const double *values, int rows, int cols, int k, int threads, const double *out) {
  if (!values || !out) return median_null_pointer;
  if (rows < 1 || cols < 1 || rows > INT_MAX / cols) return median_bad_size;
  if (k < median_window_min || k > median_window_max || k % 2 == 0) return median_bad_window;
  if (threads < 0) return median_bad_threads;
  return median_ok;
}

} // namespace

MedianTiles median_tiles(int k) {
  // The block pointer's walk from one median to the next is short when a
  // block of 64 ranks holds about one of the window's k^2 values, a region
  // of about 64 k^2 places: a tile side of about 7 k. Regions stay within
  // region_places (a scratch of 0.9 MB, within the second-level cache;
  // larger regions measured no faster) where the windows leave room for a
  // tile side of side_min (k up to 117). Wider windows take tiles of
  // side_min, regions up to 318 x 318 places (2.8 MB at k = 255): on
  // narrower tiles the sort of the windows' reach around each tile
  // outweighs the tile itself (at k = 255, 1.7 us a position on tiles of
  // 24, 0.76 us on tiles of 64).
  constexpr int region_places = 1 << 15, region_side = 181, side_min = 64;
  static_assert(region_side * region_side <= region_places);
  const int side = std::max(side_min, std::min(7 * k, region_side - 2 * (k / 2)));
  return MedianTiles{side, side};
}

int median_background_tiled(const double *values, int rows, int cols, int k, int threads, MedianTiles tiles,
                            double *out) {
  if (int status = check_median_call(values, rows, cols, k, threads, out)) return status;
  if (tiles.rows < 1 || tiles.cols < 1) return median_bad_size;
  const int h = k / 2;
  const int tile_rows = std::min(tiles.rows, rows), tile_cols = std::min(tiles.cols, cols);
  const int down = (rows + tile_rows - 1) / tile_rows, across = (cols + tile_cols - 1) / tile_cols;
  const long long count = (long long)down * across;
  const size_t places = size_t(std::min(rows, tile_rows + 2 * h)) * size_t(std::min(cols, tile_cols + 2 * h));
  const int asked = threads > 0 ? std::min(threads, max_threads) : tool_threads();
  const int workers = int(std::max<long long>(1, std::min<long long>(asked, count)));
  void *memory[max_threads] = {};
  Scratch scratch[max_threads];
  const size_t bytes = carve(nullptr, places, &scratch[0]);
  for (int w = 0; w < workers; w++) {
    memory[w] = std::malloc(bytes);
    if (!memory[w]) {
      for (int v = 0; v < w; v++) std::free(memory[v]);
      return median_no_memory;
    }
    carve(memory[w], places, &scratch[w]);
  }
  const Field f{values, rows, cols, h, out};
  std::atomic<long long> next{0};
  parallel_for(workers, [&](int w) {
    for (long long t; (t = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      const int r0 = int(t % down) * tile_rows, c0 = int(t / down) * tile_cols;
      tile_medians(f, r0, std::min(rows, r0 + tile_rows), c0, std::min(cols, c0 + tile_cols), scratch[w]);
    }
  });
  for (int w = 0; w < workers; w++) std::free(memory[w]);
  return median_ok;
}

int median_background(const double *values, int rows, int cols, int k, int threads, double *out) {
  if (int status = check_median_call(values, rows, cols, k, threads, out)) return status;
  return median_background_tiled(values, rows, cols, k, threads, median_tiles(k), out);
}
