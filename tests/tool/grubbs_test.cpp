// The iterative Grubbs test: worked cases, repeated values, NaN entries, tiny
// inputs, and a cross-check against a plain reference of the iteration.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include "tool/tool.h"

namespace {

// Checks which positions outlier_sieve_fn reports, passing plain vectors through sieve, which
// handles the library's own vectors. Hand-worked lists cover the special cases, and random fields
// are compared with reference, a slow version of the same iteration. Results are ascending indices
// that include the NaN entries of the input.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

vec make(const std::vector<double> &x) {
  vec v = vec_new(int(x.size()));
  for (size_t i = 0; i < x.size(); i++) v[i] = x[i];
  return v;
}

std::vector<int> sieve(const std::vector<double> &x, double alpha = 0.05) {
  vec v = make(x);
  ivec r = outlier_sieve_fn(v, alpha);
  std::vector<int> out(r, r + ivec_length(r));
  for (size_t i = 0; i < x.size(); i++) {
    // NaN never equals itself, so unchanged NaN entries need their own check.
    if (std::isnan(x[i])) EXPECT_TRUE(std::isnan(v[i]));
    else EXPECT_EQ(v[i], x[i]) << "input changed at " << i;
  }
  ivec_delete(r);
  vec_delete(v);
  return out;
}

TEST(Grubbs, CriticalValueForTenValues) {
  // Here alpha is 0.05 and N is 10, giving probability alpha / (2N) and N - 2 = 8 degrees of
  // freedom. The quantile is negative, but only its square is used.
  double t = gsl_cdf_tdist_Pinv(0.05 / 20, 8);
  double g = (9 / std::sqrt(10.0)) * std::sqrt(t * t / (8 + t * t));
  EXPECT_NEAR(g, 2.2900, 5e-5);
}

TEST(Grubbs, WorkedCases) {
  // Once 100 is out, 15 has mean 5.667 and deviation 4.183, so g is about 2.231, below 2.290. With
  // 17, g is about 2.337 and index 8 goes too.
  struct Case {
    std::vector<double> values;
    std::vector<int> want;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 100}, {9}},
      // The critical value keeps N = 10: 15 stays in.
      {{1, 2, 3, 4, 5, 6, 7, 8, 15, 100}, {9}},
      // Found 9 first, then 8; reported ascending.
      {{1, 2, 3, 4, 5, 6, 7, 8, 17, 100}, {8, 9}},
      {{1, 2, 3, kNaN, 5, 6, 7, 8, 9, 10}, {3}},
      {{5, 5, 5, 5, 5, 5}, {}},
      {{100, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0}},
      {{-100, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0}},
  };
  for (const Case &c : cases) EXPECT_EQ(sieve(c.values), c.want);
}

TEST(Grubbs, RepeatedOutlierValuesAreTakenOutOnePerIteration) {
  std::vector<double> x(40);
  for (int i = 0; i < 40; i++) x[i] = (i % 7) * 0.5;
  // The three large values inflate the deviation, yet the first g is still about 3.47, enough to
  // start removing them.
  x[3] = x[20] = x[31] = 500;
  EXPECT_EQ(sieve(x), (std::vector<int>{3, 20, 31}));
}

TEST(Grubbs, TinyInputsMakeNoTest) {
  EXPECT_EQ(sieve({}), std::vector<int>{});
  EXPECT_EQ(sieve({1}), std::vector<int>{});
  EXPECT_EQ(sieve({1, 1e9}), std::vector<int>{});
  EXPECT_EQ(sieve({kNaN, 2}), std::vector<int>{0});
  EXPECT_EQ(sieve({kNaN, kNaN, kNaN}), (std::vector<int>{0, 1, 2}));
}

TEST(Grubbs, InfinitiesEndTheTestWithoutACrash) {
  EXPECT_EQ(sieve({1, 2, INFINITY, 3, 4}), std::vector<int>{});
  EXPECT_EQ(sieve({INFINITY, -INFINITY, 1, 2}), std::vector<int>{});
}

// The iteration written out plainly: remaining values rebuilt, mean, first
// largest deviation, one-pass variance, strict comparison.
std::vector<int> reference(const std::vector<double> &x, double alpha) {
  int n = int(x.size());
  std::vector<double> work = x;
  if (n >= 3) {
    double t = gsl_cdf_tdist_Pinv(alpha / (2.0 * n), n - 2);
    // Computed once from the full length, NaN entries included, and not updated as values are
    // removed.
    double gc = (double(n - 1) / std::sqrt(double(n))) * std::sqrt(t * t / ((n - 2) + t * t));
    for (;;) {
      std::vector<double> rem;
      for (double w : work)
        if (!std::isnan(w)) rem.push_back(w);
      if (rem.empty()) break;
      double s1 = 0, s2 = 0;
      for (double r : rem) s1 += r;
      double mean = s1 / double(rem.size());
      int j = -1;
      double best = -INFINITY;
      for (size_t i = 0; i < rem.size(); i++) {
        // The strict comparison below keeps the first of tied deviations, and a NaN deviation
        // never wins, so j stays -1 if all are NaN.
        double d = std::fabs(rem[i] - mean);
        if (d > best) best = d, j = int(i);
      }
      if (j < 0) break;
      s1 = 0;
      for (double r : rem) s1 += r, s2 += r * r;
      double m = double(rem.size());
      double var = (s2 - s1 * s1 / m) / (m - 1);
      double g = std::fabs((rem[j] - mean) / std::sqrt(var));
      // The negated form also stops on a NaN g: six fives give zero variance and 0 / 0.
      if (!(g > gc)) break;
      // Index j counts only remaining values, so the position is found again by value, from the
      // end. Among equal values the last one still in play goes, and each pass removes one, so the
      // loop ends.
      for (int i = n - 1; i >= 0; i--)
        if (x[i] == rem[j] && !std::isnan(work[i])) {
          work[i] = kNaN;
          break;
        }
    }
  }
  std::vector<int> out;
  for (int i = 0; i < n; i++)
    if (std::isnan(work[i])) out.push_back(i);
  return out;
}

TEST(Grubbs, MatchesThePlainIterationOnRandomFields) {
  // The fixed seed makes every run draw the same sequence from the generator.
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(3.0, 2.0);
  for (int trial = 0; trial < 60; trial++) {
    int n = 3 + int(gen() % 400);
    std::vector<double> x(n);
    for (double &v : x) v = noise(gen);
    int planted = int(gen() % 6);
    for (int k = 0; k < planted; k++) x[gen() % n] = (gen() % 2 ? 1 : -1) * (10 + gen() % 40);
    if (trial % 5 == 0) x[gen() % n] = kNaN;
    if (trial % 7 == 0) x[gen() % n] = x[0]; // repeated values
    double alpha = trial % 3 == 0 ? 0.2 : 0.05;
    EXPECT_EQ(sieve(x, alpha), reference(x, alpha)) << "trial " << trial;
  }
}

} // namespace
