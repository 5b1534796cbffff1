// Tests of the fitter's numerical kernels: the norm's exact values and ranges,
// the pivoted QR factorization, the damped solve and the covariance, checked
// against exact small cases and an independent long double oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fit/fit.h"
#include "oracle.hpp"

namespace {

const double nan_ = std::numeric_limits<double>::quiet_NaN();

// Scaled by the largest magnitude first, so it neither overflows nor
// underflows where long double is no wider than double.
long double ld_norm(const std::vector<double> &v) {
  long double top = 0, s = 0;
  for (double x : v) top = std::max(top, (long double)std::fabs(x));
  if (top == 0) return 0;
  for (double x : v) s += ((long double)x / top) * ((long double)x / top);
  return top * std::sqrt(s);
}

// ---- mp_enorm ----

TEST(Enorm, ExactValues) {
  struct Case {
    std::vector<double> v;
    double expected;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{0.0, 0.0, -0.0}, 0.0},
      {{3.0, 4.0}, 5.0},
      {{-3.0, 4.0}, 5.0},
      {{3e-200, 4e-200}, 5e-200},
      {{3e200, 4e200}, 4.9999999999999995e+200},
      {{1e308, 1e308}, 1.4142135623730951e308},
  };
  for (const Case &c : cases) {
    double r = mp_enorm(int(c.v.size()), c.v.data());
    EXPECT_EQ(r, c.expected) << "n = " << c.v.size();
    EXPECT_FALSE(std::signbit(r));
  }
}

// Each of the result formulas, against the norm in long double: large with
// middle-range, middle with small (both orders of size), small alone.
TEST(Enorm, EveryRangeMatchesOracle) {
  const std::vector<std::vector<double>> cases = {
      {1e153, 1e152, 3.0},        // large and middle
      {2e160, -1e-170, 7e150},    // large, small and middle
      {1.0, 1e-160, 1e-155},      // middle dominating small
      {3e-153, 1e-153, 1e-154},   // tiny middle element, small ones comparable
      {1e-300, 2e-300, 2e-310},   // small only, with a subnormal
      {0.0, 1e-200, 0.0, 5e-201}, // zeros among small ones
  };
  for (const auto &v : cases) {
    double r = mp_enorm(int(v.size()), v.data());
    long double want = ld_norm(v);
    EXPECT_NEAR(double(r / want), 1.0, 4e-16) << v[0];
  }
}

TEST(Enorm, RandomMagnitudesMatchOracle) {
  oracle::Rng g(7);
  for (int trial = 0; trial < 200; trial++) {
    int n = 1 + trial % 9;
    std::vector<double> v(n);
    for (double &x : v) x = g.uniform() * std::pow(10.0, std::round(g.uniform() * 300));
    double r = mp_enorm(n, v.data());
    long double want = ld_norm(v);
    if (want == 0) {
      EXPECT_EQ(r, 0.0);
      continue;
    }
    EXPECT_NEAR(double(r / want), 1.0, 1e-15) << trial;
  }
}

// ---- min and max ----

