// The Grubbs test's exact decisions shared among threads: the plain V is
// summed on one thread while the others find the candidate, the largest
// magnitudes and the sums between the ends in stretches; on every thread
// count and stretch the positions and their order are the plain
// iteration's, also where the first largest deviation or the largest
// magnitude is held in several stretches.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/grubbs_tuned.hpp"
#include "engine/plain_forms.hpp"
#include "engine/threads.hpp"

namespace {

struct Taken {
  std::vector<int> result, order;
};

Taken plain_sieve(const std::vector<double> &x, double alpha) {
  vec v = vec_new(int(x.size()));
  for (size_t i = 0; i < x.size(); i++) v[i] = x[i];
  Taken t;
  ivec r = outlier_sieve_plain(v, alpha, &t.order, nullptr);
  t.result.assign(r, r + ivec_length(r));
  ivec_delete(r);
  vec_delete(v);
  return t;
}

Taken counted_sieve(const std::vector<double> &x, double alpha, int min_fast, int ends, int stretch, GrubbsWork *work) {
  vec v = vec_new(int(x.size()));
  for (size_t i = 0; i < x.size(); i++) v[i] = x[i];
  Taken t;
  ivec r = outlier_sieve_counted(v, alpha, min_fast, ends, &t.order, work, stretch);
  t.result.assign(r, r + ivec_length(r));
  ivec_delete(r);
  vec_delete(v);
  return t;
}

// Every iteration decided exactly (too short for the fast decisions), and the
// fast decisions where exact ones remain, on 1 to 8 threads in stretches
// short and long, against the plain iteration.
void expect_plain_on_threads(const std::vector<double> &x, double alpha, const std::string &what,
                             bool expect_exact = true) {
  const Taken want = plain_sieve(x, alpha);
  for (int threads : {1, 2, 3, 8})
    for (int stretch : {5, 97, grubbs_stretch_default}) {
      CallThreads call(threads);
      const std::string tuning = what + ", " + std::to_string(threads) + " threads, stretch " + std::to_string(stretch);
      GrubbsWork work{};
      const Taken exact = counted_sieve(x, alpha, int(x.size()) + 1, 1024, stretch, &work);
      EXPECT_EQ(exact.result, want.result) << tuning;
      EXPECT_EQ(exact.order, want.order) << tuning;
      if (expect_exact) {
        EXPECT_GT(work.exact, 0) << tuning;
      }
      const Taken fast = counted_sieve(x, alpha, 16, 3, stretch, nullptr);
      EXPECT_EQ(fast.result, want.result) << tuning << " (fast)";
      EXPECT_EQ(fast.order, want.order) << tuning << " (fast)";
    }
}

TEST(GrubbsTails, FirstLargestDeviationInAnEarlierStretchWins) {
  // A mean of exactly 0 with +9 and -9 deviating alike: the first position
  // is the candidate, here +9 near the start and -9 many stretches later.
  // Multiples of 1/64, so that every sum is exact.
  std::vector<double> x;
  for (int k = 1; k <= 100; k++) {
    x.push_back(k / 64.0);
    x.push_back(-k / 64.0);
  }
  x[3] = 9;           // was -2/64
  x[151] = -9;        // was -76/64
  x[150] = -2 / 64.0; // was 76/64: the sum stays 0
  double sum = 0;
  for (double v : x) sum += v;
  ASSERT_EQ(sum, 0.0);
  expect_plain_on_threads(x, 0.05, "+-9 about a mean of 0");
  // and the other way round: -9 first
  std::swap(x[3], x[151]);
  expect_plain_on_threads(x, 0.05, "-+9 about a mean of 0");
}

TEST(GrubbsTails, LargestMagnitudeHeldInSeveralStretchesKeepsTheScale) {
  // The largest magnitude sits at three positions far apart, next to the
  // largest double, beside values far smaller: taking one of them out must
  // leave the scale where it is, or the two left overflow when scaled for
  // the small ones.
  std::mt19937_64 gen(3);
  std::normal_distribution<double> noise(0.0, 1e-10);
  std::vector<double> x(600);
  for (double &v : x) v = noise(gen);
  for (int p : {10, 300, 590}) x[size_t(p)] = 1.5e308;
  expect_plain_on_threads(x, 0.05, "near overflow", false);
}

TEST(GrubbsTails, HeavyTailsDecidedExactlyOnThreads) {
  std::mt19937_64 gen(11);
  std::cauchy_distribution<double> cauchy(0.0, 1.0);
  std::vector<double> x(3000);
  for (double &v : x) v = std::round(cauchy(gen) * 1e3) / 1e3;
  expect_plain_on_threads(x, 0.05, "Cauchy");
}

TEST(GrubbsTails, SumsOfASharedPassRoundWithinTheirDepth) {
  // Squares that every accumulator lane rounds down by the same amount once
  // its sum is large: the rounding grows with the additions a lane makes,
  // far past what the lanes' combination and the stretches alone would
  // allow, and stays within the depth the pass counts (the certificate
  // checks hold the bounds to the real sums). Values spread beyond them
  // fill the ends.
  std::vector<double> x(size_t(1) << 20);
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> spread(2.0, 4.0);
  for (size_t i = 0; i < x.size(); i++) x[i] = (i % 2 ? -1 : 1) * (1 + 0x1p-41);
  for (int k = 0; k < 4096; k++) x[gen() % x.size()] = (k % 2 ? -1 : 1) * spread(gen);
  const Taken want = plain_sieve(x, 0.05);
  for (int threads : {1, 4}) {
    CallThreads call(threads);
    GrubbsWork work{};
    const Taken got = counted_sieve(x, 0.05, 1 << 14, 1024, grubbs_stretch_default, &work);
    EXPECT_EQ(got.order, want.order) << threads << " threads";
  }
}

} // namespace
