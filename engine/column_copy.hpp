// The one copy of a field into column order (the order the Grubbs test sums
// in) for every front end that is handed another layout: the analysis
// library for row order and strided views, the Python module for other
// dtypes and masked arrays. The field is walked in square tiles, so that a
// row-order source and the column-order destination both stay in the
// caches, and the tiles are shared among the tool's threads. Plain form: the
// loop over columns, then rows, writing dst in order; the tests hold the two
// to each other bit for bit (a copy does no arithmetic, so every layout and
// thread count gives the same block).
#ifndef VEXARO_ENGINE_COLUMN_COPY_HPP
#define VEXARO_ENGINE_COLUMN_COPY_HPP

#include <cstddef>
#include <cstdint>

#include "engine/threads.hpp"

namespace column_copy {

// Tiles of tile x tile values: 64 rows of 64 doubles read and 64 columns of
// 64 written, 64 KiB in all, within a core's second-level cache.
constexpr ptrdiff_t tile = 64;
// Each worker takes at least this many values, so that a small field is
// copied on the calling thread alone.
constexpr size_t least_per_worker = size_t(1) << 18;

} // namespace column_copy

// dst[c * rows + r] = at(r, c) for every r < rows, c < cols. at is called
// from several threads at once and only reads; it returns the value as a
// double.
template <class At> void copy_to_columns(ptrdiff_t rows, ptrdiff_t cols, At at, double *dst) {
  using column_copy::tile;
  const int64_t row_tiles = (rows + tile - 1) / tile, col_tiles = (cols + tile - 1) / tile;
  const int64_t tiles = row_tiles * col_tiles;
  const int workers = workers_for(size_t(rows) * size_t(cols), column_copy::least_per_worker);
  // Worker w copies the tiles numbered tiles * w / workers up to the next
  // worker's first, numbered down each band of columns in turn, so that it
  // writes one stretch of dst.
  parallel_for(workers, [&](int w) {
    const int64_t first = tiles * w / workers, last = tiles * (w + 1) / workers;
    for (int64_t t = first; t < last; t++) {
      const ptrdiff_t c0 = ptrdiff_t(t / row_tiles) * tile, r0 = ptrdiff_t(t % row_tiles) * tile;
      const ptrdiff_t c1 = c0 + tile < cols ? c0 + tile : cols, r1 = r0 + tile < rows ? r0 + tile : rows;
      for (ptrdiff_t c = c0; c < c1; c++) {
        double *out = dst + c * rows;
        for (ptrdiff_t r = r0; r < r1; r++) out[r] = at(r, c);
      }
    }
  });
}

#endif // VEXARO_ENGINE_COLUMN_COPY_HPP
