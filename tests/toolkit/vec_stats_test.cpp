// Tests of the vector statistics: the documented cases, extremes with ties
// and NaN, the int overflow warnings, empty vectors, and a randomised
// cross-check of the sums, products, variances and norms against reference
// loops written from their formulas, bit for bit.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vectors.hpp"
#include "toolkit/vec.h"

namespace {

using namespace vectors;

// Builds vectors from literal lists or seeded random data, passes them to the toolkit and compares
// the results by bit pattern, so a change in rounding order or in the sign of a zero fails a test.
// The handles are plain pointers, and each test releases its own with the delete function of the
// matching kind. Where warnings matter, stderr is captured around the call and the text compared
// whole. A capture must be read before the next one starts, as GoogleTest allows one at a time.
// Ref holds the reference loops that the randomised test runs beside the library.
const double inf = std::numeric_limits<double>::infinity();
const double nan_ = std::numeric_limits<double>::quiet_NaN();

// The arguments appear again in the failure message, so a failing check evaluates them a second
// time; keep side effects out of them.
#define EXPECT_SAME(a, b) EXPECT_TRUE(same((a), (b))) << #a << " = " << (a) << ", want " << (b)

// Prefix of the expected warnings. They are matched as exact text, so the two trailing spaces
// count.
const std::string warn = "## IT Warning : io:80 ##  ";

TEST(VecStats, DocumentedValues) {
  vec v = mk({1, 2, 3, 4});
  // The sum is 10 and the sum of squares 30, so the variance is (30 - 100 / 4) / 3 = 5/3. The
  // covariance below divides by n instead of n - 1, giving 5 / 4 = 1.25.
  EXPECT_SAME(vec_variance(v), 5.0 / 3.0);
  EXPECT_SAME(vec_variance_robust(v), 5.0 / 3.0);
  EXPECT_SAME(vec_cov(v, v), 1.25);
  EXPECT_SAME(vec_mean(v), 2.5);
  EXPECT_SAME(vec_norm(v, 2), std::sqrt(30.0));
  EXPECT_SAME(vec_norm(v, 1), 10.0);
  // Both bounds are inclusive: 2 to end adds 3 + 4, and 1 to 2 adds 2 + 3. A start beyond the end
  // gives 0.
  EXPECT_SAME(vec_sum_between(v, 2, end), 7.0);
  EXPECT_SAME(vec_sum_between(v, 1, 2), 5.0);
  EXPECT_SAME(vec_sum_between(v, 3, 1), 0.0);
  EXPECT_SAME(vec_sum_sqr(v), 30.0);
  vec_delete(v);

  // The squares are near 1e18, where doubles lie 128 apart, so the true difference of 2 between
  // the two large terms is lost and the plain formula yields 0. The robust one works on deviations
  // from the mean and keeps the 1.
  v = mk({1e9 + 1, 1e9 + 2, 1e9 + 3});
  EXPECT_SAME(vec_variance_robust(v), 1.0);
  EXPECT_SAME(vec_variance(v), 0.0);
  vec_delete(v);

  // Each 1e-16 is under half the spacing of doubles at 1, so a plain sum never leaves 1.
  // Compensated summation collects the ten of them into 1e-15.
  std::vector<double> small(11, 1e-16);
  small[0] = 1;
  v = mk(small);
  EXPECT_SAME(vec_sum(v), 1.0);
  EXPECT_SAME(vec_sum_robust(v), 1 + 1e-15);
  EXPECT_SAME(vec_mean_robust(v), (1 + 1e-15) / 11);
  EXPECT_SAME(vec_inner_product_robust(v, v), 1.0); // the squares vanish
  vec_delete(v);

  v = mk({-3, 5, 0.5});
  ivec iv = mki({2, -1, 4});
  EXPECT_SAME(vecivec_inner_product(v, iv), -9.0);
  ivec_delete(iv);
  vec_delete(v);

  iv = mki({1, -2, 3});
  EXPECT_SAME(ivec_mean(iv), 2.0 / 3.0);
  EXPECT_SAME(ivec_norm(iv, 2), std::sqrt(14.0));
  ivec_delete(iv);
}

// With n = 1 both formulas end in 0 / 0.
TEST(VecStats, OneElementVariancesAreNaN) {
  vec v = mk({7});
  EXPECT_TRUE(std::isnan(vec_variance(v)));
  EXPECT_TRUE(std::isnan(vec_variance_robust(v)));
  vec_delete(v);
}

TEST(VecStats, Extremes) {
  // The first of equal elements wins, and NaN is passed over. The expected indices follow from a
  // strict comparison against a start value of inf for the minimum and -inf for the maximum: in
  // {inf, nan_} nothing is below inf, so the minimum is inf but its index is NULL_INDEX.
  struct Case {
    std::vector<double> v;
    double min, max;
    int min_at, max_at;
  } cases[] = {
      {{1, 5, 5, 2}, 1, 5, 0, 1},
      {{nan_, 3}, 3, 3, 1, 1},
      {{2, nan_, -1, -1}, -1, 2, 2, 0},
      {{-0.0, 0.0}, -0.0, -0.0, 0, 0},
      {{0.0, -0.0}, 0.0, 0.0, 0, 0},
      {{inf, nan_}, inf, inf, NULL_INDEX, 0},
      {{-inf, nan_, -inf}, -inf, -inf, 0, NULL_INDEX},
      {{nan_}, inf, -inf, NULL_INDEX, NULL_INDEX},
      {{}, inf, -inf, NULL_INDEX, NULL_INDEX},
  };
  for (const Case &c : cases) {
    vec v = mk(c.v);
    SCOPED_TRACE(testing::PrintToString(c.v));
    EXPECT_SAME(vec_min(v), c.min);
    EXPECT_SAME(vec_max(v), c.max);
    EXPECT_EQ(vec_min_index(v), c.min_at);
    EXPECT_EQ(vec_max_index(v), c.max_at);
    vec_delete(v);
  }
  // The same rule with INT_MAX and INT_MIN as start values: {INT_MAX, INT_MAX} has no index for
  // its minimum, yet index 0 for its maximum.
  struct ICase {
    std::vector<int> v;
    int min, max, min_at, max_at;
  } icases[] = {
      {{3, -1, 7, -1, 7}, -1, 7, 1, 2},
      {{INT_MAX, INT_MAX}, INT_MAX, INT_MAX, NULL_INDEX, 0},
      {{INT_MIN, INT_MIN}, INT_MIN, INT_MIN, 0, NULL_INDEX},
      {{}, INT_MAX, INT_MIN, NULL_INDEX, NULL_INDEX},
  };
  for (const ICase &c : icases) {
    ivec v = mki(c.v);
    SCOPED_TRACE(testing::PrintToString(c.v));
    EXPECT_EQ(ivec_min(v), c.min);
    EXPECT_EQ(ivec_max(v), c.max);
    EXPECT_EQ(ivec_min_index(v), c.min_at);
    EXPECT_EQ(ivec_max_index(v), c.max_at);
    ivec_delete(v);
  }
}

TEST(VecStats, IntSumsWarnAndWrap) {
  // One warning is due for each step that crosses the int range, even if the total comes back. In
  // the third case INT_MAX + 1 wraps to INT_MIN, then -1 wraps back to INT_MAX, and the last -1
  // gives INT_MAX - 1. The fourth case touches the limit without crossing it and stays silent.
  struct Case {
    std::vector<int> v;
    int sum;
    std::string warnings;
  } cases[] = {
      {{2147483647, 1}, INT_MIN, warn + "overflow in ivec_sum\n"},
      {{INT_MIN, -1}, INT_MAX, warn + "underflow in ivec_sum\n"},
      {{INT_MAX, 1, -1, -1}, INT_MAX - 1, warn + "overflow in ivec_sum\n" + warn + "underflow in ivec_sum\n"},
      {{INT_MAX, -5, 5, INT_MIN, 1}, 0, ""},
  };
  for (const Case &c : cases) {
    ivec v = mki(c.v);
    SCOPED_TRACE(testing::PrintToString(c.v));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ivec_sum(v), c.sum);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
    testing::internal::CaptureStderr();
    // The ranged sum reports under the name ivec_sum too, so the same expected text serves both
    // calls.
    EXPECT_EQ(ivec_sum_between(v, 0, end), c.sum);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
    ivec_delete(v);
  }

