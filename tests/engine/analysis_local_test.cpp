// The analysis library's local window (vx_analysis_options' local and
// engine/local_residuals.hpp): an analysis with a window against the plain
// analysis of the residuals made from the plain running median (the same
// histogram, fit and test, bit for bit, the outliers' own values, backgrounds
// and residuals beside), in several layouts, with an ignore mask and on
// several thread counts; the medians at chosen positions by both routes
// against the plain form; the kinds of the residuals of non-finite values;
// refused windows and a caller's record too old to hold the window.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis.h"
#include "engine/analysis.hpp"
#include "engine/local_residuals.hpp"
#include "engine/plain_forms.hpp"
#include "toolkit/core.hpp"

namespace {

constexpr int rows = 41, cols = 29;

std::vector<int> list(const int *p, int n) { return p ? std::vector<int>(p, p + n) : std::vector<int>(); }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A field in column order: noise on a gradient along the rows, rounded to
// quarters so that windows hold ties, with -0 and +0, planted spikes (one at
// a corner, one at an edge), a NaN and an infinity.
std::vector<double> gradient_field() {
  std::mt19937_64 gen(32);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> v(size_t(rows) * cols);
  for (int c = 0; c < cols; c++)
    for (int r = 0; r < rows; r++) v[size_t(c * rows + r)] = std::round(4 * (noise(gen) + 0.5 * c)) / 4;
  for (int p : {0, 5 * rows + 20, 17 * rows + 40, 25 * rows + 3}) v[size_t(p)] += 12;
  v[size_t(3 * rows + 3)] = -0.0;
  v[size_t(3 * rows + 4)] = 0.0;
  v[size_t(10 * rows + 10)] = std::nan("");
  v[size_t(12 * rows + 30)] = INFINITY;
  return v;
}

// The residuals as their definition reads: the plain median, then x - m.
std::vector<double> plain_residuals(const std::vector<double> &x, int k) {
  std::vector<double> m(x.size());
  EXPECT_EQ(plain::median_background(x.data(), rows, cols, k, m.data()), median_ok);
  for (size_t p = 0; p < x.size(); p++) m[p] = x[p] - m[p];
  return m;
}

std::vector<double> plain_background(const std::vector<double> &x, int k) {
  std::vector<double> m(x.size());
  EXPECT_EQ(plain::median_background(x.data(), rows, cols, k, m.data()), median_ok);
  return m;
}

// The analysis of a with a window against that of b, the residuals: the
// same in every number and list, with the field's own values (x) at the
// outliers.
void expect_analysis_of_residuals(const vx_analysis_result &a, const vx_analysis_result &b,
                                  const std::vector<double> &x, const std::vector<double> &background, int k) {
  EXPECT_EQ(a.local, k);
  EXPECT_EQ(b.local, 0);
  EXPECT_EQ(a.histogram.bins, b.histogram.bins);
  EXPECT_TRUE(same_bits(a.histogram.bin_width, b.histogram.bin_width));
  for (int j = 0; j < VX_ANALYSIS_MAX_BINS; j++) {
    EXPECT_TRUE(same_bits(a.histogram.lower_edges[j], b.histogram.lower_edges[j]));
    EXPECT_TRUE(same_bits(a.histogram.counts[j], b.histogram.counts[j]));
    EXPECT_TRUE(same_bits(a.histogram.curve[j], b.histogram.curve[j]));
  }
  for (int i = 0; i < 4; i++) EXPECT_TRUE(same_bits(a.fit.parameters[i], b.fit.parameters[i]));
  EXPECT_TRUE(same_bits(a.corrcoef, b.corrcoef));
  EXPECT_EQ(a.test.iterations, b.test.iterations);
  EXPECT_TRUE(same_bits(a.test.last_mean, b.test.last_mean));
  EXPECT_TRUE(same_bits(a.test.last_sd, b.test.last_sd));
  EXPECT_EQ(list(a.positions, a.n_positions), list(b.positions, b.n_positions));
  EXPECT_EQ(list(a.nan_positions, a.n_nan), list(b.nan_positions, b.n_nan));
  EXPECT_EQ(list(a.infinite_positions, a.n_infinite), list(b.infinite_positions, b.n_infinite));
  ASSERT_EQ(list(a.outlier_positions, a.n_outliers), list(b.outlier_positions, b.n_outliers));
  ASSERT_TRUE(a.n_outliers == 0 || (a.outlier_backgrounds && a.outlier_residuals));
  for (int i = 0; i < a.n_outliers; i++) {
    const int p = a.outlier_positions[i];
    EXPECT_TRUE(same_bits(a.outlier_values[i], x[size_t(p)])) << p;
    EXPECT_TRUE(same_bits(a.outlier_residuals[i], b.outlier_values[i])) << p;
    EXPECT_TRUE(same_bits(a.outlier_backgrounds[i], background[size_t(p)])) << p;
  }
}

TEST(AnalysisLocal, TheAnalysisOfTheResidualsBitForBit) {
  const std::vector<double> x = gradient_field();
  std::vector<double> by_rows(x.size());
  for (int c = 0; c < cols; c++)
    for (int r = 0; r < rows; r++) by_rows[size_t(r * cols + c)] = x[size_t(c * rows + r)];
  for (int k : {3, 5, 9, 31}) {
    SCOPED_TRACE(k);
    const std::vector<double> res = plain_residuals(x, k), background = plain_background(x, k);
    const vx_analysis_field of_residuals{res.data(), rows, cols, 1, rows};
    vx_analysis_result *expected = nullptr;
    ASSERT_EQ(vx_analysis_run(&of_residuals, 0.05, 1, nullptr, &expected, nullptr, 0), VX_ANALYSIS_OK);
    if (k <= 9) {
      EXPECT_GE(expected->n_outliers, 4); // the spikes stand out of their background
    }
    // Read in place (column order) and gathered (row order), on 1 and 4 threads.
    const vx_analysis_field in_place{x.data(), rows, cols, 1, rows}, gathered{by_rows.data(), rows, cols, cols, 1};
    for (const vx_analysis_field *f : {&in_place, &gathered})
      for (int threads : {1, 4}) {
        vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
        o.local = k;
        vx_analysis_result *r = nullptr;
        ASSERT_EQ(vx_analysis_run(f, 0.05, threads, &o, &r, nullptr, 0), VX_ANALYSIS_OK);
        expect_analysis_of_residuals(*r, *expected, x, background, k);
        vx_analysis_free(r);
      }
    vx_analysis_free(expected);
  }
}

TEST(AnalysisLocal, IgnoredValuesAreOutOfEveryWindow) {
  const std::vector<double> x = gradient_field();
  std::vector<unsigned char> mask(size_t(rows) * cols, 0); // column order
  std::fill_n(mask.begin() + 7 * rows, rows, 1);           // column 7
  mask[size_t(5 * rows + 20)] = 1;                         // a spike
  std::vector<double> with_nan = x;
  for (size_t p = 0; p < x.size(); p++)
    if (mask[p]) with_nan[p] = std::nan("");
  const std::vector<double> res = plain_residuals(with_nan, 5), background = plain_background(with_nan, 5);
  const vx_analysis_field of_residuals{res.data(), rows, cols, 1, rows};
  vx_analysis_result *expected = nullptr;
  ASSERT_EQ(vx_analysis_run(&of_residuals, 0.05, 2, nullptr, &expected, nullptr, 0), VX_ANALYSIS_OK);

  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.ignore = mask.data();
  o.ignore_row_stride = 1;
  o.ignore_col_stride = rows;
  o.local = 5;
  const vx_analysis_field f{x.data(), rows, cols, 1, rows};
  vx_analysis_result *r = nullptr;
  ASSERT_EQ(vx_analysis_run(&f, 0.05, 2, &o, &r, nullptr, 0), VX_ANALYSIS_OK);
  EXPECT_EQ(r->n_ignored, rows + 1);
  EXPECT_EQ(list(r->outlier_positions, r->n_outliers), list(expected->outlier_positions, expected->n_outliers));
  for (int i = 0; i < r->n_outliers; i++) {
    const int p = r->outlier_positions[i];
    EXPECT_TRUE(same_bits(r->outlier_values[i], x[size_t(p)]));
    EXPECT_TRUE(same_bits(r->outlier_residuals[i], res[size_t(p)]));
    EXPECT_TRUE(same_bits(r->outlier_backgrounds[i], background[size_t(p)]));
  }

  // The command line's entry: the same answer, and the values given back.
  vec v = vec_new(rows * cols);
  std::memcpy(v, x.data(), sizeof(double) * x.size());
  AnalysisCall call;
  call.threads = 3;
  call.ignore = mask.data();
  call.local = 5;
  vx_analysis_result *c = nullptr;
  ASSERT_EQ(analyse_columns(v, rows, cols, 0.05, call, &c, nullptr, 0), VX_ANALYSIS_OK);
  EXPECT_EQ(list(c->positions, c->n_positions), list(r->positions, r->n_positions));
  for (int i = 0; i < c->n_outliers; i++) EXPECT_TRUE(same_bits(c->outlier_backgrounds[i], r->outlier_backgrounds[i]));
  EXPECT_EQ(std::memcmp(v, x.data(), sizeof(double) * x.size()), 0);
  vec_delete(v);
  vx_analysis_free(c);
  vx_analysis_free(r);
  vx_analysis_free(expected);
}

TEST(AnalysisLocal, MediansAtPositionsByBothRoutes) {
  std::vector<double> x = gradient_field();
  // Many ties of both zeros, and a corner of NaN whose windows have no
  // finite value.
  for (size_t p = 0; p < x.size(); p += 3) x[p] = (p / 3) % 2 ? 0.0 : -0.0;
  for (int c = 0; c < 4; c++)
    for (int r = rows - 4; r < rows; r++) x[size_t(c * rows + r)] = std::nan("");
  std::vector<int> positions;
  for (int p = 0; p < rows * cols; p += 7) positions.push_back(p);
  positions.push_back(rows - 1); // in the NaN corner
  std::vector<double> scratch(x.size()), got(positions.size());
  for (int k : {3, 5, 7, 31}) {
    SCOPED_TRACE(k);
    const std::vector<double> background = plain_background(x, k);
    for (BackgroundRoute route :
         {BackgroundRoute::at_positions, BackgroundRoute::whole_field, BackgroundRoute::chosen}) {
      std::fill(got.begin(), got.end(), 7.0);
      local_backgrounds_at(x.data(), rows, cols, k, positions.data(), int(positions.size()), 3, scratch.data(),
                           got.data(), route);
      for (size_t i = 0; i < positions.size(); i++)
        EXPECT_TRUE(same_bits(got[i], background[size_t(positions[i])])) << positions[i];
    }
    if (k <= 7) {
      EXPECT_TRUE(std::isnan(background[size_t(rows - 1)]));
    }
  }
}

TEST(AnalysisLocal, NonFiniteValuesAndOverflowingResiduals) {
  // 3 x 3 in column order: a NaN, an infinity among finite values, and the
  // largest double beside the lowest, whose residual overflows.
  const double big = std::numeric_limits<double>::max();
  {
    const std::vector<double> v{-big, -big, -big, -big, big, -big, std::nan(""), INFINITY, -big};
    const vx_analysis_field f{v.data(), 3, 3, 1, 3};
    vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
    o.local = 3;
    vx_analysis_result *r = nullptr;
    ASSERT_EQ(vx_analysis_run(&f, 0.05, 1, &o, &r, nullptr, 0), VX_ANALYSIS_OK);
    EXPECT_EQ(list(r->nan_positions, r->n_nan), std::vector<int>{6});
    EXPECT_EQ(list(r->infinite_positions, r->n_infinite), (std::vector<int>{4, 7}));
    EXPECT_EQ(r->n_outliers, 0);
    vx_analysis_free(r);
  }
  // Infinite values whose windows hold no finite value have a NaN residual.
  const std::vector<double> v{INFINITY, -INFINITY, std::nan(""), INFINITY};
  const vx_analysis_field f{v.data(), 2, 2, 1, 2};
  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.local = 3;
  vx_analysis_result *r = nullptr;
  ASSERT_EQ(vx_analysis_run(&f, 0.05, 1, &o, &r, nullptr, 0), VX_ANALYSIS_OK);
  EXPECT_EQ(list(r->nan_positions, r->n_nan), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(r->histogram.bins, 0);
  vx_analysis_free(r);
}

TEST(AnalysisLocal, RefusedWindowsAndAnOldRecord) {
  const std::vector<double> x = gradient_field();
  const vx_analysis_field f{x.data(), rows, cols, 1, rows};
  for (int k : {1, 2, 4, 256, 257, -3, -1}) {
    vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
    o.local = k;
    vx_analysis_result *r = reinterpret_cast<vx_analysis_result *>(&o);
    char message[128] = "";
    EXPECT_EQ(vx_analysis_run(&f, 0.05, 1, &o, &r, message, sizeof message), VX_ANALYSIS_BAD_OPTIONS) << k;
    EXPECT_EQ(std::string(message), "local must be 0 or an odd window from 3 to 255, not " + std::to_string(k));
    EXPECT_STREQ(vx_analysis_status_text(VX_ANALYSIS_BAD_OPTIONS), "options refused");
    EXPECT_EQ(r, nullptr);
    vec v = vec_new(rows * cols);
    AnalysisCall call;
    call.local = k;
    EXPECT_EQ(analyse_columns(v, rows, cols, 0.05, call, &r, nullptr, 0), VX_ANALYSIS_BAD_OPTIONS);
    vec_delete(v);
  }
  // A record that ends before local: the default, whatever lies beyond it.
  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.size = offsetof(vx_analysis_options, local);
  o.local = 4;
  vx_analysis_result *old = nullptr, *none = nullptr;
  ASSERT_EQ(vx_analysis_run(&f, 0.05, 1, &o, &old, nullptr, 0), VX_ANALYSIS_OK);
  ASSERT_EQ(vx_analysis_run(&f, 0.05, 1, nullptr, &none, nullptr, 0), VX_ANALYSIS_OK);
  EXPECT_EQ(old->local, 0);
  EXPECT_EQ(old->outlier_backgrounds, nullptr);
  EXPECT_EQ(old->outlier_residuals, nullptr);
  EXPECT_EQ(list(old->positions, old->n_positions), list(none->positions, none->n_positions));
  EXPECT_TRUE(same_bits(old->fit.parameters[2], none->fit.parameters[2]));
  vx_analysis_free(old);
  vx_analysis_free(none);
}

} // namespace
