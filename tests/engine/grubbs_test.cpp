// The iterative Grubbs test: worked cases, repeated values, NaN entries, tiny
// inputs, and the positions held to the literal iteration on random fields
// and on fields built to sit on the edge of a decision.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include "engine/grubbs_tuned.hpp"
#include "engine/plain_forms.hpp"
#include "tests/engine/trace_check.hpp"

namespace {

const double quiet_nan = std::numeric_limits<double>::quiet_NaN();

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
    if (std::isnan(x[i])) EXPECT_TRUE(std::isnan(v[i]));
    else EXPECT_EQ(v[i], x[i]) << "input changed at " << i;
  }
  ivec_delete(r);
  vec_delete(v);
  return out;
}

TEST(Grubbs, CriticalValueForTenValues) {
  double t = gsl_cdf_tdist_Pinv(0.05 / 20, 8);
  double g = (9 / std::sqrt(10.0)) * std::sqrt(t * t / (8 + t * t));
  EXPECT_NEAR(g, 2.2900, 5e-5);
}

TEST(Grubbs, WorkedCases) {
  struct Case {
    std::vector<double> values;
    std::vector<int> want;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 100}, {9}},
      // The critical value keeps N = 10: 15 stays in.
      {{1, 2, 3, 4, 5, 6, 7, 8, 15, 100}, {9}},
      // Found 9 first, then 8; reported ascending.
      {{1, 2, 3, 4, 5, 6, 7, 8, 17, 100}, {8, 9}},
      {{1, 2, 3, quiet_nan, 5, 6, 7, 8, 9, 10}, {3}},
      {{5, 5, 5, 5, 5, 5}, {}},
      {{100, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0}},
      {{-100, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0}},
  };
  for (const Case &c : cases) EXPECT_EQ(sieve(c.values), c.want);
}

TEST(Grubbs, RepeatedOutlierValuesAreTakenOutOnePerIteration) {
  std::vector<double> x(40);
  for (int i = 0; i < 40; i++) x[i] = (i % 7) * 0.5;
  x[3] = x[20] = x[31] = 500;
  EXPECT_EQ(sieve(x), (std::vector<int>{3, 20, 31}));
}

TEST(Grubbs, TinyInputsMakeNoTest) {
  EXPECT_EQ(sieve({}), std::vector<int>{});
  EXPECT_EQ(sieve({1}), std::vector<int>{});
  EXPECT_EQ(sieve({1, 1e9}), std::vector<int>{});
  EXPECT_EQ(sieve({quiet_nan, 2}), std::vector<int>{0});
  EXPECT_EQ(sieve({quiet_nan, quiet_nan, quiet_nan}), (std::vector<int>{0, 1, 2}));
}

// Infinite values are out of play from the start, like NaN, and listed; the
// test runs on the finite values with the critical value of the whole length.
TEST(Grubbs, InfinitiesAreListedAndTheRestTested) {
  EXPECT_EQ(sieve({1, 2, INFINITY, 3, 4}), std::vector<int>{2});
  EXPECT_EQ(sieve({INFINITY, -INFINITY, 1, 2}), (std::vector<int>{0, 1}));
  EXPECT_EQ(sieve({1, 2, 3, 4, 5, 6, 7, 8, 9, 100, INFINITY}), (std::vector<int>{9, 10}));
  EXPECT_EQ(sieve({-INFINITY, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100, quiet_nan}), (std::vector<int>{0, 10, 11}));
  // With N = 11 the critical value is about 2.3547; 17 has G = 2.3071 once
  // 100 is out, so it stays in (with 10 values it would have gone too).
  EXPECT_EQ(sieve({1, 2, 3, 4, 5, 6, 7, 8, 17, 100, INFINITY}), (std::vector<int>{9, 10}));
}

// The spread is the root of the summed squared deviations from the very mean
// G is measured from: equal values never make an outlier, whatever their
// mean's rounding.
TEST(Grubbs, EqualValuesHaveNoOutlier) {
  for (double v : {0.1, 5.0, 1.0 / 3, -7e-5, 1e6 + 0.1, 3e100})
    for (int n : {3, 15, 64, 1000}) EXPECT_EQ(sieve(std::vector<double>(size_t(n), v)), std::vector<int>{}) << v;
}

