// Where the loader puts each value: value k of the file (row k / cols, column
// k % cols) goes to position c * stride + r of the field, column order, so the
// field is never held twice. Values arrive in row order; they are gathered in
// a small band and written out column by column, a run of rows at a time, so
// that the writes stay within few cache lines and pages. A growing field
// (input of unknown length) starts small and widens its stride by doubling,
// moving the columns apart, until the stride is the row count.
#ifndef VEXARO_READERS_LOAD_PLACE_HPP
#define VEXARO_READERS_LOAD_PLACE_HPP

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/hugepages.hpp"
#include "engine/out_of_memory.hpp"
#include "readers/load_stream.hpp"
#include "toolkit/core.hpp"
#include "toolkit/vec.h"

namespace load {

constexpr size_t band_values = 32768; // values gathered before they are written out

// A new field block of room n doubles, a vector of length 0 laid out by the
// toolkit's core so that the block can grow, on huge pages where the system
// offers them.
inline vec field_block_new(long long n) {
  const size_t bytes = vx::block_bytes(sizeof(double), size_t(n));
  void *block = huge_block_alloc(bytes);
  if (!block) out_of_memory_bytes(bytes);
  return static_cast<vec>(vx::vec_in_block(block, sizeof(double), int(n)));
}

// The block of v resized to hold n doubles; the elements keep their place.
inline vec field_block_resize(vec v, long long n) {
  v = static_cast<vec>(vx::vec_block_resize(v, int(n)));
  huge_pages_advise(vx::block(v), vx::block_bytes(sizeof(double), size_t(n)));
  return v;
}

struct Placer {
  vec field = nullptr; // the field block
  long long rows = 0, cols = 0;
  long long stride = 0; // rows a column has room for
  long long room = 0;   // doubles the block holds
  bool growing = false; // stride and room grow as values arrive
  double *band = nullptr;
  long long band_size = 0;  // values per band, a whole number of rows when rows fit
  long long band_first = 0; // index of the band's first value
  long long from = 0;       // first index held in the band
  long long next = 0;       // index the next value gets

  bool owned = true; // band came from the heap (not lent by reserve)

  Placer() = default;
  Placer(const Placer &) = delete;
  Placer &operator=(const Placer &) = delete;
  ~Placer() {
    if (owned) std::free(band);
  }

  // Makes the band for fields of c columns, if there is none yet; room,
  // when given, holds band_values doubles that serve instead (the caller
  // keeps them beyond the placer's use).
  void reserve(long long c, double *room = nullptr) {
    if (band) return;
    band_size = c <= (long long)band_values ? ((long long)band_values / c) * c : (long long)band_values;
    owned = room == nullptr;
    band = room ? room : static_cast<double *>(std::malloc(size_t(band_size) * sizeof(double)));
    if (!band) out_of_memory_bytes(size_t(band_size) * sizeof(double));
  }

  // Places values into field (room for rows * cols) from index first on;
  // when field is null, a field that grows as values arrive is made.
  void start(vec f, long long r, long long c, long long first) {
    rows = r;
    cols = c;
    reserve(c);
    growing = f == nullptr;
    if (growing) {
      long long r0 = 8192 / cols;
      stride = r0 < 1 ? 1 : (r0 < rows ? r0 : rows);
      room = cols < 1024 ? cols * stride : 1024;
      field = field_block_new(room);
    } else {
      field = f;
      stride = rows;
      room = rows * cols;
    }
    band_first = first - first % band_size;
    from = next = first;
  }

  void put(double v) {
    band[next - band_first] = v;
    if (++next == band_first + band_size) flush();
  }

  // Writes the values gathered so far into the field.
  void flush() {
    if (next > from) {
      long long r0 = from / cols, c0 = from % cols, r1 = (next - 1) / cols, c1 = (next - 1) % cols;
      if (growing) make_room(r1, c1);
      double *dst = field;
      if (r1 - r0 >= 2 || (r1 > r0 && c1 + 1 >= c0)) {
        // Every column is touched: each gets its run of rows.
        for (long long c = 0; c < cols; c++) {
          long long ra = r0 + (c < c0), rb = r1 - (c > c1);
          double *out = dst + c * stride;
          const double *in = band + (ra * cols + c - band_first);
          for (long long r = ra; r <= rb; r++, in += cols) out[r] = *in;
        }
      } else {
        // Within one row, or the end of one and the start of the next.
        long long last = r1 == r0 ? c1 : cols - 1;
        const double *in = band + (from - band_first);
        for (long long c = c0; c <= last; c++) dst[c * stride + r0] = *in++;
        if (r1 > r0)
          for (long long c = 0; c <= c1; c++) dst[c * stride + r1] = *in++;
      }
    }
    if (next == band_first + band_size) band_first = next;
    from = next;
  }

  // Widens the stride to take row r1 (moving the columns written so far to
  // their new places, the last first) and the block to take position
  // c1 * stride + r1 and every column of the rows before.
  void make_room(long long r1, long long c1) {
    if (r1 >= stride) {
      long long grown = stride * 2 > r1 + 1 ? stride * 2 : r1 + 1;
      if (grown > rows) grown = rows;
      if (room < cols * grown) field = field_block_resize(field, cols * grown);
      room = cols * grown;
      for (long long c = cols - 1; c > 0; c--) {
        long long filled = from / cols + (c < from % cols);
        if (filled > 0) std::memmove(field + c * grown, field + c * stride, size_t(filled) * sizeof(double));
      }
      stride = grown;
    }
    long long need = r1 == 0 ? c1 * stride + 1 : cols * stride;
    if (need > room) {
      long long grown = room * 2 > need ? room * 2 : need;
      if (grown > cols * stride) grown = cols * stride;
      field = field_block_resize(field, grown);
      room = grown;
    }
  }
};

} // namespace load

#endif // VEXARO_READERS_LOAD_PLACE_HPP
