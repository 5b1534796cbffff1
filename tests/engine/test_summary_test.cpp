// The summary formed from the test's answer on the threads
// (engine/test_summary.hpp) held to the test's own summary bit for bit, and
// the shared sequential sum (engine/sequential_sum.hpp) held to the plain
// loop on sequences made to defeat its grid: ties, binade crossings,
// cancellation to zero, terms of every size.
#include "engine/test_summary.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis.h"
#include "engine/sequential_sum.hpp"
#include "engine/threads.hpp"
#include "toolkit/core.hpp"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Field {
  const char *name;
  int n;
  std::function<double(std::mt19937_64 &, int)> value; // value at position i
};

const double nan_value = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
constexpr int large = 3 * (1 << 20) + 12345; // shared among 3 workers and more

double normal(std::mt19937_64 &g) { return std::normal_distribution<double>(0.0, 1.0)(g); }

const Field fields[] = {
    {"noise 10 +- 2 with outliers", large,
     [](std::mt19937_64 &g, int i) { return i % 100003 == 7 ? 90.0 + i % 13 : 10 + 2 * normal(g); }},
    {"zero-mean noise", large, [](std::mt19937_64 &g, int) { return normal(g); }},
    {"1e8 + noise", large, [](std::mt19937_64 &g, int) { return 1e8 + normal(g); }},
    {"negative, NaN and infinities", large,
     [](std::mt19937_64 &g, int i) {
       return i % 5001 == 3 ? nan_value : i % 7919 == 5 ? (i % 2 ? inf : -inf) : -50 + normal(g);
     }},
    {"8-bit counts", large, [](std::mt19937_64 &g, int) { return double(g() % 256); }},
    {"halves near 2^45 (halfway terms)", large, [](std::mt19937_64 &g, int) { return 0x1p45 + 0.5 * double(g() % 4); }},
    {"tiny values 1e-300", large, [](std::mt19937_64 &g, int) { return 1e-300 * (3 + normal(g)); }},
    {"huge values 1e300", large, [](std::mt19937_64 &g, int) { return 1e300 * (3 + normal(g)); }},
    {"Cauchy", large,
     [](std::mt19937_64 &g, int) {
       return std::tan(3.141592653589793 * (std::uniform_real_distribution<double>()(g) - 0.5));
     }},
    {"alternating +-1e6 and noise", large, [](std::mt19937_64 &g, int i) { return (i % 2 ? 1e6 : -1e6) + normal(g); }},
    {"all NaN", 1000, [](std::mt19937_64 &, int) { return nan_value; }},
    {"constant", 100000, [](std::mt19937_64 &, int) { return 4.25; }},
    {"one value", 1, [](std::mt19937_64 &, int) { return 1.0; }},
    {"two values", 2, [](std::mt19937_64 &, int i) { return double(i); }},
    {"three values", 3, [](std::mt19937_64 &, int i) { return i == 2 ? 100.0 : 1.0; }},
    {"one finite among NaN", 50, [](std::mt19937_64 &, int i) { return i == 20 ? 3.0 : nan_value; }},
};

TEST(TestSummary, FromTheAnswerIsTheTestsOwnSummaryBitForBit) {
  for (const Field &f : fields) {
    std::mt19937_64 g(29);
    vec v = vec_new(f.n);
    for (int i = 0; i < f.n; i++) v[i] = f.value(g, i);
    for (double alpha : {0.05, 0.9}) {
      GrubbsSummary want{};
      ivec positions = outlier_sieve_summary(v, alpha, &want);
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << f.name << ", alpha " << alpha << ", " << threads << " threads");
        CallThreads call(threads);
        GrubbsSummary got = summary_of_answer(v, f.n, alpha, positions, ivec_length(positions));
        EXPECT_EQ(want.n, got.n);
        EXPECT_TRUE(same_bits(want.g_crit, got.g_crit)) << want.g_crit << " " << got.g_crit;
        EXPECT_EQ(want.iterations, got.iterations);
        EXPECT_TRUE(same_bits(want.last_mean, got.last_mean)) << want.last_mean << " " << got.last_mean;
        EXPECT_TRUE(same_bits(want.last_sd, got.last_sd)) << want.last_sd << " " << got.last_sd;
      }
      ivec_delete(positions);
    }
    vec_delete(v);
  }
}