// G does not depend on the unit: values scaled by powers of two give the
// same positions, also where the squares of the unscaled deviations would
// underflow or overflow.
TEST(Grubbs, ScaleDoesNotChangeTheResult) {
  std::vector<double> tiny, unit;
  for (int i = 0; i < 64; i++) {
    tiny.push_back(i % 2 ? 2e-300 : 1e-300);
    unit.push_back(i % 2 ? 2.0 : 1.0);
  }
  EXPECT_EQ(sieve(tiny), std::vector<int>{});
  EXPECT_EQ(sieve(unit), std::vector<int>{});
  std::vector<double> huge;
  for (int i = 0; i < 63; i++) huge.push_back(1e200 * (1 + 0.01 * (i % 5)));
  huge.insert(huge.begin() + 17, 5e200);
  EXPECT_EQ(sieve(huge), std::vector<int>{17});

  std::mt19937_64 gen(5);
  std::normal_distribution<double> noise(0, 1);
  for (int n : {40, 3000, 20000}) {
    std::vector<double> x(static_cast<size_t>(n));
    for (double &v : x) v = noise(gen);
    for (int k = 0; k < 6; k++) x[gen() % n] = (k % 2 ? 1 : -1) * (5.0 + k);
    std::vector<int> want = sieve(x);
    EXPECT_GE(want.size(), 4u);
    for (int e : {-1060, -900, -500, 300, 900, 1010}) {
      std::vector<double> y = x;
      for (double &v : y) v = std::ldexp(v, e);
      EXPECT_EQ(sieve(y), want) << "n " << n << ", scaled by 2^" << e;
    }
  }
}

// On noise far from zero the one-pass variance (S2 - S1^2/n)/(n - 1) cancels;
// the test finds on 1e6 + noise what it finds on the noise itself.
TEST(Grubbs, OffsetFieldFindsWhatTheCentredOneFinds) {
  std::mt19937_64 gen(17);
  std::normal_distribution<double> noise(0, 1);
  const int n = 1 << 16;
  std::vector<double> z(n);
  for (double &v : z) v = std::round(noise(gen) * 1e6) / 1e6;
  std::vector<int> planted;
  for (int k = 0; k < 10; k++) {
    int pos = int(gen() % n);
    z[pos] = (k % 2 ? 1 : -1) * (6.0 + 0.15 * k);
    planted.push_back(pos);
  }
  std::vector<double> x = z;
  for (double &v : x) v += 1e6;
  std::vector<int> want = sieve(z);
  for (int pos : planted) EXPECT_TRUE(std::binary_search(want.begin(), want.end(), pos)) << pos;
  EXPECT_EQ(sieve(x), want);
}

// The plain form's record of each iteration, in the values' own unit.
TEST(Grubbs, PlainStepsOfAWorkedCase) {
  for (double unit : {1.0, 1e-300, 3e290}) {
    std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 100};
    for (double &v : x) v *= unit;
    vec v = make(x);
    std::vector<GrubbsStep> steps;
    ivec r = outlier_sieve_plain(v, 0.05, nullptr, &steps);
    ASSERT_EQ(ivec_length(r), 1);
    EXPECT_EQ(r[0], 9);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].iteration, 1);
    EXPECT_EQ(steps[0].in_play, 10);
    EXPECT_NEAR(steps[0].mean / unit, 14.5, 1e-12);
    EXPECT_EQ(steps[0].position, 9);
    EXPECT_EQ(steps[0].value, x[9]);
    EXPECT_NEAR(steps[0].g, 2.8356, 5e-5);
    EXPECT_NEAR(steps[0].g_crit, 2.2900, 5e-5);
    EXPECT_NEAR(steps[0].sd / unit, std::sqrt(8182.5 / 9), 1e-9);
    EXPECT_TRUE(steps[0].taken);
    EXPECT_EQ(steps[1].in_play, 9);
    EXPECT_NEAR(steps[1].mean / unit, 5.0, 1e-12);
    EXPECT_NEAR(steps[1].sd / unit, std::sqrt(7.5), 1e-12);
    // 1 and 9 deviate equally in the unit 1 (the first wins); in the others
    // the products' rounding may part them.
    if (unit == 1.0) {
      EXPECT_EQ(steps[1].position, 0);
    }
    EXPECT_NEAR(steps[1].g, 1.4606, 5e-5);
    EXPECT_FALSE(steps[1].taken);
    ivec_delete(r);
    vec_delete(v);
  }
}

// The fast test's summary is the plain form's last step, bit for bit.
TEST(Grubbs, SummaryIsThePlainLastStep) {
  std::mt19937_64 gen(23);
  std::normal_distribution<double> noise(0, 1);
  for (int trial = 0; trial < 12; trial++) {
    int n = trial < 4 ? 3 + trial * 7 : 20000 + int(gen() % 3000);
    std::vector<double> x(static_cast<size_t>(n));
    for (double &v : x) v = (trial % 3 == 0 ? 1e6 : 0.0) + noise(gen);
    for (int k = 0; k < trial; k++) x[gen() % n] = (k % 2 ? 30.0 : -25.0) + k;
    if (trial % 4 == 1) x[gen() % n] = INFINITY;
    vec v = make(x);
    std::vector<GrubbsStep> steps;
    ivec want = outlier_sieve_plain(v, 0.05, nullptr, &steps);
    GrubbsSummary sum{};
    ivec got = outlier_sieve_summary(v, 0.05, &sum);
    EXPECT_EQ(std::vector<int>(got, got + ivec_length(got)), std::vector<int>(want, want + ivec_length(want)));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(sum.n, n);
    EXPECT_EQ(sum.iterations, int(steps.size())) << "trial " << trial;
    EXPECT_EQ(sum.g_crit, steps.back().g_crit);
    EXPECT_EQ(sum.last_mean, steps.back().mean) << "trial " << trial;
    EXPECT_EQ(sum.last_sd, steps.back().sd) << "trial " << trial;
    ivec_delete(got);
    ivec_delete(want);
    vec_delete(v);
  }
  vec v = make({quiet_nan, quiet_nan, quiet_nan, INFINITY});
  GrubbsSummary sum{};
  ivec got = outlier_sieve_summary(v, 0.05, &sum);
  EXPECT_EQ(ivec_length(got), 4);
  EXPECT_EQ(sum.iterations, 0);
  EXPECT_TRUE(std::isnan(sum.last_mean) && std::isnan(sum.last_sd));
  ivec_delete(got);
  vec_delete(v);
}

