// The analysis library reads a field in column order where it lies: under a
// heap that refuses any block as large as the field, such a field is still
// analysed, while the same values in row order, which are copied into column
// order once, are refused for want of memory. This binary's own malloc,
// calloc and realloc do the refusing, so it is built without the
// sanitizers' allocator, whose place they would take.
#include <cstddef>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis.h"
#include "tests/own_heap.hpp"
#include "toolkit/random/random.h"

#if VEXARO_OWN_MALLOC
namespace {
size_t refuse_from = 0; // blocks of at least this many bytes are refused; 0: none
bool refused(size_t n) { return refuse_from && n >= refuse_from; }
} // namespace

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

extern "C" void *malloc(size_t n) { return refused(n) ? nullptr : __libc_malloc(n); }
extern "C" void *calloc(size_t n, size_t size) { return refused(n * size) ? nullptr : __libc_calloc(n, size); }
extern "C" void *realloc(void *p, size_t n) { return refused(n) ? nullptr : __libc_realloc(p, n); }
#endif

namespace {

TEST(AnalysisCopy, ColumnOrderIsReadWhereItLies) {
#if !VEXARO_OWN_MALLOC
  GTEST_SKIP() << "the sanitizers' allocator cannot be made to refuse blocks here";
#else
  const int rows = 300, cols = 200;
  std::vector<double> by_column(size_t(rows) * cols), by_row(by_column.size());
  it_seed(5);
  for (int c = 0; c < cols; c++)
    for (int r = 0; r < rows; r++) {
      const double v = 3 + it_randn();
      by_column[size_t(c) * rows + size_t(r)] = v;
      by_row[size_t(r) * cols + size_t(c)] = v;
    }
  const vx_analysis_field columns{by_column.data(), rows, cols, 1, rows};
  const vx_analysis_field row_major{by_row.data(), rows, cols, cols, 1};
  char message[256];
  refuse_from = by_column.size() * sizeof(double);
  vx_analysis_result *a = nullptr, *b = nullptr;
  const int column_status = vx_analysis_run(&columns, 0.05, 1, nullptr, &a, message, sizeof message);
  const int row_status = vx_analysis_run(&row_major, 0.05, 1, nullptr, &b, message, sizeof message);
  refuse_from = 0;
  EXPECT_EQ(column_status, VX_ANALYSIS_OK) << message;
  EXPECT_EQ(row_status, VX_ANALYSIS_NO_MEMORY);
  EXPECT_EQ(b, nullptr);
  ASSERT_NE(a, nullptr);
  // The same field without the refusing heap, copied, gives the same answer.
  ASSERT_EQ(vx_analysis_run(&row_major, 0.05, 1, nullptr, &b, message, sizeof message), VX_ANALYSIS_OK);
  EXPECT_EQ(a->n_positions, b->n_positions);
  for (int k = 0; k < 4; k++) EXPECT_EQ(a->fit.parameters[k], b->fit.parameters[k]);
  vx_analysis_free(a);
  vx_analysis_free(b);
#endif
}

} // namespace