TEST(MinMax, OrderedAndUnordered) {
  EXPECT_EQ(mp_dmax1(2.0, 1.0), 2.0);
  EXPECT_EQ(mp_dmax1(1.0, 2.0), 2.0);
  EXPECT_EQ(mp_dmin1(2.0, 1.0), 1.0);
  EXPECT_EQ(mp_dmin1(1.0, 2.0), 1.0);
  EXPECT_EQ(mp_dmax1(nan_, 1.0), 1.0);
  EXPECT_TRUE(std::isnan(mp_dmax1(1.0, nan_)));
  EXPECT_EQ(mp_dmin1(nan_, 1.0), 1.0);
  EXPECT_TRUE(std::isnan(mp_dmin1(1.0, nan_)));
  // Equal values: the first argument, which tells -0 from +0.
  EXPECT_TRUE(std::signbit(mp_dmax1(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(mp_dmin1(-0.0, 0.0)));
  EXPECT_EQ(mp_min0(3, -2), -2);
  EXPECT_EQ(mp_min0(-2, 3), -2);
}

// ---- mp_qrfac ----

// R of a factored m x n array: strict upper part from the array, diagonal from r_diag.
double r_elem(int m, int n, const std::vector<double> &a, const std::vector<double> &r_diag, int i, int j) {
  int steps = std::min(m, n);
  if (i < j && i < steps) return a[i + j * m];
  if (i == j && j < steps) return r_diag[j];
  return 0.0;
}

// Applies Q = H_0 ... H_{k-1} to the m-vector y, H_j = I - u u^T / u_j.
void apply_q(int m, int n, const std::vector<double> &a, std::vector<double> &y) {
  for (int j = std::min(m, n) - 1; j >= 0; j--) {
    const double *u = &a[j * m];
    if (u[j] == 0.0) continue;
    double s = 0;
    for (int i = j; i < m; i++) s += u[i] * y[i];
    double t = s / u[j];
    for (int i = j; i < m; i++) y[i] -= t * u[i];
  }
}

struct Factored {
  int m, n;
  std::vector<double> input, a, r_diag, col_norm;
  std::vector<int> perm;
};

Factored factor(int m, int n, std::vector<double> input, bool pivot) {
  Factored f{m, n, input, input, std::vector<double>(n), std::vector<double>(n), std::vector<int>(n, -1)};
  std::vector<double> work(n);
  mp_qrfac(m, n, f.a.data(), pivot, f.perm.data(), f.r_diag.data(), f.col_norm.data(), work.data());
  if (!pivot)
    for (int j = 0; j < n; j++) f.perm[j] = j;
  return f;
}

std::vector<double> random_matrix(int m, int n, uint64_t seed) {
  oracle::Rng g(seed);
  std::vector<double> a(size_t(m) * n);
  for (double &x : a) x = g.uniform() * 10.0;
  return a;
}

// A * P = Q * R, column by column.
void expect_reconstructs(const Factored &f) {
  for (int j = 0; j < f.n; j++) {
    std::vector<double> y(f.m);
    for (int i = 0; i < f.m; i++) y[i] = r_elem(f.m, f.n, f.a, f.r_diag, i, j);
    apply_q(f.m, f.n, f.a, y);
    for (int i = 0; i < f.m; i++)
      EXPECT_NEAR(y[i], f.input[i + f.perm[j] * f.m], 1e-12) << "(" << i << ", " << j << ")";
  }
}

TEST(Qrfac, ReconstructsInputOnRandomMatrices) {
  struct Case {
    int m, n;
    bool pivot;
  };
  const Case cases[] = {{5, 3, true}, {5, 3, false}, {4, 4, true}, {8, 5, true},
                        {3, 5, true}, {1, 1, true},  {6, 1, false}};
  uint64_t seed = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " pivot " << c.pivot);
    Factored f = factor(c.m, c.n, random_matrix(c.m, c.n, seed++), c.pivot);
    expect_reconstructs(f);
    for (int j = 0; j < c.n; j++) EXPECT_EQ(f.col_norm[j], mp_enorm(c.m, &f.input[j * c.m]));
    if (c.pivot) {
      std::vector<int> sorted = f.perm;
      std::sort(sorted.begin(), sorted.end());
      for (int j = 0; j < c.n; j++) EXPECT_EQ(sorted[j], j);
      for (int j = 1; j < std::min(c.m, c.n); j++)
        EXPECT_LE(std::fabs(f.r_diag[j]), std::fabs(f.r_diag[j - 1]) * (1 + 1e-12));
    }
  }
}

// Orthogonal columns of norms 1, 2, 2: the tie goes to the lower index at
// every step, so the order is 1, 2, 0.
TEST(Qrfac, PivotTieTakesLowerIndex) {
  std::vector<double> a = {1, 0, 0, 0, 2, 0, 0, 0, 2};
  Factored f = factor(3, 3, a, true);
  EXPECT_EQ(f.perm, (std::vector<int>{1, 2, 0}));
  expect_reconstructs(f);
  Factored eye = factor(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true);
  EXPECT_EQ(eye.perm, (std::vector<int>{0, 1, 2}));
}

// Column 1 agrees with column 0 to nine digits: after step 0 its downdated
// norm has lost all precision and is recomputed from its elements, which
// shows that its remaining part is larger than that of the tiny column 2.
// The downdated value alone would have sent column 2 forward.
TEST(Qrfac, LostNormIsRecomputedBeforePivoting) {
  std::vector<double> a = {1.2009763692975866,    1.309676349074429,      0.58879545521400656,
                           0.62147919047692746,   1.2009763691154065,     1.3096763489722245,
                           0.58879545533165112,   0.62147919020744435,    1.7496470509793839e-12,
                           2.859326113415568e-12, 9.8120655770469769e-12, -4.0856343200829039e-12};
  Factored f = factor(4, 3, a, true);
  EXPECT_EQ(f.perm, (std::vector<int>{0, 1, 2}));
  EXPECT_GT(std::fabs(f.r_diag[1]), std::fabs(f.r_diag[2]));
}

