// The running median (engine/median_filter.hpp): the fast form against the
// plain form bit for bit on fields with NaN, infinities, ties, signed zeros,
// constant runs and extreme values, on every odd window up to 31 and a few
// wider, on many shapes, tile cuts and thread counts; a few windows worked
// out by hand; the refused calls; and a heap that fails, for which this
// binary has its own malloc (so it is built without the sanitizers'
// allocator, whose place it would take; under the sanitizers that test
// skips and LeakSanitizer watches the rest).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/median_filter.hpp"
#include "engine/plain_forms.hpp"
#include "tests/own_heap.hpp"

#if VEXARO_OWN_MALLOC
namespace {
// While armed, the allocation numbered fail_at (from 1) fails; every other
// allocation and release is counted, to see that what was taken was given
// back.
bool armed = false;
int fail_at = 0, taken = 0, given = 0;
} // namespace

extern "C" void *__libc_malloc(size_t);
extern "C" void __libc_free(void *);

extern "C" void *malloc(size_t n) {
  if (!armed) return __libc_malloc(n);
  if (++taken == fail_at) return nullptr;
  return __libc_malloc(n);
}
extern "C" void free(void *p) {
  if (armed && p) given++;
  __libc_free(p);
}
#endif

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// What a field is made of.
enum class Mix {
  noise,    // distinct values
  ties,     // a few small integers, signed zeros among them
  specials, // ties with NaN, infinities and runs of them
  extremes, // values near +-DBL_MAX and near the subnormals, with NaN
  constant, // one value with a hole of NaN
  runs,     // constant runs along the columns and a gradient
  close     // values a few units in the last place apart, and zeros of both signs
};

