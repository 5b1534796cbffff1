// The Grubbs test's choices (engine/grubbs_choices.hpp): the plain forms held
// to independent references (the NIST handbook's worked generalized ESD
// example, an iterative Grubbs test with the critical value of the values in
// play computed in long double, planted hot and dead pixels for one side,
// caps at and below the number of outliers), and the fast test under every
// choice held to the plain form on fields made to stress it, on 1, 3 and 8
// threads.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include "engine/grubbs_choices.hpp"
#include "engine/grubbs_ends.hpp"
#include "engine/plain_forms.hpp"

namespace {

const double quiet_nan = std::numeric_limits<double>::quiet_NaN();

struct Owned {
  vec v;
  explicit Owned(const std::vector<double> &x) : v(vec_new(int(x.size()))) {
    for (size_t i = 0; i < x.size(); i++) v[i] = x[i];
  }
  ~Owned() { vec_delete(v); }
};

std::vector<int> positions(ivec r) {
  std::vector<int> out(r, r + ivec_length(r));
  ivec_delete(r);
  return out;
}

struct Plain {
  std::vector<int> result, order;
  std::vector<GrubbsStep> steps;
  GrubbsOutcome outcome;
};

Plain plain(const std::vector<double> &x, double alpha, const GrubbsChoices &c) {
  Owned v(x);
  Plain p;
  p.result = positions(outlier_sieve_plain_choices(v.v, alpha, c, &p.order, &p.steps, &p.outcome));
  return p;
}

GrubbsChoices choices(GrubbsSide side, int cap = 0, GrubbsCritical critical = GrubbsCritical::fixed,
                      GrubbsTest test = GrubbsTest::grubbs) {
  GrubbsChoices c;
  c.side = side;
  c.max_outliers = cap;
  c.critical = critical;
  c.test = test;
  return c;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Rosner's 54 values, the worked example of the generalized ESD test in the
// NIST/SEMATECH e-Handbook of Statistical Methods (section 1.3.5.17.3).
const std::vector<double> rosner = {-0.25, 0.68, 0.94, 1.15, 1.20, 1.26, 1.26, 1.34, 1.38, 1.43, 1.49, 1.49, 1.55, 1.56,
                                    1.58,  1.65, 1.69, 1.70, 1.76, 1.77, 1.81, 1.91, 1.94, 1.96, 1.99, 2.06, 2.09, 2.10,
                                    2.14,  2.15, 2.23, 2.24, 2.26, 2.35, 2.37, 2.40, 2.47, 2.54, 2.62, 2.64, 2.90, 2.92,
                                    2.92,  2.93, 3.21, 3.26, 3.30, 3.59, 3.68, 4.30, 4.64, 5.34, 5.42, 6.01};

TEST(GrubbsChoices, GeneralizedEsdGivesTheHandbooksFigures) {
  // The handbook's table for up to 10 outliers at alpha = 0.05, R_i and
  // lambda_i, printed cut (not rounded) to three decimals.
  const double r[] = {3.118, 2.942, 3.179, 2.810, 2.815, 2.848, 2.279, 2.310, 2.101, 2.067};
  const double lambda[] = {3.158, 3.151, 3.143, 3.136, 3.128, 3.120, 3.111, 3.103, 3.094, 3.085};
  Plain p = plain(rosner, 0.05, choices(GrubbsSide::both, 10, GrubbsCritical::fixed, GrubbsTest::gesd));
  ASSERT_EQ(p.outcome.r.size(), 10u);
  ASSERT_EQ(p.outcome.lambda.size(), 10u);
  for (int i = 0; i < 10; i++) {
    EXPECT_TRUE(p.outcome.r[i] >= r[i] - 1e-12 && p.outcome.r[i] < r[i] + 1e-3) << "R_" << i + 1;
    EXPECT_TRUE(p.outcome.lambda[i] >= lambda[i] - 1e-12 && p.outcome.lambda[i] < lambda[i] + 1e-3)
        << "lambda_" << i + 1;
  }
  // Three outliers: R_3 > lambda_3 though R_1 and R_2 lie below theirs.
  EXPECT_EQ(p.result, (std::vector<int>{51, 52, 53}));
  EXPECT_EQ(p.order, (std::vector<int>{53, 52, 51}));
  EXPECT_FALSE(p.outcome.capped);
  ASSERT_EQ(p.steps.size(), 10u);
  for (int i = 0; i < 10; i++) EXPECT_EQ(p.steps[size_t(i)].taken, i < 3) << i;
  // The iterative Grubbs test stops at the first iteration, where 6.01 hides
  // behind the others.
  EXPECT_TRUE(plain(rosner, 0.05, choices(GrubbsSide::both, 0, GrubbsCritical::in_play)).result.empty());
  // A cap of 3 is reached; one of 2 leaves no outlier (R_1, R_2 below).
  EXPECT_TRUE(
      plain(rosner, 0.05, choices(GrubbsSide::both, 3, GrubbsCritical::fixed, GrubbsTest::gesd)).outcome.capped);
  EXPECT_TRUE(
      plain(rosner, 0.05, choices(GrubbsSide::both, 2, GrubbsCritical::fixed, GrubbsTest::gesd)).result.empty());
}

TEST(GrubbsChoices, FirstStatisticIsTheDefaultTestsFirstG) {
  for (GrubbsSide side : {GrubbsSide::both, GrubbsSide::high, GrubbsSide::low}) {
    Plain g = plain(rosner, 0.05, choices(side, 5, GrubbsCritical::fixed, GrubbsTest::gesd));
    Owned v(rosner);
    std::vector<GrubbsStep> steps;
    ivec_delete(outlier_sieve_plain(v.v, 0.05, nullptr, &steps));
    if (side == GrubbsSide::low) continue; // its candidate is the other end
    EXPECT_TRUE(same_bits(g.outcome.r[0], steps[0].g)) << int(side);
  }
}

TEST(GrubbsChoices, DefaultChoicesAreThePlainIterationBitForBit) {
  std::mt19937_64 gen(5);
  std::cauchy_distribution<double> cauchy(0, 1);
  for (int trial = 0; trial < 8; trial++) {
    std::vector<double> x(300 + 50 * trial);
    for (double &v : x) v = trial % 2 ? cauchy(gen) : std::round(cauchy(gen) * 4) / 4;
    x[7] = quiet_nan;
    Plain p = plain(x, 0.05, GrubbsChoices{});
    Owned v(x);
    std::vector<int> order;
    std::vector<GrubbsStep> steps;
    EXPECT_EQ(positions(outlier_sieve_plain(v.v, 0.05, &order, &steps)), p.result);
    EXPECT_EQ(order, p.order);
    ASSERT_EQ(steps.size(), p.steps.size());
    for (size_t i = 0; i < steps.size(); i++) {
      EXPECT_TRUE(same_bits(steps[i].g, p.steps[i].g) && same_bits(steps[i].mean, p.steps[i].mean) &&
                  same_bits(steps[i].sd, p.steps[i].sd) && steps[i].position == p.steps[i].position)
          << trial << " step " << i;
    }
  }
}

// R's grubbs.test applied again and again, written out in long double by
// another formula: G_crit = (m - 1) |t| / sqrt(m (m - 2 + t^2)) with t the
// upper quantile, m the values in play.
struct Reference {
  std::vector<int> order;
  std::vector<long double> g, g_crit;
};
Reference textbook_grubbs(const std::vector<double> &x, double alpha, GrubbsSide side) {
  Reference ref;
  std::vector<bool> out(x.size(), false);
  for (;;) {
    long double sum = 0;
    int m = 0;
    for (size_t i = 0; i < x.size(); i++)
      if (!out[i]) sum += x[i], m++;
    if (m < 3) break;
    const long double mean = sum / m;
    long double ss = 0;
    for (size_t i = 0; i < x.size(); i++)
      if (!out[i]) ss += (x[i] - mean) * (x[i] - mean);
    const long double sd = std::sqrt(ss / (m - 1));
    int best = -1;
    long double dev = -1;
    for (size_t i = 0; i < x.size(); i++) {
      if (out[i]) continue;
      long double d = side == GrubbsSide::both   ? std::fabs(x[i] - mean)
                      : side == GrubbsSide::high ? x[i] - mean
                                                 : mean - x[i];
      if (d > dev) dev = d, best = int(i);
    }
    const double p = side == GrubbsSide::both ? alpha / (2.0 * m) : alpha / m;
    const long double t = gsl_cdf_tdist_Qinv(p, m - 2);
    const long double crit = (m - 1) * std::fabs(t) / std::sqrt((long double)m * (m - 2 + t * t));
    const long double g = dev / sd;
    ref.g.push_back(g);
    ref.g_crit.push_back(crit);
    if (!(g > crit)) break;
    out[size_t(best)] = true;
    ref.order.push_back(best);
  }
  return ref;
}

TEST(GrubbsChoices, InPlayCriticalValueIsTheTextbooksRepeatedTest) {
  std::mt19937_64 gen(11);
  std::normal_distribution<double> normal(10, 2);
  for (int trial = 0; trial < 12; trial++) {
    std::vector<double> x(20 + 15 * trial);
    for (double &v : x) v = normal(gen);
    // outliers of both signs, some hiding one another
    for (int k = 0; k <= trial % 5; k++) x[size_t(3 + 5 * k)] = 10 + (k % 2 ? -1 : 1) * (9 + 2.5 * k);
    for (GrubbsSide side : {GrubbsSide::both, GrubbsSide::high, GrubbsSide::low}) {
      const Reference ref = textbook_grubbs(x, 0.05, side);
      Plain p = plain(x, 0.05, choices(side, 0, GrubbsCritical::in_play));
      ASSERT_EQ(p.steps.size(), ref.g.size()) << trial;
      for (size_t i = 0; i < ref.g.size(); i++) {
        EXPECT_NEAR(p.steps[i].g, double(ref.g[i]), 1e-12 * double(ref.g[i])) << trial << " step " << i;
        EXPECT_NEAR(p.steps[i].g_crit, double(ref.g_crit[i]), 1e-12 * double(ref.g_crit[i])) << trial;
        // no verdict of these fields lies near its critical value
        ASSERT_GT(std::fabs(ref.g[i] - ref.g_crit[i]), 1e-9L) << trial;
      }
      EXPECT_EQ(p.order, ref.order) << trial << " side " << int(side);
    }
  }
}

// The generalized ESD test on one side against the same long-double
// reference, run for K removals: R_i and lambda_i at alpha / (n - i + 1).
TEST(GrubbsChoices, OneSidedGeneralizedEsdIsTheTextbooks) {
  std::mt19937_64 gen(17);
  std::normal_distribution<double> normal(0, 1);
  for (int trial = 0; trial < 6; trial++) {
    std::vector<double> x(60 + 30 * trial);
    for (double &v : x) v = normal(gen);
    // a masking cluster at the top, one low value
    for (int k = 0; k < 3; k++) x[size_t(5 + 7 * k)] = 4.0 + 0.1 * k + 0.2 * trial;
    x[1] = -4.5;
    for (GrubbsSide side : {GrubbsSide::high, GrubbsSide::low, GrubbsSide::both}) {
      const int k_max = 8;
      Plain p = plain(x, 0.05, choices(side, k_max, GrubbsCritical::fixed, GrubbsTest::gesd));
      // the reference removes its candidate every time
      std::vector<bool> out(x.size(), false);
      size_t outliers = 0;
      ASSERT_EQ(p.outcome.r.size(), size_t(k_max));
      for (int i = 0; i < k_max; i++) {
        long double sum = 0;
        int m = 0;
        for (size_t j = 0; j < x.size(); j++)
          if (!out[j]) sum += x[j], m++;
        const long double mean = sum / m;
        long double ss = 0, dev = -1;
        int best = -1;
        for (size_t j = 0; j < x.size(); j++) {
          if (out[j]) continue;
          ss += (x[j] - mean) * (x[j] - mean);
          long double d = side == GrubbsSide::both   ? std::fabs(x[j] - mean)
                          : side == GrubbsSide::high ? x[j] - mean
                                                     : mean - x[j];
          if (d > dev) dev = d, best = int(j);
        }
        const long double r = dev / std::sqrt(ss / (m - 1));
        const double pr = side == GrubbsSide::both ? 0.05 / (2.0 * m) : 0.05 / m;
        const long double t = gsl_cdf_tdist_Qinv(pr, m - 2);
        const long double lambda = (m - 1) * t / std::sqrt((long double)m * (m - 2 + t * t));
        EXPECT_NEAR(p.outcome.r[size_t(i)], double(r), 1e-12 * double(r)) << trial << " i " << i;
        EXPECT_NEAR(p.outcome.lambda[size_t(i)], double(lambda), 1e-12 * double(lambda)) << trial << " i " << i;
        if (r > lambda) outliers = size_t(i) + 1;
        out[size_t(best)] = true;
      }
      EXPECT_EQ(p.order.size(), outliers) << trial << " side " << int(side);
    }
  }
}

// A detector frame with hot and dead pixels: the high side finds the hot
// ones alone, the low side the dead ones, both sides both.
TEST(GrubbsChoices, OneSideFindsItsOwnPlantedPixels) {
  std::mt19937_64 gen(3);
  std::normal_distribution<double> noise(100, 3);
  std::vector<double> x(4096);
  for (double &v : x) v = noise(gen);
  const std::vector<int> hot = {17, 900, 2048, 4000}, dead = {5, 1234};
  for (int p : hot) x[size_t(p)] = 400 + p % 7;
  for (int p : dead) x[size_t(p)] = 0;
  EXPECT_EQ(plain(x, 0.05, choices(GrubbsSide::high)).result, hot);
  EXPECT_EQ(plain(x, 0.05, choices(GrubbsSide::low)).result, dead);
  EXPECT_EQ(plain(x, 0.05, choices(GrubbsSide::both)).result, (std::vector<int>{5, 17, 900, 1234, 2048, 4000}));
  // The one-sided critical value is the two-sided one at twice alpha.
  EXPECT_TRUE(same_bits(grubbs::critical_value_sided(4096, 0.05, true), grubbs::critical_value(4096, 0.1)));
}

TEST(GrubbsChoices, CapStopsAfterItsValues) {
  std::vector<double> x(200);
  for (size_t i = 0; i < x.size(); i++) x[i] = double(i % 10);
  const int planted[] = {40, 90, 150, 7};
  for (int k = 0; k < 4; k++) x[size_t(planted[k])] = 1000.0 * (4 - k);
  const Plain all = plain(x, 0.05, choices(GrubbsSide::both));
  ASSERT_EQ(all.order, (std::vector<int>{40, 90, 150, 7}));
  struct Case {
    int cap;
    bool capped;
  } cases[] = {{1, true}, {3, true}, {4, true}, {5, false}, {100, false}};
  for (const Case &c : cases) {
    const Plain p = plain(x, 0.05, choices(GrubbsSide::both, c.cap));
    const size_t k = std::min<size_t>(size_t(c.cap), 4);
    EXPECT_EQ(p.order, std::vector<int>(all.order.begin(), all.order.begin() + std::ptrdiff_t(k))) << c.cap;
    EXPECT_EQ(p.outcome.capped, c.capped) << c.cap;
    EXPECT_EQ(p.steps.size(), c.capped ? k : 5) << c.cap;
  }
}

// Fields that stress the fast form: ties, equal deviations at both ends,
// offsets, heavy tails, tiny and huge scales, NaN and infinities.
std::vector<std::vector<double>> stress_fields() {
  std::vector<std::vector<double>> fields;
  std::mt19937_64 gen(29);
  std::cauchy_distribution<double> cauchy(0, 1);
  std::normal_distribution<double> normal(0, 1);
  const int n = 40000;
  auto add = [&](auto make) {
    std::vector<double> x(n);
    for (int i = 0; i < n; i++) x[size_t(i)] = make(i);
    fields.push_back(std::move(x));
  };
  add([&](int) { return cauchy(gen); });
  add([&](int) { return std::round(cauchy(gen)); });                                       // ties
  add([&](int i) { return 1e6 + (i % 2 ? 1 : -1) * std::fabs(std::round(cauchy(gen))); }); // both ends alike, offset
  add([&](int) { return 1e-300 * cauchy(gen); });
  add([&](int) { return 1e300 * normal(gen); });
  add([&](int i) { return i % 997 == 0 ? 50.0 * (i % 3 == 0 ? -1 : 1) : normal(gen); }); // equal outliers both sides
  add([&](int i) {
    return i % 5000 == 1 ? quiet_nan : i % 7001 == 2 ? std::numeric_limits<double>::infinity() : cauchy(gen) * 3;
  });
  add([&](int i) { return i < 30000 ? 1.0 : cauchy(gen); }); // a constant run
  // Near ties at one end: a value just below a power of two comes first,
  // the power after it; with the mean on the other side of 0 their
  // deviations round alike, and the first position's value is the candidate.
  for (double centre : {-0.5, 0.5}) {
    std::vector<double> x(n);
    for (double &v : x) v = centre + normal(gen);
    for (int k = 0; k < 12; k++) {
      const double p = std::ldexp(1.0, 3 + k / 4), sign = k % 2 ? -1 : 1;
      x[size_t(100 + 3000 * k)] = sign * std::nextafter(p, 0.0);
      x[size_t(1600 + 3000 * k)] = sign * p;
    }
    fields.push_back(std::move(x));
  }
  // Short fields, decided exactly each iteration.
  for (int m : {300, 901}) {
    std::vector<double> x(static_cast<size_t>(m));
    for (int i = 0; i < m; i++)
      x[size_t(i)] = i % 50 == 0 ? 9.0 * (i % 100 == 0 ? -1 : 1) : std::round(3 * normal(gen)) / 3;
    fields.push_back(std::move(x));
  }
  {
    std::vector<double> x(700);
    for (double &v : x) v = cauchy(gen);
    fields.push_back(std::move(x));
  }
  return fields;
}

TEST(GrubbsChoices, FastFormDecidesAsThePlainFormOnEveryThreadCount) {
  const char *saved = std::getenv("VEXARO_THREADS");
  const std::string keep = saved ? saved : "";
  const std::vector<std::vector<double>> fields = stress_fields();
  std::vector<GrubbsChoices> all;
  for (GrubbsSide side : {GrubbsSide::both, GrubbsSide::high, GrubbsSide::low})
    for (GrubbsCritical crit : {GrubbsCritical::fixed, GrubbsCritical::in_play})
      for (int cap : {0, 1, 37}) all.push_back(choices(side, cap, crit));
  for (size_t f = 0; f < fields.size(); f++) {
    Owned v(fields[f]);
    for (const GrubbsChoices &c : all) {
      std::vector<int> want_order;
      GrubbsOutcome want;
      const std::vector<int> want_result =
          positions(outlier_sieve_plain_choices(v.v, 0.05, c, &want_order, nullptr, &want));
      for (const char *threads : {"1", "3", "8"}) {
        setenv("VEXARO_THREADS", threads, 1);
        std::vector<int> order;
        bool capped = false;
        // small ends and stretches, so that the ends are gathered again and
        // the passes are shared among the threads
        const std::vector<int> got = positions(outlier_sieve_fast_choices(v.v, vec_length(v.v), 0.05, c, nullptr,
                                                                          nullptr, &order, &capped, 1024, 16, 4096));
        const std::string what = "field " + std::to_string(f) + " side " + std::to_string(int(c.side)) + " cap " +
                                 std::to_string(c.max_outliers) + " critical " + std::to_string(int(c.critical)) +
                                 " threads " + threads;
        EXPECT_EQ(got, want_result) << what;
        EXPECT_EQ(order, want_order) << what;
        EXPECT_EQ(capped, want.capped) << what;
      }
    }
  }
  if (saved) setenv("VEXARO_THREADS", keep.c_str(), 1);
  else unsetenv("VEXARO_THREADS");
}

TEST(GrubbsChoices, FrontEndEntryGivesTheOutcome) {
  std::vector<double> x = rosner;
  GrubbsSummary s{};
  GrubbsOutcome o;
  std::vector<GrubbsDecision> trace;
  ivec r =
      outlier_sieve_choices(x.data(), int(x.size()), 0.05,
                            choices(GrubbsSide::both, 10, GrubbsCritical::fixed, GrubbsTest::gesd), &s, &trace, &o);
  EXPECT_EQ(positions(r), (std::vector<int>{51, 52, 53}));
  EXPECT_EQ(o.r.size(), 10u);
  EXPECT_EQ(trace.size(), 10u);
  EXPECT_EQ(s.iterations, 10);
  EXPECT_TRUE(same_bits(s.g_crit, grubbs::critical_value(51, 0.05)));
  // the summary's critical value counts the values left in play
  struct Case {
    int cap;
    bool capped;
  } cases[] = {{1, true}, {2, false}};
  for (const Case &c : cases) {
    r = outlier_sieve_choices(x.data(), int(x.size()), 0.05, choices(GrubbsSide::high, c.cap, GrubbsCritical::in_play),
                              &s, nullptr, &o);
    EXPECT_EQ(o.capped, c.capped);
    // 6.01 is taken; 5.42 is not, against the one-sided critical value of 53
    EXPECT_EQ(positions(r), (std::vector<int>{53}));
    EXPECT_TRUE(same_bits(s.g_crit, grubbs::critical_value_sided(53, 0.05, true)));
  }
}

} // namespace
