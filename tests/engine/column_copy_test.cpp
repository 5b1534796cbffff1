// The tiled copy into column order (engine/column_copy.hpp) held to its
// plain form, the loop over columns then rows, bit for bit: shapes around
// the tile's size and ones large enough to be shared among workers, row
// order, strided and reversed views, on one and several threads.
#include "engine/column_copy.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/threads.hpp"

namespace {

struct Shape {
  ptrdiff_t rows, cols;
};

// A source of rows x cols values with the given element strides, every
// value distinct (its own bit pattern, NaN payloads and negative zero
// among them).
struct Source {
  std::vector<double> store;
  const double *origin;
  ptrdiff_t row_stride, col_stride;
  double at(ptrdiff_t r, ptrdiff_t c) const { return origin[r * row_stride + c * col_stride]; }
};

Source make_source(Shape s, bool reversed, ptrdiff_t gap) {
  Source src;
  const ptrdiff_t width = s.cols * gap; // row order, each value gap elements after the last
  src.store.resize(size_t(s.rows * width));
  for (size_t i = 0; i < src.store.size(); i++) {
    uint64_t bits = 0x7ff8000000000000u | (i * 0x9e3779b97f4a7c15u >> 13);
    if (i % 3 == 1) bits = 0x4000000000000000u + i;
    if (i % 3 == 2) bits = 0x8000000000000000u | i; // negative zero and tiny negatives
    std::memcpy(&src.store[i], &bits, sizeof bits);
  }
  src.row_stride = width;
  src.col_stride = gap;
  src.origin = src.store.data();
  if (reversed) { // the last row first and each row right to left
    src.origin += src.store.size() - size_t(gap);
    src.row_stride = -src.row_stride;
    src.col_stride = -src.col_stride;
  }
  return src;
}

TEST(ColumnCopy, TiledCopyIsThePlainLoopBitForBit) {
  const Shape shapes[] = {{1, 1},    {1, 1000},  {1000, 1},    {63, 65},    {64, 64},
                          {65, 129}, {700, 600}, {1200, 1800}, {2, 1100000}};
  for (Shape s : shapes)
    for (bool reversed : {false, true})
      for (ptrdiff_t gap : {1, 3})
        for (int threads : {1, 3, 8}) {
          SCOPED_TRACE(testing::Message() << s.rows << " x " << s.cols << (reversed ? " reversed" : "") << " gap "
                                          << gap << " threads " << threads);
          const Source src = make_source(s, reversed, gap);
          std::vector<double> plain(size_t(s.rows * s.cols)), tiled(plain.size(), 1.0);
          double *out = plain.data();
          for (ptrdiff_t c = 0; c < s.cols; c++)
            for (ptrdiff_t r = 0; r < s.rows; r++) *out++ = src.at(r, c);
          CallThreads call(threads);
          copy_to_columns(
              s.rows, s.cols, [&src](ptrdiff_t r, ptrdiff_t c) { return src.at(r, c); }, tiled.data());
          ASSERT_EQ(0, std::memcmp(plain.data(), tiled.data(), plain.size() * sizeof(double)));
        }
}

} // namespace