std::vector<double> make_field(int rows, int cols, Mix mix, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<int> pick(0, 99);
  std::normal_distribution<double> noise(10, 3);
  std::vector<double> v(size_t(rows) * size_t(cols));
  for (size_t i = 0; i < v.size(); i++) {
    const int p = pick(gen);
    const int r = int(i % size_t(rows)), c = int(i / size_t(rows));
    switch (mix) {
    case Mix::noise: v[i] = noise(gen); break;
    case Mix::ties: v[i] = p < 10 ? -0.0 : double(p % 5) - 2; break;
    case Mix::specials:
      v[i] = p < 8 ? nan : p < 12 ? inf : p < 16 ? -inf : p < 24 ? -0.0 : double(p % 4);
      if (c % 7 == 3 && r % 5 < 3) v[i] = nan;
      break;
    case Mix::extremes:
      v[i] = p < 20   ? DBL_MAX
             : p < 40 ? -DBL_MAX
             : p < 50 ? DBL_MAX / 3
             : p < 60 ? DBL_TRUE_MIN
             : p < 70 ? -DBL_TRUE_MIN * 3
             : p < 80 ? nan
                      : noise(gen) * 1e300;
      break;
    case Mix::constant: v[i] = (r > 2 && r < 9 && c > 1 && c < 6) ? nan : 4.25; break;
    case Mix::runs: v[i] = (c % 3 == 0) ? double(r / 4) : double(r + c) / 8; break;
    case Mix::close: v[i] = p < 10 ? -0.0 : p < 20 ? 0.0 : 1.0 + DBL_EPSILON * double(p * 37 % 1000); break;
    }
  }
  return v;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The first position where the two differ, for the failure message.
std::string first_difference(const std::vector<double> &a, const std::vector<double> &b, int rows) {
  for (size_t i = 0; i < a.size(); i++)
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
      return "row " + std::to_string(i % size_t(rows)) + " column " + std::to_string(i / size_t(rows)) + ": " +
             std::to_string(a[i]) + " against " + std::to_string(b[i]);
  return "none";
}

std::vector<double> plain_medians(const std::vector<double> &v, int rows, int cols, int k) {
  std::vector<double> out(v.size());
  EXPECT_EQ(plain::median_background(v.data(), rows, cols, k, out.data()), median_ok);
  return out;
}

// The fast form on several cuts and thread counts against the plain form.
void expect_as_plain(const std::vector<double> &v, int rows, int cols, int k, const std::string &what) {
  const std::vector<double> want = plain_medians(v, rows, cols, k);
  const MedianTiles cuts[] = {median_tiles(k), {1, 1}, {3, 2}, {7, 5}, {16, 64}};
  for (int threads : {1, 3, 8})
    for (MedianTiles cut : cuts) {
      std::vector<double> got(v.size(), -1.0);
      ASSERT_EQ(median_background_tiled(v.data(), rows, cols, k, threads, cut, got.data()), median_ok);
      ASSERT_TRUE(same_bits(got, want)) << what << " k " << k << " threads " << threads << " tiles " << cut.rows << "x"
                                        << cut.cols << ", first difference at " << first_difference(got, want, rows);
    }
  std::vector<double> got(v.size());
  ASSERT_EQ(median_background(v.data(), rows, cols, k, 0, got.data()), median_ok);
  ASSERT_TRUE(same_bits(got, want)) << what << " k " << k << " on the tool's threads";
}

TEST(MedianFilter, FastIsPlainOnEveryWindowUpTo31) {
  struct Case {
    int rows, cols;
    Mix mix;
    const char *what;
  };
  const Case cases[] = {
      {37, 23, Mix::noise, "noise"},       {29, 31, Mix::ties, "ties"},        {41, 19, Mix::specials, "specials"},
      {23, 27, Mix::extremes, "extremes"}, {12, 9, Mix::constant, "constant"}, {33, 35, Mix::runs, "runs"},
      {31, 33, Mix::close, "close"},       {1, 45, Mix::specials, "one row"},  {45, 1, Mix::ties, "one column"},
      {2, 3, Mix::noise, "2 x 3"},
  };
  unsigned seed = 1;
  for (const Case &c : cases) {
    const std::vector<double> v = make_field(c.rows, c.cols, c.mix, seed++);
    for (int k = 3; k <= 31; k += 2) expect_as_plain(v, c.rows, c.cols, k, c.what);
  }
}

TEST(MedianFilter, FastIsPlainOnWideWindows) {
  struct Case {
    int rows, cols, k;
    Mix mix;
  };
  const Case cases[] = {
      {40, 30, 101, Mix::specials}, {120, 7, 101, Mix::ties}, {30, 40, 255, Mix::noise},
      {300, 2, 255, Mix::extremes}, {1, 260, 255, Mix::ties}, {70, 64, 51, Mix::runs},
  };
  unsigned seed = 100;
  for (const Case &c : cases) expect_as_plain(make_field(c.rows, c.cols, c.mix, seed++), c.rows, c.cols, c.k, "wide");
}

// A field larger than one default tile, so that the default cut has seams.
TEST(MedianFilter, FastIsPlainAcrossTheDefaultTiles) {
  const int rows = 300, cols = 270;
  const std::vector<double> v = make_field(rows, cols, Mix::specials, 7);
  for (int k : {3, 5, 31}) {
    const std::vector<double> want = plain_medians(v, rows, cols, k);
    for (int threads : {1, 3, 8}) {
      std::vector<double> got(v.size());
      ASSERT_EQ(median_background(v.data(), rows, cols, k, threads, got.data()), median_ok);
      ASSERT_TRUE(same_bits(got, want)) << "k " << k << " threads " << threads << " at "
                                        << first_difference(got, want, rows);
    }
  }
}

// Windows worked out by hand on a 4 x 3 field (column order), k = 3.
//   row 0:   1    NaN   5
//   row 1:   inf  2     -inf
//   row 2:   7    -0    NaN
//   row 3:   NaN  NaN   NaN
TEST(MedianFilter, HandWorkedWindows) {
  const int rows = 4, cols = 3;
  const std::vector<double> v = {1, inf, 7, nan, nan, 2, -0.0, nan, 5, -inf, nan, nan};
  struct Case {
    int r, c;
    double m;
    const char *why;
  };
  const Case cases[] = {
      {0, 0, 1.5, "corner: 1 and 2 (inf and NaN out), an even count takes their mean"},
      {1, 0, 1.5, "edge: -0, 1, 2, 7 (inf and NaN out): the mean of 1 and 2"},
      {1, 1, 2, "whole window: -0, 1, 2, 5, 7"},
      {0, 1, 2, "edge: 1, 2, 5 (NaN, inf and -inf out)"},
      {3, 0, 3.5, "corner: -0 and 7"},
      {2, 2, 1, "edge: -0 and 2 (-inf and NaN out)"},
      {3, 2, 0.0, "corner: -0 alone, written +0"},
  };
  std::vector<double> out(v.size());
  ASSERT_EQ(median_background(v.data(), rows, cols, 3, 1, out.data()), median_ok);
  for (const Case &c : cases) {
    const double got = out[size_t(c.c) * rows + size_t(c.r)];
    EXPECT_EQ(std::memcmp(&got, &c.m, sizeof got), 0) << c.why << ": got " << got;
  }
  // A window of nothing finite gives NaN: a field of NaN and infinities.
  const std::vector<double> none = {nan, inf, -inf, nan, nan, inf};
  std::vector<double> m(none.size(), 0.0);
  ASSERT_EQ(median_background(none.data(), 2, 3, 3, 2, m.data()), median_ok);
  for (double x : m) EXPECT_TRUE(std::isnan(x));
}

// The midpoint of two values near the largest double neither overflows nor
// leaves [a, b]; near the subnormals it is the mean rounded once.
TEST(MedianFilter, MidpointOfExtremes) {
  EXPECT_EQ(median_midpoint(DBL_MAX, DBL_MAX), DBL_MAX);
  EXPECT_EQ(median_midpoint(-DBL_MAX, -DBL_MAX), -DBL_MAX);
  EXPECT_EQ(median_midpoint(-DBL_MAX, DBL_MAX), 0.0);
  EXPECT_EQ(median_midpoint(DBL_MAX / 2, DBL_MAX), DBL_MAX / 4 * 3);
  EXPECT_EQ(median_midpoint(DBL_TRUE_MIN, DBL_TRUE_MIN), DBL_TRUE_MIN);
  EXPECT_EQ(median_midpoint(DBL_TRUE_MIN, 3 * DBL_TRUE_MIN), 2 * DBL_TRUE_MIN);
  // Through the filter: a 1 x 2 field has both values in every window.
  const std::vector<double> v = {DBL_MAX, DBL_MAX};
  std::vector<double> out(2);
  ASSERT_EQ(median_background(v.data(), 1, 2, 3, 1, out.data()), median_ok);
  EXPECT_EQ(out[0], DBL_MAX);
  EXPECT_EQ(out[1], DBL_MAX);
}

TEST(MedianFilter, RefusedCalls) {
  const std::vector<double> v(12, 1.0);
  std::vector<double> out(12, 7.0);
  struct Case {
    const double *values;
    int rows, cols, k, threads;
    double *out;
    int status;
  };
  const Case cases[] = {
      {nullptr, 3, 4, 3, 1, out.data(), median_null_pointer},
      {v.data(), 3, 4, 3, 1, nullptr, median_null_pointer},
      {v.data(), 0, 4, 3, 1, out.data(), median_bad_size},
      {v.data(), 3, -1, 3, 1, out.data(), median_bad_size},
      {v.data(), 65536, 65536, 3, 1, out.data(), median_bad_size},
      {v.data(), 3, 4, 1, 1, out.data(), median_bad_window},
      {v.data(), 3, 4, 4, 1, out.data(), median_bad_window},
      {v.data(), 3, 4, 257, 1, out.data(), median_bad_window},
      {v.data(), 3, 4, 3, -1, out.data(), median_bad_threads},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(median_background(c.values, c.rows, c.cols, c.k, c.threads, c.out), c.status);
    if (c.threads >= 0) {
      EXPECT_EQ(plain::median_background(c.values, c.rows, c.cols, c.k, c.out), c.status);
    }
  }
  for (double x : out) EXPECT_EQ(x, 7.0);
  EXPECT_EQ(median_background_tiled(v.data(), 3, 4, 3, 1, MedianTiles{0, 4}, out.data()), median_bad_size);
}

TEST(MedianFilter, HeapFailureGivesTheStatusAndLeaksNothing) {
#if !VEXARO_OWN_MALLOC
  GTEST_SKIP() << "the sanitizers' allocator cannot be made to fail here";
#else
  const int rows = 200, cols = 200;
  const std::vector<double> v = make_field(rows, cols, Mix::noise, 3);
  const std::vector<double> want = plain_medians(v, rows, cols, 5);
  // Each of the first scratch blocks of 8 workers in turn, and the plain
  // form's window.
  for (int n = 1; n <= 8; n++) {
    std::vector<double> out(v.size(), 7.0);
    taken = given = 0;
    fail_at = n;
    armed = true;
    const int status = median_background_tiled(v.data(), rows, cols, 5, 8, MedianTiles{32, 32}, out.data());
    armed = false;
    EXPECT_EQ(status, median_no_memory) << "allocation " << n;
    EXPECT_EQ(given, taken - 1) << "allocation " << n << ": blocks kept";
    for (double x : out) ASSERT_EQ(x, 7.0);
  }
  std::vector<double> out(v.size(), 7.0);
  taken = given = 0;
  fail_at = 1;
  armed = true;
  const int status = plain::median_background(v.data(), rows, cols, 5, out.data());
  armed = false;
  EXPECT_EQ(status, median_no_memory);
  EXPECT_EQ(given, 0);
  // Past the scratch nothing is asked of the heap that could fail the call.
  out.assign(v.size(), 7.0);
  taken = given = 0;
  fail_at = 9;
  armed = true;
  const int late = median_background_tiled(v.data(), rows, cols, 5, 8, MedianTiles{32, 32}, out.data());
  armed = false;
  EXPECT_EQ(late, median_ok);
  EXPECT_TRUE(same_bits(out, want));
#endif
}

} // namespace
