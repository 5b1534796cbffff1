// The generalized ESD test's fast form (outlier_sieve_gesd) held to its
// plain form bit for bit: positions, order of removal, every step's figures,
// R_i and lambda_i, the cap and the last critical value, on fields made to
// stress it (ties and near ties between the ends, equal deviations on both
// sides, offsets, heavy tails, NaN and infinities, scales from 1e-300 to
// 1e300, constant runs), under each side, with the ends it gathers at their
// default size and cut down to a few (so that the pass over every value
// decides), on 1, 3 and 8 threads.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/grubbs_choices.hpp"
#include "engine/threads.hpp"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double quiet_nan = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Outcome {
  std::vector<int> result, order;
  std::vector<GrubbsStep> steps;
  GrubbsOutcome outcome;
  bool fast = false;
};

Outcome plain_run(const std::vector<double> &x, double alpha, const GrubbsChoices &c) {
  vec v = vec_new(int(x.size()));
  for (size_t i = 0; i < x.size(); i++) v[i] = x[i];
  Outcome r;
  ivec p = outlier_sieve_plain_choices(v, alpha, c, &r.order, &r.steps, &r.outcome);
  r.result.assign(p, p + ivec_length(p));
  ivec_delete(p);
  vec_delete(v);
  return r;
}

Outcome fast_run(const std::vector<double> &x, double alpha, const GrubbsChoices &c, int ends) {
  Outcome r;
  ivec p = outlier_sieve_gesd(x.data(), int(x.size()), alpha, c, &r.order, &r.steps, &r.outcome, ends, &r.fast);
  r.result.assign(p, p + ivec_length(p));
  ivec_delete(p);
  return r;
}

void expect_same(const Outcome &want, const Outcome &got, const std::string &what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.order, want.order);
  EXPECT_EQ(got.outcome.capped, want.outcome.capped);
  EXPECT_TRUE(same_bits(got.outcome.final_critical, want.outcome.final_critical));
  ASSERT_EQ(got.outcome.r.size(), want.outcome.r.size());
  ASSERT_EQ(got.outcome.lambda.size(), want.outcome.lambda.size());
  for (size_t i = 0; i < want.outcome.r.size(); i++) {
    EXPECT_TRUE(same_bits(got.outcome.r[i], want.outcome.r[i])) << "R_" << i + 1;
    EXPECT_TRUE(same_bits(got.outcome.lambda[i], want.outcome.lambda[i])) << "lambda_" << i + 1;
  }
  ASSERT_EQ(got.steps.size(), want.steps.size());
  for (size_t i = 0; i < want.steps.size(); i++) {
    const GrubbsStep &a = want.steps[i], &b = got.steps[i];
    EXPECT_EQ(b.iteration, a.iteration);
    EXPECT_EQ(b.in_play, a.in_play);
    EXPECT_EQ(b.position, a.position) << "step " << i + 1;
    EXPECT_TRUE(same_bits(b.mean, a.mean) && same_bits(b.sd, a.sd) && same_bits(b.value, a.value) &&
                same_bits(b.g, a.g) && same_bits(b.g_crit, a.g_crit))
        << "step " << i + 1;
    EXPECT_EQ(b.taken, a.taken);
  }
}

enum Kind { normal_planted, small_ties, near_ties, equal_sides, cauchy, nonfinite, subnormal, constant, kinds };
const char *const kind_names[kinds] = {"normal_planted", "small_ties", "near_ties", "equal_sides",
                                       "cauchy",         "nonfinite",  "subnormal", "constant"};

