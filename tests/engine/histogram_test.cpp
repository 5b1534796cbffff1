// The histogram's edges and counts held to the loop that scans the field once
// per bin, bit for bit, on random fields and on fields built against the bin
// rules: values on the accumulated edges, at lo and hi, narrow and overflowing
// ranges, signed zeros, NaN and infinities.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/plain_forms.hpp"

namespace {

const double infinity = std::numeric_limits<double>::infinity();

mat field_from(const std::vector<double> &v, int width) {
  int height = int(v.size()) / width;
  mat m = mat_new(height, width);
  for (int i = 0; i < height * width; i++) m[i / width][i % width] = v[size_t(i)];
  return m;
}

void expect_same_histogram(const std::vector<double> &v, int width, const std::string &what) {
  mat field = field_from(v, width);
  mat want = mat_new_zeros(256, 3), got = mat_new_zeros(256, 3);
  double hw = plain::fill_histogram(field, want);
  double hg = fill_histogram(field, got);
  EXPECT_EQ(std::memcmp(&hw, &hg, sizeof hw), 0) << what;
  for (int k = 0; k < 256; k++)
    for (int c = 0; c < 3; c++)
      EXPECT_EQ(std::memcmp(&want[k][c], &got[k][c], sizeof(double)), 0)
          << what << ": row " << k << " column " << c << ": " << want[k][c] << " vs " << got[k][c];
  mat_delete(want);
  mat_delete(got);
  mat_delete(field);
}

// The bin bounds the literal loop forms for lo and hi.
std::vector<double> bounds(double lo, double hi) {
  double h = (hi - lo) / 255, f = lo;
  std::vector<double> b{lo};
  int j = 0;
  do {
    f = f + h;
    b.push_back(f);
    j++;
  } while (f < hi && j < 256);
  return b;
}

TEST(Histogram, MatchesThePerBinLoopOnRandomFields) {
  std::mt19937_64 gen(17);
  for (int trial = 0; trial < 300; trial++) {
    int width = 1 + int(gen() % 40), height = 1 + int(gen() % 40);
    std::vector<double> v(size_t(width * height));
    double centre = trial % 3 == 0 ? 1e6 : (trial % 3 == 1 ? -2.5 : 0.0);
    double spread = std::ldexp(1.0, int(gen() % 40) - 20);
    std::normal_distribution<double> noise(centre, spread);
    for (double &x : v) x = noise(gen);
    if (trial % 4 == 0) // image-like integer values
      for (double &x : v) x = double(gen() % 256);
    if (trial % 5 == 0) v[gen() % v.size()] = std::nan("");
    if (trial % 7 == 0) v[gen() % v.size()] = gen() % 2 ? infinity : -infinity;
    expect_same_histogram(v, width, "trial " + std::to_string(trial));
  }
}

TEST(Histogram, MatchesThePerBinLoopOnAdversarialFields) {
  std::mt19937_64 gen(23);
  struct Range {
    double lo, hi;
  } ranges[] = {
      {0, 9},
      {-1, 1},
      {2, 10},
      {0, 255},
      {1e6, 1e6 + 1},
      {-3.7, 12.9},
      {1e-300, 3e-300},
      {1, std::nextafter(1.0, 2.0)},
      {1, 1 + 3 * 0x1p-52},
      {1, 1 + 255 * 0x1p-52},
      {0, 0x1p-1074},
      {0, 5 * 0x1p-1074},
      {-1e308, 1e308},
      {-1.7e308, 1.7e308},
      {-0.0, 1},
      {-1, 0.0},
      {0.1, 0.7},
  };
  for (const Range &r : ranges) {
    std::vector<double> b = bounds(r.lo, r.hi);
    for (int trial = 0; trial < 8; trial++) {
      // lo and hi present, then values on and beside the accumulated bounds.
      std::vector<double> v{r.lo, r.hi};
      for (int k = 0; k < 200; k++) {
        double x = b[gen() % b.size()];
        int step = int(gen() % 5) - 2;
        for (; step < 0; step++) x = std::nextafter(x, -infinity);
        for (; step > 0; step--) x = std::nextafter(x, infinity);
        if (x < r.lo || x > r.hi) x = r.lo;
        v.push_back(x);
      }
      v.push_back(std::nan(""));
      v.push_back(infinity);
      v.push_back(-infinity);
      v.push_back(-0.0);
      v.push_back(0.0);
      if (trial % 2) std::swap(v[0], v[gen() % v.size()]);
      while (v.size() % 3) v.push_back(r.lo);
      expect_same_histogram(v, trial % 2 ? 3 : int(v.size()),
                            "range " + std::to_string(r.lo) + ".." + std::to_string(r.hi));
    }
  }
  // Constant, empty of finite values, one value, and zeros of both signs first.
  expect_same_histogram({0.5, 0.5, 0.5, 0.5}, 2, "constant");
  expect_same_histogram({std::nan(""), infinity, -infinity, std::nan("")}, 2, "no finite value");
  expect_same_histogram({7}, 1, "one value");
  expect_same_histogram({-0.0, 0.0, 3, 1, 2, 0.0}, 3, "-0 first as lo");
  expect_same_histogram({0.0, -0.0, 3, 1, 2, -0.0}, 3, "0 first as lo");
  expect_same_histogram({-0.0, 0.0, -3, -1, -2, 0.0}, 3, "-0 first as hi");
  expect_same_histogram({5, -0.0, 5, 5, 0.0, 5, 5, 5}, 8, "-0 first as lo, a later 0 in another column");
  expect_same_histogram({-5, 0.0, -5, -5, -0.0, -5, -5, -5}, 8, "0 first as hi, a later -0 in another column");
  expect_same_histogram({0.0, -0.0, -3, -1, -2, -0.0}, 3, "0 first as hi");
}

TEST(Histogram, InfinitiesTakeNoPartWhenTheWidthOverflows) {
  mat field = field_from({-1e308, infinity, 1e308, -infinity, 0, infinity}, 3);
  mat hist = mat_new_zeros(256, 3);
  EXPECT_EQ(fill_histogram(field, hist), infinity);
  double total = 0;
  for (int k = 0; k < 256; k++) total += hist[k][1];
  EXPECT_EQ(total, 3);
  mat_delete(hist);
  mat_delete(field);
}

} // namespace