// On noise with and without a large offset every iteration is decided from
// the bounded sums, in two passes over the values: the variance around the
// mean keeps its bounds tight whatever the offset.
TEST(Grubbs, OffsetNoiseIsDecidedFromTheBounds) {
  std::mt19937_64 gen(29);
  std::normal_distribution<double> noise(0, 1);
  const int n = 1 << 17;
  for (double offset : {0.0, 1e6, -3e7}) {
    std::vector<double> x(static_cast<size_t>(n));
    for (double &v : x) v = offset + noise(gen);
    for (int k = 0; k < 12; k++) x[gen() % n] = offset + (k % 2 ? 1 : -1) * (7.0 + k);
    vec v = make(x);
    GrubbsWork work{};
    ivec r = outlier_sieve_counted(v, 0.05, 1 << 14, 1024, nullptr, &work);
    EXPECT_GE(ivec_length(r), 12);
    EXPECT_EQ(work.exact, 0) << offset;
    EXPECT_EQ(work.bounded, ivec_length(r) + 1) << offset;
    EXPECT_LE(work.passes, 3) << offset;
    ivec_delete(r);
    vec_delete(v);
  }
}

// Positions from the literal iteration, and the order it took them out in.
std::vector<int> literal_sieve(const std::vector<double> &x, double alpha, std::vector<int> *order = nullptr) {
  vec v = make(x);
  ivec r = plain::outlier_sieve(v, alpha, order);
  std::vector<int> out(r, r + ivec_length(r));
  ivec_delete(r);
  vec_delete(v);
  return out;
}

std::vector<int> tuned_sieve(const std::vector<double> &x, double alpha, int min_fast, int ends,
                             std::vector<int> *order, int stretch = grubbs_stretch_default) {
  vec v = make(x);
  ivec r = outlier_sieve_tuned(v, alpha, min_fast, ends, order, stretch);
  std::vector<int> out(r, r + ivec_length(r));
  ivec_delete(r);
  vec_delete(v);
  return out;
}

// The fast test under the default sizes (stretch apart) against the literal
// iteration's positions and order, with the work it did and how many the
// literal iteration took out.
GrubbsWork counted_matches_literal(const std::vector<double> &x, size_t *taken, int stretch = grubbs_stretch_default) {
  std::vector<int> order;
  std::vector<int> want = literal_sieve(x, 0.05, &order);
  *taken = want.size();
  vec v = make(x);
  GrubbsWork work{};
  std::vector<int> got_order;
  ivec r = outlier_sieve_counted(v, 0.05, 1 << 14, 1024, &got_order, &work, stretch);
  EXPECT_EQ(std::vector<int>(r, r + ivec_length(r)), want) << stretch;
  EXPECT_EQ(got_order, order) << stretch;
  ivec_delete(r);
  vec_delete(v);
  return work;
}

// Noise whose values come in pairs v, -v, so the mean is nearly 0, and 400
// planted pairs 10 + k 1e-6 and -(10 + k 1e-6 + 1e-12): each pair's bottom
// deviates from the mean by 1e-12 more than its top, far less than a bound
// on the plain sum from the real sums can tell (about u times the sum of the
// magnitudes), but more than a bound made from the real partial sums, which
// stay near 0. Each such tie is decided from that bound (made with and
// without the tool's threads), not from a sequential pass.
TEST(Grubbs, NearTiesBetweenTheEndsAreDecidedWithoutExactPasses) {
  std::mt19937_64 gen(37);
  std::normal_distribution<double> noise(0, 1);
  const int n = 1 << 16, pairs = 400;
  std::vector<double> x;
  for (int k = 0; k < pairs; k++) {
    x.push_back(10 + k * 1e-6);
    x.push_back(-(10 + k * 1e-6 + 1e-12));
  }
  while (x.size() < size_t(n)) {
    double v = std::round(noise(gen) * 1e6) / 1e6;
    x.push_back(v);
    x.push_back(-v);
  }
  std::shuffle(x.begin(), x.end(), gen);
  for (int stretch : {grubbs_stretch_default, 4096}) {
    size_t taken = 0;
    GrubbsWork work = counted_matches_literal(x, &taken, stretch);
    EXPECT_EQ(taken, size_t(2 * pairs));
    EXPECT_GT(work.anchors, 0) << stretch;
    EXPECT_EQ(work.exact, 0) << stretch;
  }
}

