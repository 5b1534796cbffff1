// Outliers at both ends that deviate alike from a mean the bounds cannot
// place (a plain sum that is a rounding residue near 0): the fast test takes
// out both ends' values together and settles their order afterwards from the
// plain sums of the sets they were taken from. On 1, 3 and 8 threads the
// positions, their order and the trace are the plain iteration's, in both
// orders, with several values at one end and several pairs pending at once.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/grubbs_choices.hpp"
#include "engine/grubbs_tuned.hpp"
#include "engine/plain_forms.hpp"
#include "engine/threads.hpp"
#include "tests/engine/trace_check.hpp"

namespace {

struct Taken {
  std::vector<int> result, order;
  GrubbsWork work{};
};

vec vec_of(const std::vector<double> &x) {
  vec v = vec_new(int(x.size()));
  std::copy(x.begin(), x.end(), v);
  return v;
}

Taken plain_sieve(const std::vector<double> &x, std::vector<GrubbsStep> *steps) {
  vec v = vec_of(x);
  Taken t;
  ivec r = outlier_sieve_plain(v, 0.05, &t.order, steps);
  t.result.assign(r, r + ivec_length(r));
  ivec_delete(r);
  vec_delete(v);
  return t;
}

Taken fast_sieve(const std::vector<double> &x, int min_fast, int ends, int stretch) {
  vec v = vec_of(x);
  Taken t;
  ivec r = outlier_sieve_counted(v, 0.05, min_fast, ends, &t.order, &t.work, stretch);
  t.result.assign(r, r + ivec_length(r));
  ivec_delete(r);
  vec_delete(v);
  return t;
}

// Noise of full mantissas that sums to a rounding residue: each value with
// its negation, in shuffled positions; then pairs of outliers, each at
// +-(9 + k / 4) with tops and bottoms positions, at random places.
std::vector<double> tied_field(uint64_t seed, int pairs, int tops, int bottoms) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 3.0);
  std::vector<double> x;
  for (int k = 0; k < 5000; k++) {
    const double u = unit(gen);
    x.push_back(u);
    x.push_back(-u);
  }
  std::shuffle(x.begin(), x.end(), gen);
  for (int k = 0; k < pairs; k++) {
    const double a = 9 + k / 4.0;
    for (int j = 0; j < tops; j++) x.insert(x.begin() + std::ptrdiff_t(gen() % x.size()), a);
    for (int j = 0; j < bottoms; j++) x.insert(x.begin() + std::ptrdiff_t(gen() % x.size()), -a);
  }
  return x;
}

struct Case {
  int pairs, tops, bottoms;
};
const Case cases[] = {{1, 1, 1}, {3, 1, 1}, {6, 1, 1}, {2, 2, 1}, {2, 1, 3}};

TEST(GrubbsPairs, TiedEndsTakenTogetherInThePlainOrder) {
  int top_first = 0, bottom_first = 0, pairs = 0;
  for (const Case &c : cases)
    for (uint64_t seed = 1; seed <= 6; seed++) {
      const std::vector<double> x = tied_field(seed, c.pairs, c.tops, c.bottoms);
      const std::string what = std::to_string(c.pairs) + " pairs of " + std::to_string(c.tops) + " and " +
                               std::to_string(c.bottoms) + ", seed " + std::to_string(seed);
      const Taken want = plain_sieve(x, nullptr);
      ASSERT_GE(want.order.size(), size_t(c.pairs * (c.tops + c.bottoms))) << what;
      (x[size_t(want.order.back())] > 0 ? top_first : bottom_first)++;
      for (int threads : {1, 3, 8})
        for (int stretch : {97, grubbs_stretch_default}) {
          CallThreads call(threads);
          const std::string tuning =
              what + ", " + std::to_string(threads) + " threads, stretch " + std::to_string(stretch);
          const Taken fast = fast_sieve(x, 16, 3, stretch);
          EXPECT_EQ(fast.result, want.result) << tuning;
          EXPECT_EQ(fast.order, want.order) << tuning;
          pairs += fast.work.pairs;
        }
    }
  // Both orders occur, and the pairs decided most of the ties.
  EXPECT_GT(top_first, 0);
  EXPECT_GT(bottom_first, 0);
  EXPECT_GT(pairs, 100);
}