  // Elements 2 to 4 run 1, INT_MIN + 1, then INT_MIN - 2, which wraps to INT_MAX - 1. The
  // cumulative sum overflows at element 1 and underflows at element 3; its warnings say
  // vec_cum_sum, without the i.
  ivec v = mki({5, INT_MAX, 1, INT_MIN, -3});
  testing::internal::CaptureStderr();
  EXPECT_EQ(ivec_sum_between(v, 2, 4), INT_MAX - 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warn + "underflow in ivec_sum\n");
  testing::internal::CaptureStderr();
  ivec c = ivec_cum_sum(v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warn + "overflow in vec_cum_sum\n" + warn + "underflow in vec_cum_sum\n");
  EXPECT_EQ(std::vector<int>(c, c + 5), (std::vector<int>{5, INT_MIN + 4, INT_MIN + 5, 5, 2}));
  ivec_delete(c);
  ivec_delete(v);

  v = mki({INT_MIN, -1});
  testing::internal::CaptureStderr();
  c = ivec_cum_sum(v);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warn + "underflow in vec_cum_sum\n");
  EXPECT_EQ(c[1], INT_MAX);
  ivec_delete(c);
  ivec_delete(v);

  v = mki({INT_MAX, 2, 65536});
  ivec w = mki({2, 1, 65536});
  // The expected value is computed in unsigned, where wrapping is defined. 65536 * 65536 is 2^32
  // and adds nothing, and the other terms also total 2^32, so the result is 0.
  EXPECT_EQ(ivec_inner_product(v, w), int(2u * unsigned(INT_MAX) + 2u));
  bvec b = mkb({255, 1, 0});
  // The byte 255 must count as 255, not as -1.
  EXPECT_EQ(bvecivec_inner_product(b, v), int(255u * unsigned(INT_MAX) + 2u));
  bvec_delete(b);
  ivec_delete(w);
  ivec_delete(v);
}