// Heavy tails take out many values whose G is far above the critical value
// and whose end is plain: those iterations are certified in runs, by bounds
// made once a run, and still take out what the literal iteration takes, in
// its order.
TEST(Grubbs, RunsOfTakesAreCertifiedTogether) {
  std::mt19937_64 gen(43);
  std::cauchy_distribution<double> cauchy(0, 1);
  std::vector<double> x(size_t(1) << 15);
  for (double &v : x) v = cauchy(gen);
  size_t taken = 0;
  GrubbsWork work = counted_matches_literal(x, &taken);
  EXPECT_GT(taken, size_t(500));
  EXPECT_GT(work.runs, 0);
  EXPECT_LT(8 * size_t(work.runs), taken);
  EXPECT_EQ(work.exact, 0);
}

// A heavy-tailed field with NaN and infinities among its values: the first
// gathering keeps what the sample of the finite values says the ends will
// give up, with the values in play estimated from the sample, and the test
// takes out what the literal iteration takes out, in its order, without a
// second gathering.
TEST(Grubbs, FirstGatheringSizedFromASampleWithValuesOutOfPlay) {
  std::mt19937_64 gen(53);
  std::cauchy_distribution<double> cauchy(0, 1);
  std::vector<double> x(size_t(1) << 15);
  for (double &v : x) v = cauchy(gen);
  for (size_t k = 0; k < x.size() / 10; k++) x[gen() % x.size()] = quiet_nan;
  const double inf = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 5; k++) x[gen() % x.size()] = k % 2 ? inf : -inf;
  size_t taken = 0;
  GrubbsWork work = counted_matches_literal(x, &taken);
  EXPECT_GT(taken, size_t(4000));
  EXPECT_EQ(work.regathers, 0);
  EXPECT_EQ(work.exact, 0);
}

// Heavy tails whose ends gather tens of thousands of values an end: on
// several threads the ends are sorted and grouped in ranges shared among
// them, on one thread as one run; the outliers, and the order they were taken
// out in, are the same on every thread count. The second field is rounded, so
// that many ends' values repeat; the third (counts, half of them 0) has one
// heavy end only, sorted in shared ranges while the other is sorted alone.
TEST(Grubbs, EndsSortedOnThreadsMatchOneThread) {
  std::mt19937_64 gen(47);
  std::cauchy_distribution<double> cauchy(0, 1);
  const char *saved = std::getenv("VEXARO_THREADS");
  const std::string keep = saved ? saved : "";
  for (double step : {0.0, 0.25, -1.0}) {
    std::vector<double> x(size_t(1) << 21);
    for (double &v : x) {
      const double c = cauchy(gen);
      v = step > 0 ? step * std::round(c / step) : step < 0 ? std::floor(std::fabs(c)) : c;
    }
    vec v = make(x);
    std::vector<int> want, order;
    size_t first_taken = 0;
    for (const char *threads : {"1", "3", "8"}) {
      setenv("VEXARO_THREADS", threads, 1);
      GrubbsWork work{};
      order.clear();
      ivec r = outlier_sieve_counted(v, 0.05, 1 << 14, 1024, &order, &work);
      if (want.empty()) {
        want = order;
        first_taken = size_t(ivec_length(r));
        EXPECT_GT(want.size(), size_t(40000)) << step;
      } else {
        EXPECT_EQ(order, want) << threads << " threads, step " << step;
        EXPECT_EQ(size_t(ivec_length(r)), first_taken) << threads << " threads, step " << step;
      }
      EXPECT_EQ(work.exact, 0) << threads << " threads, step " << step;
      ivec_delete(r);
    }
    vec_delete(v);
  }
  if (saved) setenv("VEXARO_THREADS", keep.c_str(), 1);
  else unsetenv("VEXARO_THREADS");
}

// Near ties that come after many large values were taken out: the anchor
// made at the first tie allows for every partial sum having moved by all of
// them, far too much. The large values come in pairs of both signs at
// neighbouring positions, so the partial sums barely move; measured, the
// shifts let the same anchor decide the ties that follow.
TEST(Grubbs, ShiftsOfThePartialSumsAreMeasuredForAStaleAnchor) {
  std::mt19937_64 gen(41);
  std::normal_distribution<double> noise(0, 1);
  std::uniform_real_distribution<double> unit(0, 1);
  const int n = 1 << 16, pairs = 200, large = 1500;
  // items of one value, or of two at neighbouring positions
  std::vector<std::vector<double>> items = {{1000}, {-(1000 + 1e-12)}};
  for (int k = 0; k < large; k++) {
    const double a = 20 + 80 * unit(gen), e = k % 2 ? 1e-3 : -1e-3;
    items.push_back({a, -(a + e)});
  }
  for (int k = 0; k < pairs; k++) {
    items.push_back({10 + k * 1e-6});
    items.push_back({-(10 + k * 1e-6 + 1e-12)});
  }
  size_t count = 2 + 2 * large + 2 * pairs;
  while (count < size_t(n)) {
    double v = std::round(noise(gen) * 1e6) / 1e6;
    items.push_back({v});
    items.push_back({-v});
    count += 2;
  }
  std::shuffle(items.begin(), items.end(), gen);
  std::vector<double> x;
  for (const std::vector<double> &item : items) x.insert(x.end(), item.begin(), item.end());
  size_t taken = 0;
  GrubbsWork work = counted_matches_literal(x, &taken);
  EXPECT_EQ(taken, size_t(2 + 2 * large + 2 * pairs));
  EXPECT_GT(work.measures, 0);
  EXPECT_EQ(work.anchors, 1);
  EXPECT_EQ(work.exact, 0);
}

