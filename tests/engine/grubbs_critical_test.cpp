// The critical value as the test computes it (grubbs::critical_value_sided)
// does not grow as the values in play get fewer, at every level the tool
// takes and on both sides: the in-play test relies on it to skip an
// iteration's own critical value wherever G is above a larger n's, where
// the quantile is finite for every n.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/grubbs_choices.hpp"
#include "engine/grubbs_ends.hpp"

namespace {

// n from 3 to 2^16 one by one, then by a 256th of n up to 2^31 - 1.
std::vector<int> lengths() {
  std::vector<int> n;
  for (int k = 3; k <= 1 << 16; k++) n.push_back(k);
  for (long long k = (1 << 16) + 256; k < 2147483647LL; k += k / 256) n.push_back(int(k));
  n.push_back(2147483647);
  return n;
}

TEST(GrubbsCritical, NeverGrowsAsTheValuesInPlayGetFewer) {
  const std::vector<int> ns = lengths();
  for (double alpha : {1e-300, 1e-100, 1e-30, 1e-12, 1e-6, 1e-3, 0.01, 0.05, 0.2, 0.5, 0.8, 0.95, 0.999, 0.999999})
    for (bool one_sided : {false, true}) {
      // Where the quantile fails (NaN, at scattered n for the least levels)
      // the value is compared with none; the finite ones never fall.
      double before = grubbs::critical_value_sided(ns[0], alpha, one_sided);
      int failures = 0;
      for (size_t k = 1; k < ns.size() && failures < 5; k++) {
        const double g = grubbs::critical_value_sided(ns[k], alpha, one_sided);
        if (std::isnan(g)) continue;
        if (!(g >= before) && !std::isnan(before)) {
          ADD_FAILURE() << "alpha " << alpha << (one_sided ? " one-sided" : "") << ": n " << ns[k - 1] << " gives "
                        << before << ", n " << ns[k] << " gives " << g;
          failures++;
        }
        before = g;
      }
    }
}

TEST(GrubbsCritical, IsFiniteWhereTheInPlayTestReusesIt) {
  // The in-play test lets a larger n's value stand in only where alpha /
  // (2N) >= 1e-40: there the quantile is finite for every n up to N.
  const std::vector<int> ns = lengths();
  for (double alpha : {1e-30, 1e-20, 1e-12, 1e-6, 0.05, 0.999999})
    for (bool one_sided : {false, true})
      for (int n : ns) {
        if (alpha / (2.0 * n) < 1e-40) break;
        ASSERT_TRUE(std::isfinite(grubbs::critical_value_sided(n, alpha, one_sided)))
            << "alpha " << alpha << " n " << n << (one_sided ? " one-sided" : "");
      }
}

TEST(GrubbsCritical, InPlayTestReportsItsLastIterationsOwnValue) {
  // Stopped by the test, by a cap, and by a cap inside a run of certified
  // iterations: the summary's critical value is the one the plain form's
  // last step compared with, the positions the plain form's.
  std::mt19937_64 gen(31);
  std::cauchy_distribution<double> heavy(0.0, 1.0);
  const int n = 40000;
  vec v = vec_new(n);
  for (int i = 0; i < n; i++) v[i] = heavy(gen);
  for (bool one_sided : {false, true})
    for (int cap : {0, 3, 700}) {
      GrubbsChoices c;
      c.critical = GrubbsCritical::in_play;
      c.side = one_sided ? GrubbsSide::high : GrubbsSide::both;
      c.max_outliers = cap;
      std::vector<GrubbsStep> steps;
      std::vector<int> want_order, order;
      ivec want = outlier_sieve_plain_choices(v, 0.05, c, &want_order, &steps, nullptr);
      GrubbsSummary s{};
      bool capped = false;
      ivec got = outlier_sieve_fast_choices(v, n, 0.05, c, &s, nullptr, &order, &capped, 1024);
      EXPECT_EQ(order, want_order) << "cap " << cap;
      ASSERT_FALSE(steps.empty());
      const double last = steps.back().g_crit;
      EXPECT_EQ(std::memcmp(&s.g_crit, &last, sizeof last), 0)
          << "cap " << cap << ": " << s.g_crit << " against " << last;
      ivec_delete(want);
      ivec_delete(got);
    }
  vec_delete(v);
}

} // namespace