// A zero column gives a negative zero diagonal and its step changes nothing.
TEST(Qrfac, ZeroColumnLeavesMatrixAlone) {
  std::vector<double> a = {0, 0, 0, 1, 2, 2};
  Factored f = factor(3, 2, a, false);
  EXPECT_EQ(f.r_diag[0], 0.0);
  EXPECT_TRUE(std::signbit(f.r_diag[0]));
  for (int i = 0; i < 3; i++) EXPECT_EQ(f.a[i], 0.0);
  EXPECT_EQ(f.a[3], 1.0); // R(0, 1): untouched by the skipped step
  EXPECT_NEAR(std::fabs(f.r_diag[1]), std::sqrt(8.0), 1e-15);
  expect_reconstructs(f);

  Factored p = factor(3, 2, a, true); // pivoting moves the zero column last
  EXPECT_EQ(p.perm, (std::vector<int>{1, 0}));
  EXPECT_TRUE(std::signbit(p.r_diag[1]));
  expect_reconstructs(p);
}

// ---- the damped solve ----

// A pivoted factorization of a random problem as the driver prepares it: R
// with its diagonal in place (columns m apart) and c = first n elements of Q^T f.
struct Problem {
  int m, n;
  std::vector<double> input, f, r, c;
  std::vector<int> perm;
};

Problem prepare(int m, int n, uint64_t seed) {
  Problem p{m, n, random_matrix(m, n, seed), random_matrix(m, 1, seed + 100), {}, {}, {}};
  Factored q = factor(m, n, p.input, true);
  std::vector<double> v = p.f;
  // Q^T f = H_{k-1} ... H_0 f.
  for (int j = 0; j < n; j++) {
    const double *u = &q.a[j * m];
    if (u[j] == 0.0) continue;
    double s = 0;
    for (int i = j; i < m; i++) s += u[i] * v[i];
    double t = s / u[j];
    for (int i = j; i < m; i++) v[i] -= t * u[i];
  }
  p.r = q.a;
  for (int j = 0; j < n; j++) p.r[j + j * m] = q.r_diag[j];
  p.c.assign(v.begin(), v.begin() + n);
  p.perm = q.perm;
  return p;
}

// The free parameters are numbers 0, 2, 3, 5 of six; scale is by parameter number.
const std::vector<int> free_list = {0, 2, 3, 5};

TEST(Lmpar, ShortGaussNewtonStepIsUndamped) {
  Problem p = prepare(7, 4, 3);
  std::vector<double> scale = {2.0, 9.0, 0.5, 1.5, 9.0, 3.0};
  std::vector<double> x(4), s_diag(4, nan_), u(4), v(4);
  std::vector<double> r = p.r;
  double lambda = 3.0; // a guess from an earlier call does not matter here
  mp_lmpar(4, r.data(), 7, p.perm.data(), free_list.data(), scale.data(), p.c.data(), 1e6, &lambda, x.data(),
           s_diag.data(), u.data(), v.data());
  EXPECT_EQ(lambda, 0.0);
  auto want = oracle::least_squares(7, 4, p.input.data(), p.f.data());
  for (int j = 0; j < 4; j++) EXPECT_NEAR(x[j], double(want[j]), 1e-12);
  for (double s : s_diag) EXPECT_TRUE(std::isnan(s)); // no damped solve was made
  EXPECT_EQ(r, p.r);
}