// The fast iteration under every working size against the literal one: the
// same positions, taken out in the same order (which the result alone, being
// sorted, would not show).
void expect_literal_positions(const std::vector<double> &x, double alpha, const std::string &what) {
  std::vector<int> order;
  std::vector<GrubbsStep> steps;
  std::vector<int> want;
  {
    vec v = make(x);
    ivec r = outlier_sieve_plain(v, alpha, &order, &steps);
    want.assign(r, r + ivec_length(r));
    ivec_delete(r);
    vec_delete(v);
  }
  EXPECT_EQ(sieve(x, alpha), want) << what;
  // the last two share their passes among the tool's threads in short stretches
  struct Tuning {
    int min_fast, ends, stretch;
  } tunings[] = {{3, 1, grubbs_stretch_default},
                 {3, 2, grubbs_stretch_default},
                 {16, 3, grubbs_stretch_default},
                 {16, 16, grubbs_stretch_default},
                 {64, 64, grubbs_stretch_default},
                 {16, 3, 97},
                 {64, 64, 1000}};
  for (Tuning t : tunings) {
    std::vector<int> got_order;
    const std::string tuning = " (min_fast " + std::to_string(t.min_fast) + ", ends " + std::to_string(t.ends) +
                               ", stretch " + std::to_string(t.stretch) + ")";
    EXPECT_EQ(tuned_sieve(x, alpha, t.min_fast, t.ends, &got_order, t.stretch), want) << what << tuning;
    EXPECT_EQ(got_order, order) << what << tuning;
    // The trace names what the plain iteration names, G within its bounds.
    expect_trace_holds(x, alpha, t.min_fast, t.ends, t.stretch, steps, false, what + tuning);
  }
  // Too short for the fast decisions: every iteration is decided exactly.
  expect_trace_holds(x, alpha, int(x.size()) + 1, 1024, grubbs_stretch_default, steps, true, what + " (exact)");
}

// G of the plain iteration's first step on the values in play of x (values
// of moderate size, which scaling leaves bit for bit as they are).
double first_g(const std::vector<double> &x) {
  double s1 = 0, m = 0;
  for (double v : x)
    if (!std::isnan(v)) s1 += v, m++;
  double mean = s1 / m, best = -INFINITY, cand = 0, v2 = 0;
  for (double v : x)
    if (!std::isnan(v)) {
      double d = std::fabs(v - mean);
      v2 += d * d;
      if (d > best) best = d, cand = v;
    }
  return std::fabs((cand - mean) / std::sqrt(v2 / (m - 1)));
}

double critical(int n, double alpha) {
  double t = gsl_cdf_tdist_Pinv(alpha / (2.0 * n), n - 2);
  return (double(n - 1) / std::sqrt(double(n))) * std::sqrt(t * t / ((n - 2) + t * t));
}

// The smallest positive value c at position pos of x for which the first
// step's G exceeds the critical value (bisection over the doubles).
double threshold_value(std::vector<double> x, int pos, double alpha, double lo, double hi) {
  double gc = critical(int(x.size()), alpha);
  while (std::nextafter(lo, hi) != hi) {
    int64_t a, b;
    std::memcpy(&a, &lo, 8);
    std::memcpy(&b, &hi, 8);
    int64_t mid_bits = a + (b - a) / 2;
    double mid;
    std::memcpy(&mid, &mid_bits, 8);
    if (mid == lo || mid == hi) break;
    x[pos] = mid;
    (first_g(x) > gc ? hi : lo) = mid;
  }
  return hi;
}