TEST(VecStats, EmptyVectors) {
  vec v = vec_new(0);
  EXPECT_SAME(vec_sum(v), 0.0);
  EXPECT_SAME(vec_sum_robust(v), 0.0);
  EXPECT_SAME(vec_inner_product(v, v), 0.0);
  EXPECT_SAME(vec_inner_product_robust(v, v), 0.0);
  EXPECT_SAME(vec_sum_sqr(v), 0.0);
  EXPECT_SAME(vec_sum_between(v, 0, end), 0.0);
  EXPECT_TRUE(std::isnan(vec_mean(v)));
  EXPECT_TRUE(std::isnan(vec_mean_robust(v)));
  EXPECT_TRUE(std::isnan(vec_variance(v)));
  EXPECT_TRUE(std::isnan(vec_variance_robust(v)));
  EXPECT_SAME(vec_norm(v, 2), 0.0);
  vec c = vec_cum_sum(v);
  EXPECT_EQ(vec_length(c), 0);
  vec_delete(c);
  // Normalising an empty vector has no norm to divide by and no elements to fill; both forms must
  // simply return.
  vec_normalize(v, 2);
  vec n = vec_new_normalize(v, 1);
  EXPECT_EQ(vec_length(n), 0);
  vec_delete(n);
  vec_delete(v);

  ivec iv = ivec_new(0);
  // One capture spans the sum, the mean and the cumulative sum, so none of them may warn on an
  // empty vector.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ivec_sum(iv), 0);
  EXPECT_TRUE(std::isnan(ivec_mean(iv)));
  ivec ic = ivec_cum_sum(iv);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ivec_length(ic), 0);
  ivec_delete(ic);
  ivec_delete(iv);

  cvec cv = cvec_new(0);
  cplx s = cvec_sum(cv);
  EXPECT_TRUE(s.r == 0 && s.i == 0);
  cvec cc = cvec_cum_sum(cv);
  EXPECT_EQ(cvec_length(cc), 0);
  cvec_delete(cc);
  cvec_delete(cv);
}

