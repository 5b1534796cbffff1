// The histogram, the Gaussian fit and the correlation coefficient: bin rules
// on small fields, the fit on exact Gaussian data, the curve, and XCorr.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"

namespace {

mat field_of(std::vector<std::vector<double>> rows) {
  mat m = mat_new(int(rows.size()), int(rows[0].size()));
  for (size_t i = 0; i < rows.size(); i++)
    for (size_t j = 0; j < rows[i].size(); j++) m[i][j] = rows[i][j];
  return m;
}

struct Histogram {
  std::vector<double> edge, count, curve;
  double corr;
  std::string printed;
};

Histogram run(mat field) {
  mat hist = mat_new_zeros(256, 3);
  testing::internal::CaptureStdout();
  double corr = get_gauss_fit(field, hist);
  Histogram h{{}, {}, {}, corr, testing::internal::GetCapturedStdout()};
  for (int k = 0; k < 256; k++) {
    h.edge.push_back(hist[k][0]);
    h.count.push_back(hist[k][1]);
    h.curve.push_back(hist[k][2]);
  }
  mat_delete(hist);
  mat_delete(field);
  return h;
}

TEST(GaussFit, EveryValueIsCountedAndLoFallsInBinZero) {
  Histogram h = run(field_of({{0, 0.5, 9}, {1, 2, 9}, {9, 9, 9}}));
  // 255 additions of 9/255 to 0 stay just below 9: a 256th edge and bin.
  EXPECT_LT(h.edge[255], 9.0);
  EXPECT_GT(h.edge[255], 8.9);
  std::vector<double> want(256, 0.0);
  want[0] = 1;   // 0 equals lo
  want[14] = 1;  // 0.5
  want[28] = 1;  // 1
  want[56] = 1;  // 2
  want[255] = 5; // the five 9s, the last row and column included
  EXPECT_EQ(h.count, want);
}

TEST(GaussFit, RangeIsThatOfTheFiniteValues) {
  const double inf = std::numeric_limits<double>::infinity();
  Histogram h = run(field_of({{2, 10, NAN}, {inf, 6, -inf}}));
  EXPECT_EQ(h.edge[0], 2.0);
  double total = 0;
  for (double c : h.count) total += c;
  EXPECT_EQ(total, 3);
  EXPECT_EQ(h.count[0], 1);
  EXPECT_EQ(h.count[254] + h.count[255], 1); // 10 in the last bin made
}

TEST(GaussFit, NoBinsForAConstantOrNonFiniteField) {
  for (double v : {0.5, 2.0, double(NAN)}) {
    Histogram h = run(field_of({{v, v}, {v, v}}));
    for (int k = 0; k < 256; k++) {
      EXPECT_EQ(h.edge[k], 0);
      EXPECT_EQ(h.count[k], 0);
    }
    EXPECT_TRUE(std::isnan(h.corr));
  }
}

// A range near the largest doubles overflows the model's terms at the start
// values; the fit then ends (it used to loop for ever) and the counts stand.
TEST(GaussFit, RangeNearTheLargestDoublesEnds) {
  Histogram h = run(field_of({{1e-300, 1e300, -1e300, 0}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 1e308}}));
  double total = 0;
  for (double c : h.count) total += c;
  EXPECT_EQ(total, 16);
  EXPECT_EQ(h.printed.rfind("\nGaussian parameters => p: ", 0), 0u);
}

TEST(GaussFit, NarrowRangeWritesAtMost256Rows) {
  double lo = 1.0, hi = std::nextafter(1.0, 2.0);
  Histogram h = run(field_of({{lo, hi}, {lo, lo}}));
  EXPECT_EQ(h.edge[0], lo);
  EXPECT_EQ(h.count[0], 3);
}

TEST(GaussFit, RecoversAnExactGaussianWithOffset) {
  const double truth[4] = {3.0, 40.0, 120.5, 17.25};
  std::vector<double> x(256), y(256);
  for (int k = 0; k < 256; k++) {
    x[k] = k;
    double d = k - truth[2];
    y[k] = truth[0] + truth[1] * std::exp(-d * d / (2 * truth[3] * truth[3]));
  }
  double p[4] = {0, 45, 110, 25};
  EXPECT_EQ(testgaussfit(x.data(), y.data(), 256, p), 0);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(std::fabs(p[i]), truth[i], 1e-6) << i;
}