// The damped step comes within 10 % of the bound. The widely spread scales
// with a bound far inside the Gauss-Newton step need 5 and 7 damped solves,
// so a smaller cap on the iterations would return a step still too long.
TEST(Lmpar, DampedStepMeetsTheBound) {
  struct Case {
    uint64_t seed;
    std::vector<double> scale;
    double fraction; // delta as a fraction of the scaled Gauss-Newton length
  };
  const Case cases[] = {
      {4, {2.0, 9.0, 0.5, 1.5, 9.0, 3.0}, 0.2},     {5, {2.0, 9.0, 0.5, 1.5, 9.0, 3.0}, 0.2},
      {6, {2.0, 9.0, 0.5, 1.5, 9.0, 3.0}, 0.2},     {28, {1e3, 1.0, 1e-3, 1.0, 1.0, 1e2}, 1e-3},
      {47, {1e6, 1.0, 1e-6, 1.0, 1.0, 1e-3}, 1e-8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    Problem p = prepare(9, 4, c.seed);
    const std::vector<double> &scale = c.scale;
    std::vector<double> x(4), s_diag(4), u(4), v(4);
    auto gn = oracle::least_squares(9, 4, p.input.data(), p.f.data());
    long double gn_len = 0;
    for (int j = 0; j < 4; j++) gn_len += std::pow(scale[free_list[j]] * gn[j], 2);
    double delta = c.fraction * double(std::sqrt(gn_len));
    double lambda = 0.0;
    std::vector<double> r = p.r;
    mp_lmpar(4, r.data(), 9, p.perm.data(), free_list.data(), scale.data(), p.c.data(), delta, &lambda, x.data(),
             s_diag.data(), u.data(), v.data());
    EXPECT_GT(lambda, 0.0);
    std::vector<double> dx(4), d(4);
    for (int j = 0; j < 4; j++) {
      dx[j] = scale[free_list[j]] * x[j];
      d[j] = std::sqrt(lambda) * scale[free_list[j]];
    }
    EXPECT_LE(std::fabs(mp_enorm(4, dx.data()) - delta), 0.1 * delta);
    auto want = oracle::least_squares(9, 4, p.input.data(), p.f.data(), d);
    for (int j = 0; j < 4; j++) EXPECT_NEAR(x[j], double(want[j]), 1e-11);
    for (int i = 0; i < 4; i++) // R's upper triangle and diagonal survive
      for (int j = i; j < 4; j++) EXPECT_EQ(r[i + j * 9], p.r[i + j * 9]);
  }
}

// A zero diagonal element of R zeroes the Gauss-Newton components from there
// on, in pivoted order.
TEST(Lmpar, ZeroDiagonalTruncatesGaussNewton) {
  const int ld = 5;
  std::vector<double> r(ld * 3, 0.0);
  auto R = [&](int i, int j) -> double & { return r[i + j * ld]; };
  R(0, 0) = 2;
  R(0, 1) = 1;
  R(0, 2) = 1;
  R(1, 1) = 0;
  R(1, 2) = 3;
  R(2, 2) = 4;
  std::vector<int> perm = {2, 0, 1}, free3 = {0, 1, 2};
  std::vector<double> scale = {1, 1, 1}, c = {6, 5, 7}, x(3), s_diag(3), u(3), v(3);
  double lambda = 0;
  mp_lmpar(3, r.data(), ld, perm.data(), free3.data(), scale.data(), c.data(), 100.0, &lambda, x.data(), s_diag.data(),
           u.data(), v.data());
  EXPECT_EQ(lambda, 0.0);
  EXPECT_EQ(x, (std::vector<double>{0.0, 0.0, 3.0}));
}

TEST(Qrsolv, ZeroDiagonalEntriesGivePlainSolve) {
  const int ld = 4;
  std::vector<double> r(ld * 3, -7.0); // rows below n and the lower triangle hold junk
  auto R = [&](int i, int j) -> double & { return r[i + j * ld]; };
  R(0, 0) = 2, R(0, 1) = 1, R(0, 2) = -1, R(1, 1) = 4, R(1, 2) = 2, R(2, 2) = 5;
  std::vector<int> perm = {1, 2, 0};
  std::vector<double> d = {0, 0, 0}, c = {1.5, 10, 10}, x(3), s_diag(3), w(3);
  mp_qrsolv(3, r.data(), ld, perm.data(), d.data(), c.data(), x.data(), s_diag.data(), w.data());
  // z = R^-1 c = (1, 1.5, 2), then x[perm[j]] = z[j].
  EXPECT_EQ(x, (std::vector<double>{2.0, 1.0, 1.5}));
  EXPECT_EQ(s_diag, (std::vector<double>{2.0, 4.0, 5.0}));
  for (int i = 0; i < 3; i++) EXPECT_EQ(r[3 + i * ld], -7.0);

  R(1, 1) = 0; // from the first zero diagonal element on, components are 0
  mp_qrsolv(3, r.data(), ld, perm.data(), d.data(), c.data(), x.data(), s_diag.data(), w.data());
  EXPECT_EQ(x, (std::vector<double>{0.0, 0.75, 0.0}));
}

// S^T S = R^T R + diag(d[perm[j]]^2) and x solves the damped problem.
TEST(Qrsolv, MatchesDampedNormalEquations) {
  Problem p = prepare(6, 4, 11);
  std::vector<double> d = {0.5, 0.0, 2.0, 1.0}; // free-parameter order; one zero row
  std::vector<double> r = p.r, x(4), s_diag(4), w(4);
  mp_qrsolv(4, r.data(), 6, p.perm.data(), d.data(), p.c.data(), x.data(), s_diag.data(), w.data());
  auto want = oracle::least_squares(6, 4, p.input.data(), p.f.data(), d);
  for (int j = 0; j < 4; j++) EXPECT_NEAR(x[j], double(want[j]), 1e-12);
  auto S = [&](int i, int j) { return i == j ? s_diag[i] : i < j ? r[j + i * 6] : 0.0; };
  auto Rm = [&](int i, int j) { return i <= j ? p.r[i + j * 6] : 0.0; };
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double sts = 0, rtr = 0;
      for (int k = 0; k < 4; k++) sts += S(k, i) * S(k, j), rtr += Rm(k, i) * Rm(k, j);
      if (i == j) rtr += d[p.perm[i]] * d[p.perm[i]];
      EXPECT_NEAR(sts, rtr, 1e-11) << i << "," << j;
      if (i <= j) {
        EXPECT_EQ(r[i + j * 6], p.r[i + j * 6]);
      }
    }
}