TEST(VecStats, ComplexSums) {
  cvec v = mkc({{1, -1}, {0.5, 2}, {-3, 0.25}});
  cplx s = cvec_sum(v);
  EXPECT_SAME(s.r, -1.5);
  EXPECT_SAME(s.i, 1.25);
  s = cvec_sum_between(v, 1, end);
  EXPECT_SAME(s.r, -2.5);
  EXPECT_SAME(s.i, 2.25);
  cvec c = cvec_cum_sum(v);
  EXPECT_SAME(c[0].r, 1.0);
  EXPECT_SAME(c[1].i, 1.0);
  EXPECT_SAME(c[2].r, -1.5);
  cvec_delete(c);
  cvec_delete(v);
}

TEST(VecStats, Normalize) {
  // When the norm is 0 the two forms differ: in place the vector keeps its elements, signed zeros
  // included, while the new vector gets 1 / n everywhere. {1, -1} with p = 1 sums to 0 and so
  // gives {0.5, 0.5}.
  struct Case {
    std::vector<double> v;
    double p;
    std::vector<double> in_place, fresh;
  } cases[] = {
      {{3, 4}, 2, {0.6, 0.8}, {0.6, 0.8}},
      {{1, 3}, 1, {0.25, 0.75}, {0.25, 0.75}},
      {{1, -3}, 1, {-0.5, 1.5}, {-0.5, 1.5}}, // p = 1 divides by the plain sum
      {{1, -1}, 1, {1, -1}, {0.5, 0.5}},
      {{0, 0, 0, -0.0}, 2, {0, 0, 0, -0.0}, {0.25, 0.25, 0.25, 0.25}},
      {{3, 0.1},
       3,
       {3 / std::pow(27.001, 1.0 / 3), 0.1 / std::pow(27.001, 1.0 / 3)},
       {3 / std::pow(27.001, 1.0 / 3), 0.1 / std::pow(27.001, 1.0 / 3)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.v) + " p=" + std::to_string(c.p));
    vec v = mk(c.v);
    // Made before the in-place call, which overwrites v; the loop below checks that v is still
    // untouched.
    vec w = vec_new_normalize(v, c.p);
    for (size_t i = 0; i < c.v.size(); i++) EXPECT_SAME(v[i], c.v[i]);
    vec_normalize(v, c.p);
    for (size_t i = 0; i < c.v.size(); i++) {
      EXPECT_SAME(v[i], c.in_place[i]);
      EXPECT_SAME(w[i], c.fresh[i]);
    }
    vec_delete(v);
    vec_delete(w);
  }
}