TEST(GaussFit, CurveIsTheFittedModelOnEveryRow) {
  std::vector<std::vector<double>> rows(40, std::vector<double>(40));
  unsigned s = 1;
  for (auto &r : rows)
    for (double &v : r) {
      double u = 0; // sum of uniforms: roughly normal around 100
      for (int i = 0; i < 12; i++) u += ((s = s * 1103515245u + 12345u) >> 8) / double(1 << 24);
      v = 100 + 5 * (u - 6);
    }
  Histogram h = run(field_of(rows));
  double p[4];
  ASSERT_EQ(std::sscanf(h.printed.c_str(), "\nGaussian parameters => p: %lf %lf %lf %lf\n", &p[0], &p[1], &p[2], &p[3]),
            4);
  EXPECT_GT(h.corr, 0.8);
  for (int k = 0; k < 256; k++) {
    double d = h.edge[k] - p[2];
    EXPECT_NEAR(h.curve[k], p[0] + p[1] * std::exp(-(d * d) / (2 * p[3] * p[3])), 1e-3) << k;
  }
  EXPECT_NE(h.curve[255], 0);
}

// Zero-centred noise: the edges stop at 255 rows, and the unreached row 256
// (x = 0, count 0, right under the peak) would pull the width out and the
// coefficient down if it entered the fit. It keeps its zeros, the curve
// included, and the fitted width is the noise's.
TEST(GaussFit, UnreachedRowsTakeNoPart) {
  const int n = 300;
  std::vector<std::vector<double>> rows(n, std::vector<double>(n));
  unsigned s = 7;
  double sum = 0, sum2 = 0;
  for (auto &r : rows)
    for (double &v : r) {
      double u = 0; // sum of twelve uniforms: roughly N(0, 1)
      for (int i = 0; i < 12; i++) u += ((s = s * 1103515245u + 12345u) >> 8) / double(1 << 24);
      v = u - 6;
    }
  // A range whose 255 additions of h reach hi: 255 rows, row 255 unreached.
  rows[0][0] = -5.5;
  rows[0][1] = 5.7;
  for (auto &r : rows)
    for (double v : r) {
      sum += v;
      sum2 += v * v;
    }
  double sd = std::sqrt((sum2 - sum * sum / (n * n)) / (n * n - 1));
  mat field = field_of(rows);
  mat hist = mat_new_zeros(256, 3);
  GaussFitReport r;
  std::vector<double> columns(size_t(n) * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) columns[size_t(j) * n + i] = field[i][j];
  gauss_fit_columns(columns.data(), n, n, hist, &r);
  ASSERT_EQ(r.reached, 255);
  for (int c = 0; c < 3; c++) EXPECT_EQ(hist[255][c], 0) << c;
  EXPECT_NEAR(std::fabs(r.p[3]), sd, 0.025 * sd);
  EXPECT_GT(r.corrcoef, 0.999);
  // The row-major entry point gives the same fit.
  testing::internal::CaptureStdout();
  mat hist2 = mat_new_zeros(256, 3);
  EXPECT_EQ(get_gauss_fit(field, hist2), r.corrcoef);
  testing::internal::GetCapturedStdout();
  for (int k = 0; k < 256; k++)
    for (int c = 0; c < 3; c++) EXPECT_EQ(hist[k][c], hist2[k][c]) << k << " " << c;
  mat_delete(hist2);
  mat_delete(hist);
  mat_delete(field);
}

TEST(GaussFit, XCorrOfLinearSequences) {
  std::vector<double> x(10), up(10), down(10);
  for (int i = 0; i < 10; i++) x[i] = i, up[i] = 2 * i, down[i] = 2 * (9 - i);
  EXPECT_DOUBLE_EQ(XCorr(x.data(), up.data(), 10), 1.0);
  EXPECT_DOUBLE_EQ(XCorr(x.data(), down.data(), 10), -1.0);
}

} // namespace