// Tied ends whose next values inward lie just inside them: once one end's
// value is out, its neighbour deviates more than the other end's value, so
// the plain iteration takes the neighbour next and no pair may be taken.
TEST(GrubbsPairs, NeighbourInwardFollowsBeforeTheOtherEnd) {
  for (uint64_t seed = 1; seed <= 6; seed++) {
    std::vector<double> x = tied_field(seed, 1, 1, 1);
    std::mt19937_64 gen(seed + 100);
    for (double v : {9 - 1e-6, -(9 - 1e-6)}) x.insert(x.begin() + std::ptrdiff_t(gen() % x.size()), v);
    const Taken want = plain_sieve(x, nullptr);
    ASSERT_GE(want.order.size(), 4u);
    for (int threads : {1, 3, 8}) {
      CallThreads call(threads);
      const Taken fast = fast_sieve(x, 16, 3, 97);
      EXPECT_EQ(fast.order, want.order) << "seed " << seed << ", " << threads << " threads";
      EXPECT_EQ(fast.result, want.result) << "seed " << seed << ", " << threads << " threads";
    }
  }
}

// A mean of exactly 0 (multiples of 1/64, every sum exact) with +9 and -9:
// the deviations are equal, and the first position wins.
TEST(GrubbsPairs, ExactTieGoesToTheFirstPosition) {
  for (bool top_earlier : {true, false}) {
    std::vector<double> x;
    for (int k = 1; k <= 3000; k++) {
      x.push_back(k % 97 / 64.0);
      x.push_back(-(k % 97) / 64.0);
    }
    x[size_t(top_earlier ? 10 : 5000)] = 9;
    x[size_t(top_earlier ? 5001 : 11)] = -9;
    x[size_t(top_earlier ? 11 : 5001)] = 0;
    x[size_t(top_earlier ? 5000 : 10)] = 0;
    const Taken want = plain_sieve(x, nullptr);
    for (int threads : {1, 3, 8}) {
      CallThreads call(threads);
      const Taken fast = fast_sieve(x, 16, 3, 97);
      EXPECT_EQ(fast.order, want.order) << threads << " threads";
      EXPECT_EQ(fast.result, want.result) << threads << " threads";
      EXPECT_GT(fast.work.pairs, 0) << threads << " threads";
    }
  }
}

// The trace names each pair's values in the plain order, the plain G
// within the bounds given for that order.
TEST(GrubbsPairs, TraceFollowsThePlainOrder) {
  for (const Case &c : cases)
    for (uint64_t seed = 1; seed <= 3; seed++) {
      const std::vector<double> x = tied_field(seed, c.pairs, c.tops, c.bottoms);
      std::vector<GrubbsStep> steps;
      plain_sieve(x, &steps);
      for (int threads : {1, 3, 8}) {
        CallThreads call(threads);
        expect_trace_holds(x, 0.05, 16, 3, 97, steps, false,
                           std::to_string(c.pairs) + " pairs, seed " + std::to_string(seed) + ", " +
                               std::to_string(threads) + " threads");
      }
    }
}

} // namespace

// Under a cap that falls between the two ends of a tie, and a critical value
// counting the values in play, the two ends are not taken together: the fast
// test keeps to the plain form of those choices on the tied fields.
TEST(GrubbsPairs, ChoicesKeepToTheirPlainForm) {
  GrubbsChoices capped, in_play;
  capped.max_outliers = 3;
  in_play.critical = GrubbsCritical::in_play;
  for (const GrubbsChoices &choices : {capped, in_play})
    for (uint64_t seed = 1; seed <= 3; seed++) {
      const std::vector<double> x = tied_field(seed, 3, 1, 1);
      vec v = vec_new(int(x.size()));
      std::copy(x.begin(), x.end(), v);
      std::vector<int> want_order;
      ivec want = outlier_sieve_plain_choices(v, 0.05, choices, &want_order, nullptr, nullptr);
      for (int threads : {1, 3, 8}) {
        CallThreads call(threads);
        std::vector<int> order;
        bool was_capped = false;
        ivec got = outlier_sieve_fast_choices(v, int(x.size()), 0.05, choices, nullptr, nullptr, &order, &was_capped,
                                              16, 3, 97);
        EXPECT_EQ(std::vector<int>(got, got + ivec_length(got)), std::vector<int>(want, want + ivec_length(want)))
            << "seed " << seed << ", " << threads << " threads";
        EXPECT_EQ(order, want_order) << "seed " << seed << ", " << threads << " threads";
        ivec_delete(got);
      }
      ivec_delete(want);
      vec_delete(v);
    }
}