TEST(VecStats, Medians) {
  // An even length averages the two middle values by adding first, so 1e308 and 1.5e308 reach inf
  // although their mean is finite. An odd length takes the middle one, which keeps {-inf, inf, 0}
  // at 0.
  struct Case {
    std::vector<double> v;
    double median;
  } cases[] = {
      {{3, 1, 2}, 2},    {{4, 1, 3, 2}, 2.5},     {{-0.5}, -0.5},
      {{7, 7, 1, 7}, 7}, {{1e308, 1.5e308}, inf}, {{-inf, inf, 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.v));
    vec v = mk(c.v);
    EXPECT_SAME(vec_median(v), c.median);
    for (size_t i = 0; i < c.v.size(); i++) EXPECT_SAME(v[i], c.v[i]); // sorted a clone
    vec_delete(v);
  }
  struct ICase {
    std::vector<int> v;
    int median;
  } icases[] = {
      {{1, 2}, 1},
      {{-1, -2}, -1},
      {{5, -9, 2}, 2},
      {{3, 0, -8, 1}, 0},
      // The sum of the two middle values wraps, then truncates toward zero.
      {{INT_MAX, INT_MAX}, -1},
      {{INT_MIN, INT_MIN + 1}, 0},
      {{INT_MAX, INT_MAX - 2, 0, INT_MAX}, -2},
      {{INT_MIN, INT_MAX}, 0},
      {{INT_MIN, INT_MIN}, 0},
      {{INT_MAX - 1, 1}, INT_MAX / 2},
      {{-3, INT_MIN, 0}, -3},
  };
  for (const ICase &c : icases) {
    SCOPED_TRACE(testing::PrintToString(c.v));
    ivec v = mki(c.v);
    EXPECT_EQ(ivec_median(v), c.median);
    EXPECT_EQ(std::vector<int>(v, v + c.v.size()), c.v);
    ivec_delete(v);
  }

  const std::string msg = warn + "Undefined median value for vector of size 0. Return 0.\n\n";
  vec v = vec_new(0);
  testing::internal::CaptureStderr();
  EXPECT_SAME(vec_median(v), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), msg);
  vec_delete(v);
  ivec iv = ivec_new(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ivec_median(iv), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), msg);
  ivec_delete(iv);

  std::mt19937 gen(3);
  std::uniform_int_distribution<int> len(2, 60), val(-20, 20);
  for (int round = 0; round < 100; round++) {
    std::vector<double> a(len(gen));
    std::vector<int> ia(a.size());
    for (size_t i = 0; i < a.size(); i++) {
      ia[i] = val(gen);
      // Quarters are exact in binary, so the halved sums carry no rounding. The narrow value range
      // makes duplicates frequent.
      a[i] = ia[i] / 4.0;
    }
    std::vector<double> sa = a;
    std::vector<int> sia = ia;
    std::sort(sa.begin(), sa.end());
    std::sort(sia.begin(), sia.end());
    size_t n = a.size();
    vec x = mk(a);
    ivec ix = mki(ia);
    // For odd n both indices meet: n = 5 gives 2 and 2, while n = 4 gives 1 and 2.
    EXPECT_SAME(vec_median(x), (sa[(n - 1) / 2] + sa[n / 2]) / 2);
    EXPECT_EQ(ivec_median(ix), (sia[(n - 1) / 2] + sia[n / 2]) / 2);
    vec_delete(x);
    ivec_delete(ix);
  }
}

// Reference loops written from the formulas.
struct Ref {
  // The two-operand loops index b by the length of a, so b must be at least as long.
  std::vector<double> a, b;
  double sum() const {
    double s = 0;
    for (double x : a) s = s + x;
    return s;
  }
  double dot() const {
    double s = 0;
    for (size_t i = 0; i < a.size(); i++) s = s + a[i] * b[i];
    return s;
  }
  // Compensated summation: c holds what rounding added in excess and is taken off the next term.
  // From s = 1, adding 1e-16 leaves t = 1 and c = -1e-16, so the next 1e-16 enters as 2e-16 and
  // moves the sum. It starts from term 0, so a must not be empty.
  double kahan(bool products) const {
    auto term = [&](size_t i) { return products ? a[i] * b[i] : a[i]; };
    double s = term(0), c = 0;
    for (size_t i = 1; i < a.size(); i++) {
      double y = term(i) - c, t = s + y;
      c = (t - s) - y;
      s = t;
    }
    return s;
  }
  double variance() const {
    double s1 = 0, s2 = 0, n = double(a.size());
    for (double x : a) {
      s1 = s1 + x;
      s2 = s2 + x * x;
    }
    return (s2 - s1 * s1 / n) / (n - 1);
  }
  // Takes the compensated mean first, then runs an updating mean mm over the deviations from it.
  // For deviations -1, 0, 1 the sum s goes 0, 0.5, 2, and 2 / 2 = 1.
  double variance_two_pass() const {
    double m = kahan(false) / double(a.size()), mm = 0, s = 0;
    for (size_t i = 0; i < a.size(); i++) {
      double d = a[i] - m, next = mm + (d - mm) / double(i + 1);
      // Needs both the new and the old running mean, so mm is replaced only afterwards.
      s = s + (d - next) * (d - mm);
      mm = next;
    }
    return s / double(a.size() - 1);
  }
  double cov() const {
    double ma = sum() / double(a.size()), mb = 0;
    for (double x : b) mb = mb + x;
    mb = mb / double(b.size());
    double s = 0;
    for (size_t i = 0; i < a.size(); i++) s = s + (a[i] - ma) * (b[i] - mb);
    // Multiplies by the reciprocal of n; a direct division could differ in the last bit.
    return (1.0 / double(a.size())) * s;
  }
  double norm(double p) const {
    double s = 0;
    for (double x : a) s = s + std::pow(std::fabs(x), p);
    return std::pow(s, 1 / p);
  }
};