// ---- mp_covar ----

TEST(Covar, FullRankDiagonal) {
  const int ld = 3;
  std::vector<double> r = {2, 9, 9, 0, 4, 9, 0, 0, 0.5}, w(3);
  std::vector<int> perm = {0, 1, 2};
  EXPECT_EQ(mp_covar(3, r.data(), ld, perm.data(), 1e-14, w.data()), 0);
  EXPECT_EQ(r, (std::vector<double>{0.25, 0, 0, 0, 0.0625, 0, 0, 0, 4}));
}

TEST(Covar, RankCut) {
  struct Case {
    double r00, r11, r22;
    std::vector<double> expected; // 3 x 3 row-major, in free-parameter order
  };
  // perm {1, 2, 0}: pivoted position k belongs to free parameter perm[k]. A
  // diagonal element at or below 1e-14 * |R(0, 0)| cuts the rank there, even
  // when a later one is large.
  const Case cases[] = {
      {0.0, 3.0, 5.0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {4.0, 4e-14, 5.0, {0, 0, 0, 0, 0.0625, 0, 0, 0, 0}},
      {4.0, 2.0, 4e-14, {0, 0, 0, 0, 0.0625, 0, 0, 0, 0.25}},
      {4.0, 2.0, 5e-14, {4e26, 0, 0, 0, 0.0625, 0, 0, 0, 0.25}},
  };
  for (const Case &c : cases) {
    const int ld = 4;
    std::vector<double> r(ld * 3, 0.0), w(3);
    r[0] = c.r00, r[1 + ld] = c.r11, r[2 + 2 * ld] = c.r22;
    r[1] = r[2] = r[2 + ld] = 9.0;           // the lower triangle may hold anything
    r[3] = r[3 + ld] = r[3 + 2 * ld] = -5.0; // rows beyond n are never touched
    std::vector<int> perm = {1, 2, 0};
    mp_covar(3, r.data(), ld, perm.data(), 1e-14, w.data());
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        EXPECT_DOUBLE_EQ(r[i + j * ld], c.expected[i * 3 + j]) << c.r22 << ": " << i << "," << j;
    for (int j = 0; j < 3; j++) EXPECT_EQ(r[3 + j * ld], -5.0);
  }
}

// On a random factored Jacobian: (A^T A)^-1 in free-parameter order, exactly symmetric.
TEST(Covar, MatchesInverseNormalMatrix) {
  for (uint64_t seed : {21, 22, 23}) {
    Problem p = prepare(8, 5, seed);
    std::vector<double> r = p.r, w(5);
    mp_covar(5, r.data(), 8, p.perm.data(), 1e-14, w.data());
    auto inv = oracle::inverse(oracle::normal_matrix(8, 5, p.input.data()));
    for (int i = 0; i < 5; i++)
      for (int j = 0; j < 5; j++) {
        EXPECT_NEAR(r[i + j * 8], double(inv[i][j]), 1e-12 * (1 + std::fabs(double(inv[i][j]))));
        EXPECT_EQ(r[i + j * 8], r[j + i * 8]);
      }
  }
}

} // namespace