TEST(Grubbs, MatchesTheLiteralIterationOnRandomFields) {
  std::mt19937_64 gen(7);
  for (int trial = 0; trial < 400; trial++) {
    int n = 3 + int(gen() % (trial % 10 == 0 ? 5000 : 600));
    double offset = trial % 4 == 0 ? 1e6 : (trial % 4 == 1 ? -3.0 : 0.0);
    double spread = trial % 3 == 0 ? 1e-3 : 2.0;
    std::normal_distribution<double> noise(offset, spread);
    std::vector<double> x(n);
    for (double &v : x) v = noise(gen);
    int planted = int(gen() % 12);
    for (int k = 0; k < planted; k++) x[gen() % n] = offset + (gen() % 2 ? 1 : -1) * spread * double(6 + gen() % 60);
    if (trial % 5 == 0)
      for (int k = 0; k < 1 + int(gen() % 4); k++) x[gen() % n] = quiet_nan;
    if (trial % 7 == 0) x[gen() % n] = x[gen() % n]; // repeated values
    double alpha = trial % 3 == 0 ? 0.2 : 0.05;
    expect_literal_positions(x, alpha, "trial " + std::to_string(trial));
  }
}

// Inputs built to sit on the edge of a decision, one generator per kind of
// edge; each gives the fields to hold to the literal iteration.
using Fields = std::vector<std::vector<double>>;

// x with the value at pos moved 2 ulps down to 2 ulps up from v.
Fields around(std::vector<double> x, int pos, double v, double toward_lo, double toward_hi) {
  Fields out;
  for (int ulps = -2; ulps <= 2; ulps++) {
    double w = v;
    for (int k = 0; k < std::abs(ulps); k++) w = std::nextafter(w, ulps < 0 ? toward_lo : toward_hi);
    x[size_t(pos)] = w;
    out.push_back(x);
  }
  return out;
}

// G of the first step within an ulp or two of the critical value.
Fields g_near_critical_first_step(const std::vector<double> &base, std::mt19937_64 &gen) {
  const int n = int(base.size());
  int pos = int(gen() % n);
  double c = threshold_value(base, pos, 0.05, 0.0, 100.0);
  return around(base, pos, c, 0.0, 200.0);
}

// The same in the second step, after a large outlier went first, so the
// decision is taken from sums that follow a removal. With a large common
// offset the plain mean's rounding moves G by more than the ulps tried, so
// the bounds must allow for it (the slack on the plain sum).
Fields g_near_critical_after_removal(const std::vector<double> &base, double offset, std::mt19937_64 &gen) {
  const int n = int(base.size());
  std::vector<double> x = base;
  for (double &v : x) v += offset;
  int big = int(gen() % n), pos = (big + 1 + int(gen() % (n - 1))) % n;
  std::vector<double> rest = x;
  rest.erase(rest.begin() + big);
  int rest_pos = pos < big ? pos : pos - 1;
  // The test keeps the critical value of all n values; search through the
  // n - 1 left after the removal against it.
  double gc = critical(n, 0.05), lo = offset, hi = offset + 100;
  while (std::nextafter(lo, hi) != hi) {
    double mid = lo + (hi - lo) / 2;
    if (mid == lo || mid == hi) break;
    rest[size_t(rest_pos)] = mid;
    (first_g(rest) > gc ? hi : lo) = mid;
  }
  x[size_t(big)] = offset + 1e3;
  return around(x, pos, hi, offset, offset + 1e9);
}

// Both ends exactly as far from a mean of exactly 0, or an ulp apart.
Fields tied_ends(int n, std::mt19937_64 &gen) {
  std::vector<double> x;
  for (int k = 0; k < n / 2; k++) {
    double v = double(int(gen() % 2001) - 1000) / 8;
    x.push_back(v);
    x.push_back(-v);
  }
  for (double v : {5000.0, -5000.0, 2500.0, -2500.0}) x.push_back(v);
  std::shuffle(x.begin(), x.end(), gen);
  Fields out = {x};
  for (double &v : x)
    if (v == 2500) v = std::nextafter(2500.0, 0.0);
  out.push_back(x);
  return out;
}

// Few distinct values, outliers repeated, NaN and infinities among them.
Fields repeated_values(int n, std::mt19937_64 &gen) {
  std::vector<double> x(static_cast<size_t>(n));
  for (double &v : x) v = double(gen() % 5);
  for (int k = 0; k < 6; k++) x[gen() % n] = 400;
  for (int k = 0; k < 3; k++) x[gen() % n] = -250;
  Fields out = {x};
  x[gen() % n] = quiet_nan;
  x[gen() % n] = -0.0;
  out.push_back(x);
  x[gen() % n] = INFINITY;
  out.push_back(x);
  return out;
}

// Two neighbouring doubles whose deviations round to the same value (2^53 - 1
// and 2^53 from a mean in [-1, -0.5]): the first position of either decides
// which goes first.
Fields merged_deviations(int n, std::mt19937_64 &gen) {
  std::vector<double> x(static_cast<size_t>(n));
  for (double &v : x) v = -1.0 - double(gen() % 1000) / 7;
  double top = 0x1p53;
  int a = int(gen() % n), b = (a + 1 + int(gen() % (n - 1))) % n;
  x[size_t(a)] = top - 1;
  x[size_t(b)] = top;
  // Spread the balance over the other values so that the mean lands near
  // -0.75 while they stay much closer to it than the pair.
  double s = 0;
  for (double v : x) s += v;
  double share = std::floor((s + 0.75 * n) / (n - 2));
  for (int i = 0; i < n; i++)
    if (i != a && i != b) x[size_t(i)] -= share;
  int fix = (b + 1) % n == a ? (b + 2) % n : (b + 1) % n;
  for (int round = 0; round < 4; round++) {
    s = 0;
    for (double v : x) s += v;
    x[size_t(fix)] -= s + 0.75 * n;
  }
  return {x};
}

