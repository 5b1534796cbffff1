// The analysis library's ignore mask (vx_analysis_options' ignore and
// AnalysisCall's): a field analysed with values ignored against the same
// field with NaN there (the same histogram, fit and test, bit for bit; the
// ignored positions listed apart), with the mask in several layouts, a
// caller's record too old to hold the mask, refused mask strides, and the
// command line's entry giving the field's values back.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis.h"
#include "engine/analysis.hpp"
#include "toolkit/core.hpp"

namespace {

constexpr int rows = 37, cols = 23;

// A noisy field in row order with a few far values, a NaN and an infinity.
std::vector<double> noisy_field() {
  std::mt19937_64 gen(11);
  std::normal_distribution<double> normal(5.0, 1.5);
  std::vector<double> v(size_t(rows * cols));
  for (double &x : v) x = normal(gen);
  v[3 * cols + 4] = 40;
  v[20 * cols + 1] = -30;
  v[30 * cols + 22] = 55;
  v[5 * cols + 5] = std::nan("");
  v[9 * cols + 0] = INFINITY;
  return v;
}

// The ignored cells, in row order: a column, a lone far value, the NaN and
// two plain values.
std::vector<unsigned char> ignore_mask() {
  std::vector<unsigned char> m(size_t(rows * cols), 0);
  for (int r = 0; r < rows; r++) m[size_t(r * cols + 7)] = 1;
  m[3 * cols + 4] = 2;   // a far value: not an outlier once ignored
  m[5 * cols + 5] = 255; // the NaN: ignored, not NaN
  m[0] = 1;
  m[36 * cols + 22] = 1;
  return m;
}

std::vector<int> list(const int *p, int n) { return p ? std::vector<int>(p, p + n) : std::vector<int>(); }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Everything but the lists of NaN and ignored positions is the same.
void expect_same_analysis(const vx_analysis_result &a, const vx_analysis_result &b) {
  EXPECT_EQ(a.histogram.bins, b.histogram.bins);
  for (int k = 0; k < VX_ANALYSIS_MAX_BINS; k++) EXPECT_TRUE(same_bits(a.histogram.counts[k], b.histogram.counts[k]));
  for (int i = 0; i < 4; i++) EXPECT_TRUE(same_bits(a.fit.parameters[i], b.fit.parameters[i]));
  EXPECT_TRUE(same_bits(a.corrcoef, b.corrcoef));
  EXPECT_EQ(a.test.n, b.test.n);
  EXPECT_TRUE(same_bits(a.test.critical_value, b.test.critical_value));
  EXPECT_EQ(a.test.iterations, b.test.iterations);
  EXPECT_TRUE(same_bits(a.test.last_mean, b.test.last_mean));
  EXPECT_TRUE(same_bits(a.test.last_sd, b.test.last_sd));
  EXPECT_EQ(list(a.outlier_positions, a.n_outliers), list(b.outlier_positions, b.n_outliers));
  EXPECT_EQ(list(a.infinite_positions, a.n_infinite), list(b.infinite_positions, b.n_infinite));
}

TEST(AnalysisIgnore, IgnoredValuesAreOutOfPlayAsNaNAndListedApart) {
  const std::vector<double> v = noisy_field();
  const std::vector<unsigned char> m = ignore_mask();
  std::vector<double> with_nan = v;
  std::vector<int> ignored; // column order
  for (int c = 0; c < cols; c++)
    for (int r = 0; r < rows; r++)
      if (m[size_t(r * cols + c)]) {
        with_nan[size_t(r * cols + c)] = std::nan("");
        ignored.push_back(c * rows + r);
      }
  vx_analysis_result *expected = nullptr;
  const vx_analysis_field nan_field{with_nan.data(), rows, cols, cols, 1};
  ASSERT_EQ(vx_analysis_run(&nan_field, 0.05, 2, nullptr, &expected, nullptr, 0), VX_ANALYSIS_OK);
  ASSERT_GE(expected->n_outliers, 2);
  EXPECT_EQ(expected->n_ignored, 0);
  EXPECT_EQ(expected->ignored_positions, nullptr);

  // The values in row order and in column order, the mask in row order, in
  // column order and reversed.
  std::vector<double> by_cols(v.size());
  std::vector<unsigned char> mask_cols(m.size());
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      by_cols[size_t(c * rows + r)] = v[size_t(r * cols + c)];
      mask_cols[size_t(c * rows + r)] = m[size_t(r * cols + c)];
    }
  std::vector<unsigned char> mask_back(m.rbegin(), m.rend());
  struct Case {
    vx_analysis_field field;
    const unsigned char *mask;
    ptrdiff_t row_stride, col_stride;
  };
  const Case cases[] = {
      {{v.data(), rows, cols, cols, 1}, m.data(), cols, 1},
      {{by_cols.data(), rows, cols, 1, rows}, m.data(), cols, 1},
      {{by_cols.data(), rows, cols, 1, rows}, mask_cols.data(), 1, rows},
      {{v.data(), rows, cols, cols, 1}, mask_back.data() + m.size() - 1, -cols, -1},
  };
  for (const Case &c : cases) {
    vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
    o.ignore = c.mask;
    o.ignore_row_stride = c.row_stride;
    o.ignore_col_stride = c.col_stride;
    vx_analysis_result *r = nullptr;
    ASSERT_EQ(vx_analysis_run(&c.field, 0.05, 3, &o, &r, nullptr, 0), VX_ANALYSIS_OK);
    expect_same_analysis(*r, *expected);
    EXPECT_EQ(r->test.n, rows * cols);
    EXPECT_EQ(list(r->ignored_positions, r->n_ignored), ignored);
    // Neither NaN nor among the test's positions: the field's one NaN is
    // ignored too.
    EXPECT_EQ(r->n_nan, 0);
    std::vector<int> answer = list(expected->positions, expected->n_positions), kept;
    for (int p : answer)
      if (!std::binary_search(ignored.begin(), ignored.end(), p)) kept.push_back(p);
    EXPECT_EQ(list(r->positions, r->n_positions), kept);
    EXPECT_EQ(r->n_positions, r->n_outliers + r->n_infinite);
    vx_analysis_free(r);
  }
  vx_analysis_free(expected);
}