// The library forms the summary from the answer on three threads or more
// and leaves it to the test on fewer: the same numbers either way.
TEST(TestSummary, LibrarySummaryIsTheSameOnEveryThreadCount) {
  std::mt19937_64 g(31);
  std::vector<double> v(static_cast<size_t>(large));
  for (int i = 0; i < large; i++)
    v[size_t(i)] = i % 65537 == 11 ? 75.0 : i % 70001 == 5 ? nan_value : 10 + 2 * normal(g);
  static_assert(large % 3 == 0);
  const vx_analysis_field field{v.data(), 3, large / 3, 1, 3}; // column order, read where it lies
  vx_analysis_result *one = nullptr;
  char message[256];
  ASSERT_EQ(VX_ANALYSIS_OK, vx_analysis_run(&field, 0.05, 1, nullptr, &one, message, sizeof message)) << message;
  for (int threads : {3, 8}) {
    CallThreads call(threads);
    EXPECT_TRUE(summary_of_answer_pays(large));
    vx_analysis_result *r = nullptr;
    ASSERT_EQ(VX_ANALYSIS_OK, vx_analysis_run(&field, 0.05, threads, nullptr, &r, message, sizeof message)) << message;
    EXPECT_EQ(one->test.n, r->test.n);
    EXPECT_EQ(one->test.iterations, r->test.iterations);
    EXPECT_TRUE(same_bits(one->test.critical_value, r->test.critical_value));
    EXPECT_TRUE(same_bits(one->test.last_mean, r->test.last_mean)) << one->test.last_mean << " " << r->test.last_mean;
    EXPECT_TRUE(same_bits(one->test.last_sd, r->test.last_sd)) << one->test.last_sd << " " << r->test.last_sd;
    EXPECT_EQ(one->n_positions, r->n_positions);
    vx_analysis_free(r);
  }
  {
    CallThreads call(2);
    EXPECT_FALSE(summary_of_answer_pays(large));
  }
  vx_analysis_free(one);
}

// The sequential sum of terms, in stretches of 2^14 terms joined by their
// grids from approximate running sums, as the summary forms it; offset
// moves the approximate sums to defeat the guesses.
double shared_sum(const std::vector<double> &t, double offset) {
  constexpr size_t stretch = 1 << 14;
  double s = 0, approximate = 0;
  for (size_t a = 0; a < t.size(); a += stretch) {
    const size_t b = std::min(t.size(), a + stretch);
    sequential_sum::GridSum g = sequential_sum::grid_for(approximate * (1 + offset));
    for (size_t i = a; i < b && g.inv_ulp != 0; i++) g.add(t[i]);
    for (size_t i = a; i < b; i++) approximate += t[i];
    if (!sequential_sum::join(&s, g))
      for (size_t i = a; i < b; i++) s = s + t[i];
  }
  return s;
}

TEST(SequentialSum, GridJoinIsThePlainLoopBitForBit) {
  std::mt19937_64 g(7);
  auto uniform = [&g] { return std::uniform_real_distribution<double>()(g); };
  const std::function<double(size_t)> terms[] = {
      [&](size_t) { return 10 + uniform(); },                                       // rising through binades
      [&](size_t) { return uniform() - 0.5; },                                      // a walk about zero
      [&](size_t i) { return i % 2 ? 1.0 : 0x1p53; },                               // halfway terms once past 2^53
      [&](size_t i) { return i < 10 ? 0x1p53 : 1.0; },                              // every term halfway
      [&](size_t i) { return i % 3 ? 0x1p-1070 : 1e-310; },                         // subnormal terms
      [&](size_t i) { return (i % 2 ? 1 : -1) * 1e307 * uniform(); },               // near overflow
      [&](size_t i) { return i == 0 ? 1e18 : -0.75 * (1e18 / 40000) + uniform(); }, // down through zero
      [&](size_t) { return std::ldexp(uniform(), int(g() % 200) - 100); },          // every size
      [&](size_t i) { return i % 40000 == 0 ? 1e40 : uniform(); },                  // rare giants
      // Partial sums stepping a few ulps over a binade's ends, where the grid
      // of the binade inside would round otherwise: above 2^53 (ulp 2),
      // below 2^52 (ulp 0.5), and below -2^53.
      [&](size_t i) { return i == 0              ? 0x1p53 - 2
                             : i - (1 << 14) < 4 ? 0.75
                                                 : 0; },
      [&](size_t i) { return i == 0              ? 0x1p52 + 1
                             : i - (1 << 14) < 3 ? -0.6
                                                 : 0; },
      [&](size_t i) { return i == 0              ? -0x1p53 + 2
                             : i - (1 << 14) < 4 ? -0.75
                                                 : 0; },
  };
  for (size_t k = 0; k < std::size(terms); k++) {
    std::vector<double> t(100000);
    for (size_t i = 0; i < t.size(); i++) t[i] = terms[k](i);
    double plain = 0;
    for (double x : t) plain = plain + x;
    for (double offset : {0.0, 1e-9, 0.3, -0.6}) {
      double got = shared_sum(t, offset);
      EXPECT_TRUE(same_bits(plain, got)) << "sequence " << k << " offset " << offset << ": " << plain << " " << got;
    }
  }
}

} // namespace