std::vector<double> field(int kind, int n, double scale, double offset, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::cauchy_distribution<double> heavy(0.0, 1.0);
  std::vector<double> x(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    double v = 0;
    switch (kind) {
    case normal_planted: v = normal(gen) + (i % 397 == 5 ? (i % 2 ? 9.0 : -9.0) : 0.0); break;
    case small_ties: v = double(int(gen() % 9) - 4) + (i % 500 == 1 ? 20.0 : 0.0); break;
    // values a few ulps either side of a power of two at both ends
    case near_ties: {
      const double e = std::ldexp(1.0, 3);
      v = i % 50 == 0 ? (i % 100 ? 1 : -1) * (e + std::ldexp(e, -52) * double(int(gen() % 5) - 2)) : normal(gen);
      break;
    }
    // pairs at equal distance from the centre on both sides
    case equal_sides: {
      const double d = double(1 + gen() % 6);
      v = i % 2 ? d : -d;
      if (i % 300 == 7) v = i % 600 < 300 ? 30.0 : -30.0;
      break;
    }
    case cauchy: v = heavy(gen); break;
    case nonfinite: v = i % 97 == 3 ? quiet_nan : i % 211 == 5 ? (i % 2 ? inf : -inf) : heavy(gen); break;
    // magnitudes that underflow once scaled, beside large ones
    case subnormal:
      v = i % 3 == 0 ? std::ldexp(double(int(gen() % 64) - 32), -1070) : normal(gen) * std::ldexp(1.0, -1000);
      if (i % 401 == 9) v = std::ldexp(1.0, -990);
      break;
    // constant runs with a few values off at either end
    case constant: v = i % 613 == 11 ? (i % 2 ? 2.0 : -2.0) : 1.0; break;
    }
    x[size_t(i)] = (v + offset) * scale;
  }
  return x;
}

GrubbsChoices gesd(GrubbsSide side, int cap) {
  GrubbsChoices c;
  c.side = side;
  c.max_outliers = cap;
  c.test = GrubbsTest::gesd;
  return c;
}

TEST(GrubbsGesd, FastFormIsThePlainFormBitForBit) {
  struct Case {
    int kind;
    double scale, offset;
  };
  const Case cases[] = {
      {normal_planted, 1.0, 0.0}, {normal_planted, 1e300, 0.0}, {normal_planted, 1e-300, 0.0},
      {normal_planted, 1, 1e6},   {small_ties, 1.0, 0.0},       {small_ties, 1.0, 0.5},
      {near_ties, 1.0, 0.0},      {near_ties, 1e-300, 0.0},     {equal_sides, 1.0, 0.0},
      {equal_sides, 1.0, 1e15},   {cauchy, 1.0, 0.0},           {cauchy, 1e300, 0.0},
      {nonfinite, 1.0, 0.0},      {subnormal, 1.0, 0.0},        {constant, 1.0, 0.0},
      {constant, 1e-300, 0.0},
  };
  const int n = 3000;
  int ran_fast = 0, c_index = 0;
  for (const Case &cs : cases) {
    const std::vector<double> x = field(cs.kind, n, cs.scale, cs.offset, 7 + uint64_t(c_index++));
    for (GrubbsSide side : {GrubbsSide::both, GrubbsSide::high, GrubbsSide::low})
      for (int cap : {1, 7, 40}) {
        const Outcome want = plain_run(x, 0.05, gesd(side, cap));
        for (int ends : {-1, 3})
          for (int threads : {1, 3, 8}) {
            CallThreads call(threads);
            const Outcome got = fast_run(x, 0.05, gesd(side, cap), ends);
            ran_fast += got.fast ? 1 : 0;
            expect_same(want, got,
                        std::string(kind_names[cs.kind]) + " scale " + std::to_string(cs.scale) + " offset " +
                            std::to_string(cs.offset) + " side " + std::to_string(int(side)) + " cap " +
                            std::to_string(cap) + " ends " + std::to_string(ends) + " threads " +
                            std::to_string(threads));
          }
      }
  }
  EXPECT_EQ(ran_fast, 16 * 3 * 3 * 2 * 3);
}

TEST(GrubbsGesd, ShortFieldsAndLargeCaps) {
  // Fewer values than the ends need, a cap past the values, fields too
  // short to have an R_i (on the plain form), and a cap near a quarter of
  // the values (on the fast form, its ends nearly as long as that).
  for (int n : {0, 1, 2, 3, 10, 200, 3000}) {
    const std::vector<double> x = field(cauchy, n, 1.0, 0.0, 99);
    for (int cap : {1, 5, 500, 700, 2147483647}) {
      if (n < 3000 && cap > 500) continue;
      const Outcome want = plain_run(x, 0.05, gesd(GrubbsSide::both, cap));
      const Outcome got = fast_run(x, 0.05, gesd(GrubbsSide::both, cap), -1);
      if (n <= 10) {
        EXPECT_FALSE(got.fast);
      }
      if (cap == 700) {
        EXPECT_TRUE(got.fast);
      }
      expect_same(want, got, "n " + std::to_string(n) + " cap " + std::to_string(cap));
    }
  }
}