TEST(AnalysisIgnore, AnEmptyMaskAndAnOldRecordChangeNothing) {
  const std::vector<double> v = noisy_field();
  const std::vector<unsigned char> none(v.size(), 0);
  const vx_analysis_field f{v.data(), rows, cols, cols, 1};
  vx_analysis_result *plain = nullptr, *empty = nullptr, *old = nullptr;
  ASSERT_EQ(vx_analysis_run(&f, 0.05, 1, nullptr, &plain, nullptr, 0), VX_ANALYSIS_OK);
  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.ignore = none.data();
  o.ignore_row_stride = cols;
  o.ignore_col_stride = 1;
  ASSERT_EQ(vx_analysis_run(&f, 0.05, 1, &o, &empty, nullptr, 0), VX_ANALYSIS_OK);
  // A caller whose header ends before the mask: its members are never read.
  vx_analysis_options short_record = o;
  short_record.size = sizeof(size_t);
  short_record.ignore = reinterpret_cast<const unsigned char *>(1);
  ASSERT_EQ(vx_analysis_run(&f, 0.05, 1, &short_record, &old, nullptr, 0), VX_ANALYSIS_OK);
  for (const vx_analysis_result *r : {empty, old}) {
    expect_same_analysis(*r, *plain);
    EXPECT_EQ(list(r->nan_positions, r->n_nan), list(plain->nan_positions, plain->n_nan));
    EXPECT_EQ(list(r->positions, r->n_positions), list(plain->positions, plain->n_positions));
    EXPECT_EQ(r->n_ignored, 0);
  }
  vx_analysis_free(plain);
  vx_analysis_free(empty);
  vx_analysis_free(old);
}

TEST(AnalysisIgnore, MaskStridesBeyondAnyArrayAreRefused) {
  const std::vector<double> v = noisy_field();
  const std::vector<unsigned char> m = ignore_mask();
  const vx_analysis_field f{v.data(), rows, cols, cols, 1};
  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.ignore = m.data();
  o.ignore_row_stride = PTRDIFF_MAX / 8;
  o.ignore_col_stride = 1;
  vx_analysis_result *r = reinterpret_cast<vx_analysis_result *>(&o);
  char message[200] = "";
  EXPECT_EQ(vx_analysis_run(&f, 0.05, 1, &o, &r, message, sizeof message), VX_ANALYSIS_BAD_SIZE);
  EXPECT_STREQ(message, "the ignore mask's strides 1152921504606846975 and 1 reach beyond any array of 37 x 23 values");
  EXPECT_EQ(r, nullptr);
}

TEST(AnalysisIgnore, TheColumnEntryGivesTheValuesBack) {
  const std::vector<double> v = noisy_field();
  const std::vector<unsigned char> m = ignore_mask();
  vec values = vec_new(rows * cols);
  std::vector<unsigned char> mask_cols(m.size());
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      values[c * rows + r] = v[size_t(r * cols + c)];
      mask_cols[size_t(c * rows + r)] = m[size_t(r * cols + c)];
    }
  const std::vector<double> before(values, values + rows * cols);
  AnalysisCall call;
  call.threads = 2;
  call.ignore = mask_cols.data();
  vx_analysis_result *r = nullptr;
  ASSERT_EQ(analyse_columns(values, rows, cols, 0.05, call, &r, nullptr, 0), VX_ANALYSIS_OK);
  for (int p = 0; p < rows * cols; p++) EXPECT_TRUE(same_bits(values[p], before[size_t(p)])) << p;

  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.ignore = m.data();
  o.ignore_row_stride = cols;
  o.ignore_col_stride = 1;
  const vx_analysis_field f{v.data(), rows, cols, cols, 1};
  vx_analysis_result *expected = nullptr;
  ASSERT_EQ(vx_analysis_run(&f, 0.05, 1, &o, &expected, nullptr, 0), VX_ANALYSIS_OK);
  expect_same_analysis(*r, *expected);
  EXPECT_EQ(list(r->ignored_positions, r->n_ignored), list(expected->ignored_positions, expected->n_ignored));
  EXPECT_EQ(list(r->positions, r->n_positions), list(expected->positions, expected->n_positions));
  vx_analysis_free(r);
  vx_analysis_free(expected);
  vec_delete(values);
}

} // namespace