TEST(Grubbs, MatchesTheLiteralIterationOnAdversarialFields) {
  std::mt19937_64 gen(11);
  std::normal_distribution<double> noise(0, 1);
  for (int trial = 0; trial < 40; trial++) {
    const int n = 50 + int(gen() % 400);
    std::vector<double> base(static_cast<size_t>(n));
    for (double &v : base) v = noise(gen);
    const std::string t = ", trial " + std::to_string(trial);
    // The allowance for the plain V's rounding (a relative (n + 3) u) cannot
    // be made to decide by any field here: the interval of B it widens is
    // already (n + 4) u B wide around the computed sum (the bound for any
    // order of summation), and after a fresh sum the shift is the mean or a
    // value near it, so that T(m) is B itself; the plain V could leave the
    // interval only if the computed B fell short and the plain V overshot,
    // each by nearly its worst case, n roundings all the same way in two
    // different orders of summation. The slack on the plain mean does decide,
    // in the case with a large common offset.
    struct Kind {
      const char *what;
      Fields fields;
    } kinds[] = {
        {"G near Gcrit, first step", g_near_critical_first_step(base, gen)},
        {"G near Gcrit, second step", g_near_critical_after_removal(base, 0.0, gen)},
        {"G near Gcrit, second step, offset 1e6", g_near_critical_after_removal(base, 1e6, gen)},
        {"tied ends", tied_ends(n, gen)},
        {"repeated values", repeated_values(n, gen)},
        {"merged deviations", merged_deviations(n, gen)},
    };
    for (const Kind &k : kinds)
      for (const std::vector<double> &x : k.fields) expect_literal_positions(x, 0.05, k.what + t);
  }
}

// Fields that stress the fast form, held to the plain one under every
// working size: most of the field on one value (a count map), integers with
// many ties and saturated values, contamination, heavy tails, half NaN, and
// magnitudes from 1e-300 to 1e300.
TEST(Grubbs, MatchesThePlainFormOnHardFields) {
  std::mt19937_64 gen(31);
  std::normal_distribution<double> normal(0, 1);
  std::uniform_real_distribution<double> unit(0, 1);
  std::poisson_distribution<int> counts(20.0);
  std::cauchy_distribution<double> cauchy(0, 1);
  std::student_t_distribution<double> t2(2.0);
  for (int trial = 0; trial < 16; trial++) {
    const int n = 1500 + int(gen() % 2500);
    std::vector<double> x(static_cast<size_t>(n));
    std::string what;
    switch (trial % 8) {
    case 0:
      what = "count map";
      for (double &v : x) v = unit(gen) < 0.85 ? 0.0 : double(counts(gen));
      for (int k = 0; k < 3; k++) x[gen() % n] = 90 + k % 2;
      break;
    case 1:
      what = "8-bit image with saturated pixels";
      for (double &v : x) v = std::clamp(std::round(100 + 15 * normal(gen)), 0.0, 255.0);
      for (int k = 0; k < 40; k++) x[gen() % n] = k % 3 ? 255.0 : 0.0;
      break;
    case 2:
    case 3:
      what = "contamination";
      for (double &v : x) v = std::round(normal(gen) * 1e6) / 1e6;
      for (int k = 0; k < n / (trial % 8 == 2 ? 100 : 20); k++)
        x[gen() % n] = (gen() % 2 ? 1 : -1) * (8 + 4 * unit(gen));
      break;
    case 4:
      what = "Cauchy";
      for (double &v : x) v = cauchy(gen);
      break;
    case 5:
      what = "t with 2 degrees of freedom";
      for (double &v : x) v = t2(gen);
      break;
    case 6:
      what = "half NaN";
      for (double &v : x) v = gen() % 2 ? quiet_nan : normal(gen);
      for (int k = 0; k < 5; k++) x[gen() % n] = 9.0 + k;
      break;
    case 7:
      what = "1e-300 to 1e300";
      for (double &v : x) v = (gen() % 2 ? 1 : -1) * std::pow(10.0, -300 + 600 * unit(gen));
      break;
    }
    expect_literal_positions(x, 0.05, what + ", trial " + std::to_string(trial));
  }
}

// Values spread over six hundred decades, as a field of physical quantities
// in mixed units may hold: each iteration measures the values still in play in
// a power of two chosen from their own largest magnitude, so the values left
// after the large ones are taken out do not underflow into false outliers.
std::vector<double> wide_field(int n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> x(static_cast<size_t>(n));
  for (double &v : x) v = (gen() % 2 ? 1 : -1) * std::pow(10.0, -300 + 600 * unit(gen));
  return x;
}

