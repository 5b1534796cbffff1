// The variates: the ziggurat tables against their construction rule and stored
// rows, the distribution of it_randn, it_randpdf's draws and its stop when
// nothing can be accepted, and the discrete draw's boundaries.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vectors.hpp"
#include "toolkit/random/random.h"
#include "toolkit/random/ziggurat.hpp"

namespace {

double rel_diff(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

TEST(Ziggurat, TablesReproduceTheStoredRows) {
  const vx::ZigTables &t = vx::zig_tables();
  EXPECT_EQ(t.kn[0], 3995918566u);
  EXPECT_EQ(t.kn[1], 3230394625u);
  EXPECT_EQ(t.kn[2], 3660926751u);
  EXPECT_EQ(t.kn[254], 4053578179u);
  EXPECT_EQ(t.kn[255], 0u);
  EXPECT_EQ(t.fn[0], 1.0);
  struct Case {
    double got, stored;
  } cases[] = {{t.fn[1], 0.97710143059782},
               {t.fn[255], 0.0012544610762767},
               {t.wn[0], 9.1478851695481e-10},
               {t.wn[1], 5.0115208832011e-11},
               {t.wn[255], 8.5109388898754e-10}};
  for (const Case &c : cases) EXPECT_LT(rel_diff(c.got, c.stored), 5e-11) << c.stored;
}

// Every layer has the same area, the edges widen toward the base, and the
// quick bound of a layer is the narrower layer's edge over its own.
TEST(Ziggurat, LayersHaveEqualAreaAndQuickBoundsLieUnderTheCurve) {
  const vx::ZigTables &t = vx::zig_tables();
  const double m = 4294967296.0;
  for (int i = 1; i < 256; i++) {
    double x = t.wn[i] * m;
    double top = i == 1 ? 1.0 : t.fn[i - 1];
    EXPECT_LT(rel_diff(x * (top - t.fn[i]), vx::zig_v), 1e-4) << i;
    EXPECT_LT(t.kn[i], uint64_t(1) << 32);
    if (i >= 2) {
      EXPECT_LT(t.wn[i - 1], t.wn[i]);
      EXPECT_EQ(t.quick[i], uint64_t(std::floor(t.wn[i - 1] / t.wn[i] * m))) << i;
    }
  }
  EXPECT_EQ(t.quick[1], 0u);
  EXPECT_EQ(t.quick[0], t.kn[0]);
  // The base with its tail has the layers' area too.
  double x0 = t.wn[0] * m;
  EXPECT_LT(rel_diff(x0 * std::exp(-vx::zig_r * vx::zig_r / 2), vx::zig_v), 1e-15);
}

// P(lo <= |X| < hi) for a standard normal X.
double folded_share(double lo, double hi) { return std::erfc(lo / std::sqrt(2.0)) - std::erfc(hi / std::sqrt(2.0)); }

// Thirty million normals from a fixed seed. The chi-square statistic over
// bins of |x| of width 0.05 up to 4 and one bin beyond (80 degrees of
// freedom) stays where a true normal keeps it; and two regions where a
// ziggurat goes wrong are checked on their own: the top layers near 0.15,
// where taking wedge points without their test raises the density by about
// 1%, and the tail beyond the base, whose share is wrong by some percent
// when the base layer's area does not match it.
TEST(ItRandn, FollowsTheStandardNormalDistribution) {
  it_seed(20240611);
  const long n = 30000000;
  const int bins = 81;
  std::vector<long> count(bins, 0);
  long top = 0, tail = 0, positive = 0;
  double sum = 0, sum2 = 0;
  for (long k = 0; k < n; k++) {
    double x = it_randn();
    double a = std::fabs(x);
    sum += x;
    sum2 += x * x;
    positive += x > 0;
    top += a >= 0.1 && a < 0.2;
    tail += a >= vx::zig_r;
    count[a >= 4.0 ? bins - 1 : int(a * 20.0)]++;
  }
  double chi2 = 0;
  for (int b = 0; b < bins; b++) {
    double want = n * folded_share(b / 20.0, b == bins - 1 ? INFINITY : (b + 1) / 20.0);
    chi2 += (count[b] - want) * (count[b] - want) / want;
  }
  EXPECT_LT(chi2, 130.0);
  struct Share {
    const char *name;
    long got;
    double p;
  } shares[] = {{"0.1 <= |x| < 0.2", top, folded_share(0.1, 0.2)},
                {"|x| >= r", tail, folded_share(vx::zig_r, INFINITY)},
                {"x > 0", positive, 0.5}};
  for (const Share &s : shares) {
    double sd = std::sqrt(n * s.p * (1 - s.p));
    EXPECT_LT(std::fabs(s.got - n * s.p), 3.5 * sd) << s.name << ": " << (s.got - n * s.p) / sd << " sd";
  }
  EXPECT_NEAR(sum / n, 0.0, 0.001);
  EXPECT_NEAR(sum2 / n, 1.0, 0.001);
}

TEST(ItRandn, ReseedingRepeatsTheSequence) {
  it_seed(99);
  std::vector<double> a;
  for (int k = 0; k < 1000; k++) a.push_back(it_randn());
  it_seed(99);
  for (int k = 0; k < 1000; k++) ASSERT_EQ(it_randn(), a[k]);
}

double one(double, void *) { return 1.0; }
double gauss(double x, void *) { return std::exp(-x * x / 2); }
double spike(double x, void *) { return x == 0.0 ? 1.0 : 0.0; }
double zero(double, void *) { return 0.0; }
double nan_density(double, void *) { return NAN; }
double counting(double x, void *p) {
  ++*static_cast<int *>(p);
  return std::exp(-x * x / 2);
}

// The candidate is drawn first, then the height, one uniform each.
TEST(ItRandpdf, DrawsTheCandidateThenTheHeight) {
  it_seed(5);
  double u[3];
  for (double &x : u) x = it_rand();
  it_seed(5);
  EXPECT_EQ(it_randpdf(2.0, 5.0, one, nullptr), u[0] * (5.0 - 2.0) + 2.0);
  EXPECT_EQ(it_rand(), u[2]);
}

TEST(ItRandpdf, SamplesTheDensityOnTheInterval) {
  it_seed(11);
  int calls = 0;
  const int n = 100000;
  double sum = 0, sum2 = 0;
  for (int k = 0; k < n; k++) {
    double x = it_randpdf(-3.0, 3.0, counting, &calls);
    ASSERT_GE(x, -3.0);
    ASSERT_LT(x, 3.0);
    sum += x;
    sum2 += x * x;
  }
  // A normal truncated to [-3, 3) has variance 0.9733.
  EXPECT_NEAR(sum / n, 0.0, 0.015);
  EXPECT_NEAR(sum2 / n, 0.9733, 0.015);
  EXPECT_GT(calls, 2 * n); // one call at 0 and at least one candidate per draw
}

TEST(ItRandpdfDeath, StopsWhenNothingCanBeAccepted) {
  struct Case {
    double (*density)(double, void *);
    double a, b;
    const char *message;
  } cases[] = {
      {zero, 0.0, 1.0, "it_randpdf: no point of \\[0, 1\\) can be accepted"},
      {nan_density, -1.0, 1.0, "it_randpdf: no point of \\[-1, 1\\) can be accepted"},
      {spike, 1.0, 2.5, "it_randpdf: no point of \\[1, 2.5\\) can be accepted"},
  };
  for (const Case &c : cases)
    EXPECT_EXIT(it_randpdf(c.a, c.b, c.density, nullptr), testing::ExitedWithCode(1), c.message);
}

TEST(ItRandpdf, GaussDensityAccepts) {
  it_seed(3);
  double x = it_randpdf(-1.0, 1.0, gauss, nullptr);
  EXPECT_GE(x, -1.0);
  EXPECT_LT(x, 1.0);
}

using vectors::mk;
using OwnedVec = vectors::Owned<double>;

// The next uniform of the stream, without consuming it.
double peek_uniform(int seed) {
  it_seed(seed);
  double u = it_rand();
  it_seed(seed);
  return u;
}

// u falls in [c[k], c[k+1]): a cumulative value equal to u belongs to the
// interval that starts there; u beyond the total gives one past the end.
TEST(ItRandMemoryless, BoundariesOfTheCumulativeIntervals) {
  double u = peek_uniform(12);
  struct Case {
    std::vector<double> p;
    int want;
  } cases[] = {
      {{}, 0},
      {{1}, 0},
      {{u, 1 - u}, 1},                  // c[1] == u: u starts interval 1
      {{std::nextafter(u, 1.0), 1}, 0}, // c[1] just above u
      {{u / 2, u / 2, 1}, 2},           // c[2] == u
      {{0, 0, 1}, 2},                   // empty intervals are skipped
      {{u / 4, u / 4}, 2},              // the total falls short of u
  };
  for (const Case &c : cases) {
    OwnedVec p(mk(c.p));
    it_seed(12);
    EXPECT_EQ(it_rand_memoryless(p.get()), c.want) << c.p.size();
    EXPECT_EQ(vec_length(p.get()), int(c.p.size())); // the caller's vector is unchanged
  }
}

TEST(ItRandMemoryless, HalvesSplitAtOneHalf) {
  OwnedVec p(mk({0.5, 0.5}));
  for (int seed = 0; seed < 200; seed++) {
    double u = peek_uniform(seed);
    ASSERT_EQ(it_rand_memoryless(p.get()), u < 0.5 ? 0 : 1) << seed;
  }
  EXPECT_EQ(p.get()[0], 0.5);
  EXPECT_EQ(p.get()[1], 0.5);
}

TEST(ItRandMemoryless, DrawsEachIndexWithItsProbability) {
  OwnedVec p(mk({0.2, 0.0, 0.3, 0.5}));
  it_seed(77);
  const int n = 200000;
  int count[5] = {0};
  for (int k = 0; k < n; k++) count[it_rand_memoryless(p.get())]++;
  EXPECT_EQ(count[1], 0);
  EXPECT_EQ(count[4], 0);
  for (int k : {0, 2, 3}) {
    double want = n * p.get()[k], sd = std::sqrt(want * (1 - p.get()[k]));
    EXPECT_NEAR(count[k], want, 5 * sd) << k;
  }
}

} // namespace