TEST(GrubbsGesd, LongFieldsWithALargeCapShareTheirPassesAmongThreads) {
  // Many steps over several blocks of lanes, split among the threads, the
  // ends gathered by several; the scale changing as the largest values go.
  for (int kind : {cauchy, nonfinite, equal_sides}) {
    const std::vector<double> x = field(kind, 60000, 1.0, 0.0, 5);
    for (GrubbsSide side : {GrubbsSide::both, GrubbsSide::high}) {
      const Outcome want = plain_run(x, 0.05, gesd(side, 150));
      for (int threads : {1, 3, 8}) {
        CallThreads call(threads);
        const Outcome got = fast_run(x, 0.05, gesd(side, 150), -1);
        EXPECT_TRUE(got.fast);
        expect_same(want, got,
                    std::string(kind_names[kind]) + " side " + std::to_string(int(side)) + " threads " +
                        std::to_string(threads));
      }
    }
  }
}

// Fields where the fast form's shortcuts would go wrong if unchecked.
TEST(GrubbsGesd, HoldsWhereTheEndsOrTheGuessWouldMislead) {
  const int n = 3000;
  std::vector<std::vector<double>> fields;
  // Top values a unit in the last place apart whose deviations from a
  // mean far below them round alike in pairs, the lower ones first in
  // position order: the ends gathered end inside a tie.
  {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) x[size_t(i)] = -3.0 - 1e-6 * i;
    for (int k = 0; k < 50; k++) x[size_t(10 + 7 * k)] = 1.0 + std::ldexp(double(k), -52);
    fields.push_back(x);
  }
  // Equal deviations on both sides, the low one first in position order.
  {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) x[size_t(i)] = (i % 2 ? 1.0 : -1.0) * double(1 + i % 5);
    for (int i = 7; i < n; i += 300) x[size_t(i)] = i % 600 < 300 ? -30.0 : 30.0;
    fields.push_back(x);
  }
  // Two outliers at equal distance from an exact mean of 0 that the plain
  // sum misses by more than half their unit in the last place: the guess
  // from the accurate sum sees a tie, the plain mean does not.
  for (int swap : {0, 1}) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < (n - 2) / 2; i++) {
      x[size_t(i)] = 1e8 + 0.37 * i;
      x[size_t((n - 2) / 2 + i)] = -(1e8 + 0.37 * i);
    }
    x[size_t(n - 2)] = swap ? -1.1e8 : 1.1e8;
    x[size_t(n - 1)] = swap ? 1.1e8 : -1.1e8;
    fields.push_back(x);
  }
  // An end that is one value at more positions than the ends keep, of a
  // larger magnitude than the other end's values: the largest magnitude
  // (so the scale) comes from that end's cut. The large values' sum is 0
  // exactly, and small values after them round when scaled, so that the
  // plain mean depends on the scale. Also mirrored.
  for (double sign : {1.0, -1.0}) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < 30; i++) x[size_t(i)] = -std::ldexp(1.0, 1000);
    for (int j = 0; j < 16; j++) {
      x[size_t(30 + 2 * j)] = std::ldexp(0.9375 + std::ldexp(j + 1.0, -20), 1000);
      x[size_t(31 + 2 * j)] = std::ldexp(0.9375 - std::ldexp(j + 1.0, -20), 1000);
    }
    for (int i = 62; i < n; i++) x[size_t(i)] = 1.25 * std::ldexp(1.0, -74) * (1 + i % 3);
    for (double &v : x) v *= sign;
    fields.push_back(x);
  }
  int f = 0;
  for (const std::vector<double> &x : fields) {
    for (GrubbsSide side : {GrubbsSide::both, GrubbsSide::high, GrubbsSide::low})
      for (int cap : {1, 3, 30}) {
        const Outcome want = plain_run(x, 0.05, gesd(side, cap));
        for (int ends : {-1, 3, 4, 5}) {
          const Outcome got = fast_run(x, 0.05, gesd(side, cap), ends);
          EXPECT_TRUE(got.fast);
          expect_same(want, got,
                      "field " + std::to_string(f) + " side " + std::to_string(int(side)) + " cap " +
                          std::to_string(cap) + " ends " + std::to_string(ends));
        }
      }
    f++;
  }
}

} // namespace