TEST(Grubbs, WideFieldTakesNoOutlierMadeByUnderflow) {
  vec v = make(wide_field(64 * 64, 41));
  std::vector<GrubbsStep> steps;
  ivec r = outlier_sieve_plain(v, 0.05, nullptr, &steps);
  // Most of the field goes, one value per iteration, each from a finite G
  // over a spread that did not vanish.
  EXPECT_GT(ivec_length(r), 3000);
  for (const GrubbsStep &s : steps) {
    ASSERT_TRUE(std::isfinite(s.g)) << "iteration " << s.iteration << ", value " << s.value;
    ASSERT_GT(s.sd, 0) << "iteration " << s.iteration;
  }
  EXPECT_FALSE(steps.back().taken);
  EXPECT_GE(steps.back().in_play, 3);
  ivec_delete(r);
  vec_delete(v);
}

// Small values beside one large one: a scale fixed by the large value alone
// would leave every value in play after it underflowing. Scaled by 2^600,
// where nothing underflows at any scale, the field gives the same result.
TEST(Grubbs, ValuesLeftAfterTheLargestAreMeasuredInTheirOwnScale) {
  std::mt19937_64 gen(43);
  std::normal_distribution<double> noise(0, 1);
  for (int n : {64, 3000, 40000}) {
    std::vector<double> x(static_cast<size_t>(n));
    for (double &v : x) v = 1e-300 * (3 + noise(gen));
    x[size_t(n) / 3] = 1e100;
    x[size_t(n) / 2] = 1e-300 * 40;
    x[size_t(n) / 5] = -1e-300 * 35;
    std::vector<double> y = x;
    for (double &v : y) v = std::ldexp(v, 600);
    std::vector<int> want = sieve(y);
    std::vector<int> expect = {n / 5, n / 3, n / 2};
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(want, expect) << n;
    EXPECT_EQ(sieve(x), want) << n;
    EXPECT_EQ(literal_sieve(x, 0.05), want) << n;
    std::vector<int> order_x, order_y;
    EXPECT_EQ(tuned_sieve(x, 0.05, 3, 4, &order_x), want) << n;
    EXPECT_EQ(tuned_sieve(y, 0.05, 3, 4, &order_y), want) << n;
    EXPECT_EQ(order_x, order_y) << n;
  }
}

// Values that the scale (2^-10 here) makes subnormal merge where their
// products round alike: the plain form takes the last position holding the
// candidate's scaled value, whichever value it held unscaled.
TEST(Grubbs, ValuesMergedByScalingAreTakenAsThePlainFormTakesThem) {
  std::mt19937_64 gen(59);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 6; trial++) {
    std::vector<double> x(static_cast<size_t>(300 + 200 * trial));
    for (double &v : x) v = 1000 + unit(gen);
    for (double v : {0.0, -0.0, 5e-324, -5e-324, 1e-323, 1e-320, 1.0001e-320, -1e-320, 3e-310, 3.0000001e-310})
      x[gen() % x.size()] = v;
    expect_literal_positions(x, 0.05, "merged by scaling, trial " + std::to_string(trial));
    std::vector<double> y = x;
    for (double &v : y) v = v < 1 ? v : -v;
    expect_literal_positions(y, 0.05, "merged by scaling, negated, trial " + std::to_string(trial));
  }
}

TEST(Grubbs, MatchesThePlainFormOnWideFields) {
  expect_literal_positions(wide_field(64 * 64, 47), 0.05, "wide 64 x 64");
  expect_literal_positions(wide_field(128 * 128, 53), 0.05, "wide 128 x 128");
}

// Long sequences under the default sizes: noise with planted outliers, a
// large offset (whose sums round coarsely), and more outliers at one end than
// the ends first keep, taken out one by one.
TEST(Grubbs, MatchesTheLiteralIterationOnLongFields) {
  std::mt19937_64 gen(3);
  std::normal_distribution<double> noise(0, 1);
  for (int trial = 0; trial < 3; trial++) {
    int n = 20000 + int(gen() % 5000);
    std::vector<double> x(n);
    double offset = trial == 1 ? 1e7 : 0.0;
    for (double &v : x) v = offset + noise(gen);
    if (trial == 2) {
      for (int k = 0; k < 1300; k++) x[gen() % n] = 10 * std::pow(1.05, k);
    } else {
      for (int k = 0; k < 20; k++) x[gen() % n] = offset + (k % 2 ? 1 : -1) * (8.0 + k);
      x[gen() % n] = quiet_nan;
    }
    std::vector<int> order, got_order;
    std::vector<int> want = literal_sieve(x, 0.05, &order);
    EXPECT_EQ(sieve(x, 0.05), want) << "trial " << trial;
    EXPECT_EQ(tuned_sieve(x, 0.05, 16, 4, &got_order), want) << "trial " << trial;
    EXPECT_EQ(got_order, order) << "trial " << trial;
  }
}

} // namespace