namespace {

// A field long enough to be swept on several threads gives the counts of the
// one-thread sweep over its rows, for every thread count; values on the
// accumulated bounds, signed zeros at the ends, NaN and infinities included.
TEST(Histogram, ThreadedSweepCountsAsOneThread) {
  const int rows = 1031, cols = 1201; // past the size where the sweep is split
  std::mt19937_64 gen(5);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> b = bounds(-6.0, 0.0);
  mat field = mat_new(rows, cols);
  std::vector<double> columns(size_t(rows) * cols);
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      double v = noise(gen);
      switch (gen() % 50) {
      case 0: v = b[gen() % b.size()]; break;
      case 1: v = std::numeric_limits<double>::quiet_NaN(); break;
      case 2: v = gen() % 2 ? infinity : -infinity; break;
      }
      field[r][c] = v;
    }
  field[7][3] = -6.0;
  field[9][9] = -0.0; // the largest value a zero: the first in row order decides its sign
  field[rows - 1][cols - 1] = 0.0;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++)
      if (field[r][c] > 0) field[r][c] = -field[r][c];
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) columns[size_t(c) * rows + r] = field[r][c];
  mat want = mat_new_zeros(256, 3);
  fill_histogram(field, want);
  const char *saved = std::getenv("VEXARO_THREADS");
  std::string keep = saved ? saved : "";
  for (const char *threads : {"1", "2", "3", "8"}) {
    setenv("VEXARO_THREADS", threads, 1);
    mat got = mat_new_zeros(256, 3);
    int reached = 0;
    fill_histogram_columns(columns.data(), rows, cols, got, &reached);
    for (int k = 0; k < 256; k++)
      for (int c = 0; c < 2; c++)
        EXPECT_EQ(std::memcmp(&want[k][c], &got[k][c], sizeof(double)), 0) << threads << " threads, row " << k;
    mat_delete(got);
  }
  if (saved) setenv("VEXARO_THREADS", keep.c_str(), 1);
  else unsetenv("VEXARO_THREADS");
  mat_delete(want);
  mat_delete(field);
}

} // namespace