TEST(VecStats, RandomisedAgainstReferenceLoops) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> pick(0, 9), len(1, 300), expo(-30, 30);
  std::uniform_int_distribution<int> anyint(INT_MIN, INT_MAX);
  for (int round = 0; round < 200; round++) {
    Ref r;
    int n = len(gen);
    for (int i = 0; i < n; i++) {
      // Wide magnitudes, repeated values and signed zeros.
      int k = pick(gen);
      // Scaling by 2^-30 to 2^30 makes sums depend on the order of additions, so a reordered loop
      // would show. Element 0 has no predecessor to repeat and draws a random value instead.
      double x = k == 0 ? -0.0 : k == 1 ? 0.0 : k == 2 && i > 0 ? r.a[i - 1] : std::ldexp(u(gen), expo(gen));
      r.a.push_back(x);
      r.b.push_back(std::ldexp(u(gen), expo(gen)));
    }
    // The last round carries a NaN through the double functions; same() accepts any NaN for it.
    if (round == 199) r.a[n / 2] = nan_;
    SCOPED_TRACE("round " + std::to_string(round));
    vec a = mk(r.a), b = mk(r.b);
    EXPECT_SAME(vec_sum(a), r.sum());
    EXPECT_SAME(vec_sum_robust(a), r.kahan(false));
    EXPECT_SAME(vec_inner_product(a, b), r.dot());
    EXPECT_SAME(vec_inner_product_robust(a, b), r.kahan(true));
    EXPECT_SAME(vec_mean(a), r.sum() / n);
    EXPECT_SAME(vec_mean_robust(a), r.kahan(false) / n);
    EXPECT_SAME(vec_variance(a), r.variance());
    EXPECT_SAME(vec_variance_robust(a), r.variance_two_pass());
    EXPECT_SAME(vec_cov(a, b), r.cov());
    EXPECT_SAME(vec_norm(a, 2), r.norm(2));
    EXPECT_SAME(vec_norm(a, 0.5), r.norm(0.5));
    vec c = vec_cum_sum(a);
    // Starts from element 0 rather than from 0, because 0 + -0.0 is 0 and would lose the sign of a
    // leading -0.0.
    double s = r.a[0];
    EXPECT_SAME(c[0], s);
    for (int i = 1; i < n; i++) {
      s = s + r.a[i];
      ASSERT_TRUE(same(c[i], s)) << i;
    }
    double bsum = 0;
    // The bounds 1 and n - 2 are inclusive. For n of 1 or 2 the range is empty and the sum must be
    // 0.
    for (int i = 1; i < n - 1; i++) bsum = bsum + r.a[i];
    EXPECT_SAME(vec_sum_between(a, 1, n - 2), bsum);
    vec_delete(c);
    vec_delete(a);
    vec_delete(b);

    std::vector<int> ia(n), ib(n);
    // Unsigned totals wrap modulo 2^32 without undefined behaviour, and the conversion to int
    // gives the value expected of the library.
    unsigned isum = 0, idot = 0;
    double vdot = 0;
    for (int i = 0; i < n; i++) {
      ia[i] = anyint(gen);
      ib[i] = anyint(gen);
      isum += unsigned(ia[i]);
      idot += unsigned(ia[i]) * unsigned(ib[i]);
      vdot = vdot + r.a[i] * double(ib[i]);
    }
    ivec x = mki(ia), y = mki(ib);
    // Full-range ints overflow often; the capture keeps those warnings out of the test output, and
    // its text is dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ivec_sum(x), int(isum));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ivec_inner_product(x, y), int(idot));
    vec av = mk(r.a);
    EXPECT_SAME(vecivec_inner_product(av, y), vdot);
    vec_delete(av);
    ivec_delete(x);
    ivec_delete(y);
  }
}

} // namespace
