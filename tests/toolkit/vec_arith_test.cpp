// Tests of the vector arithmetic and element functions and of the complex
// scalar helpers: the documented cases, signed zeros and NaN, int wrapping,
// the division rules and the reciprocal-once scalar divisions, bit for bit.
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vectors.hpp"
#include "toolkit/cplx.hpp"
#include "toolkit/vec.h"

namespace {

using namespace vectors;

const double inf = std::numeric_limits<double>::infinity();
// Expected lists contain this value, so the element comparison has to accept NaN against NaN,
// which == does not.
const double nan_ = std::numeric_limits<double>::quiet_NaN();

TEST(ComplexScalar, DivisionInverseAndModulus) {
  // The third quotient is (1 + 2i)(3 - 4i) / 25 = (11 + 2i) / 25 = 0.44 + 0.08i. The last two need
  // a division that does not form |y|^2 directly.
  struct Case {
    cplx x, y, quot;
  } cases[] = {
      {{1, 0}, {0, 2}, {0, -0.5}},
      {{2, 2}, {1, 1}, {2, 0}},
      {{1, 2}, {3, 4}, {0.44, 0.08}},
      {{1e300, 1e300}, {1e300, 1e300}, {1, 0}},     // |y|^2 would overflow
      {{1e-300, 0}, {1e-300, 1e-300}, {0.5, -0.5}}, // |y|^2 would underflow
  };
  for (const Case &c : cases) {
    cplx q = vx::cdiv(c.x, c.y);
    EXPECT_NEAR(q.r, c.quot.r, 1e-15) << c.x.r << "," << c.x.i;
    EXPECT_NEAR(q.i, c.quot.i, 1e-15) << c.x.r << "," << c.x.i;
    // The quotient may be off by rounding, but the inverse must equal 1 / y bit for bit, so both
    // have to round alike.
    cplx inv = vx::cinv(c.y), one = vx::cdiv(cplx_1, c.y);
    EXPECT_TRUE(same(inv.r, one.r) && same(inv.i, one.i));
  }
  // Dividing by complex zero gives NaN in both parts, not infinity, and the inverse agrees.
  cplx z = vx::cdiv(cplx_1, cplx_0);
  EXPECT_TRUE(std::isnan(z.r) && std::isnan(z.i));
  cplx zi = vx::cinv(cplx_0);
  EXPECT_TRUE(std::isnan(zi.r) && std::isnan(zi.i));

  EXPECT_EQ(vx::cnorm({3, 4}), 5.0);
  EXPECT_EQ(vx::cnorm({-4, 3}), 5.0);
  EXPECT_TRUE(same(vx::cnorm({0, 0}), 0.0));
  EXPECT_TRUE(same(vx::cnorm({-0.0, -0.0}), 0.0));
  // Squaring 1e200 would overflow to infinity and squaring 1e-200 would underflow to 0, so the
  // modulus has to scale its parts first.
  EXPECT_EQ(vx::cnorm({1e200, 1e200}), 1e200 * std::sqrt(2.0));
  EXPECT_EQ(vx::cnorm({1e-200, 1e-200}), 1e-200 * std::sqrt(2.0));

  // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i.
  cplx m = vx::cmul({1, 2}, {3, 4});
  EXPECT_EQ(m.r, -5.0);
  EXPECT_EQ(m.i, 10.0);
  cplx s = vx::cscale({1, -2}, 3);
  EXPECT_EQ(s.r, 3.0);
  EXPECT_EQ(s.i, -6.0);
}

TEST(VecArith, ScalarOperations) {
  vec v = mk({1, 2, 4});
  vec_div_by(v, 4);
  expect_elems<double>(v, {0.25, 0.5, 1});
  vec_div_by(v, 0);
  expect_elems<double>(v, {inf, inf, inf});
  vec_delete(v);

  v = mk({0, -0.0, 1});
  // Zeros of either sign divided by 0 give NaN, and 1 gives infinity. The NaNs survive the steps
  // below, while the infinity only changes sign.
  vec_div_by(v, 0);
  expect_elems<double>(v, {nan_, nan_, inf});
  vec_incr(v, 1);
  vec_decr(v, 2);
  vec_mul_by(v, -1);
  expect_elems<double>(v, {nan_, nan_, -inf});
  vec_delete(v);

  ivec iv = mki({-7, 7, INT_MAX, INT_MIN});
  // Integer division truncates toward zero: -7 / 2 is -3, not -4.
  ivec_div_by(iv, 2);
  expect_elems<int>(iv, {-3, 3, INT_MAX / 2, INT_MIN / 2});
  ivec_delete(iv);
  iv = mki({INT_MAX, INT_MIN, 65536, 5});
  ivec_incr(iv, 1);
  expect_elems<int>(iv, {INT_MIN, INT_MIN + 1, 65537, 6});
  ivec_decr(iv, 2);
  expect_elems<int>(iv, {INT_MAX - 1, INT_MAX, 65535, 4});
  // Products are kept modulo 2^32: 65535 * 65536 = 2^32 - 65536 becomes -65536, and (INT_MAX - 1)
  // * 65536 becomes -131072.
  ivec_mul_by(iv, 65536);
  expect_elems<int>(iv, {-131072, -65536, -65536, 262144});
  ivec_delete(iv);

  cvec c = mkc({{1, 2}, {-3, 0.5}});
  // Adding or subtracting a real changes the real parts alone; multiplying or dividing by one
  // scales both parts.
  cvec_incr_real(c, 1);
  expect_elems<cplx>(c, {{2, 2}, {-2, 0.5}});
  cvec_decr_real(c, 4);
  expect_elems<cplx>(c, {{-2, 2}, {-6, 0.5}});
  cvec_mul_by_real(c, -2);
  expect_elems<cplx>(c, {{4, -4}, {12, -1}});
  cvec_div_by_real(c, 4);
  expect_elems<cplx>(c, {{1, -1}, {3, -0.25}});
  cvec_incr(c, {1, 1});
  expect_elems<cplx>(c, {{2, 0}, {4, 0.75}});
  cvec_decr(c, {2, 0.75});
  expect_elems<cplx>(c, {{0, -0.75}, {2, 0}});
  // Multiplying by i turns (r, i) into (-i, r), so {0, -0.75} becomes {0.75, 0}.
  cvec_mul_by(c, cplx_I);
  expect_elems<cplx>(c, {{0.75, 0}, {0, 2}});
  cvec_delete(c);

  c = mkc({{2, 2}});
  cvec_div_by(c, {1, 1});
  expect_elems<cplx>(c, {{2, 0}});
  cvec_delete(c);
}

// One division serves the whole vector: the scalar divisions multiply by the
// reciprocal, the element-by-element ones divide each element.
TEST(VecArith, ScalarDivisionsMultiplyByTheReciprocal) {
  // The fixed seed repeats the same data from run to run, so a failure can be reproduced.
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-100, 100);
  const int n = 200;
  const double x = 3.7;
  const cplx c = {1.3, -0.7};
  std::vector<double> a(n);
  std::vector<cplx> ca(n);
  for (int i = 0; i < n; i++) {
    a[i] = u(gen);
    // A braced list is evaluated from left to right, so the real part is drawn before the
    // imaginary one.
    ca[i] = {u(gen), u(gen)};
  }
  // xs repeats x, so vec_div divides by the same number as vec_div_by and the two differ in
  // rounding alone.
  vec v = mk(a), d = mk(a), xs = vec_new_set(x, n);
  vec_div_by(v, x);
  vec_div(d, xs);
  cvec cv = mkc(ca), cr = mkc(ca), cd = mkc(ca), cs = cvec_new_set(c, n);
  cvec_div_by(cv, c);
  cvec_div_by_real(cr, x);
  cvec_div(cd, cs);
  const double r = 1.0 / x;
  const cplx cr_inv = vx::cinv(c);
  int differ = 0, cdiffer = 0;
  for (int i = 0; i < n; i++) {
    // Here both the reciprocal and the product are rounded, whereas a[i] / x is rounded once. The
    // last bit can therefore differ, and the comparison must be exact to see it.
    EXPECT_TRUE(same(v[i], a[i] * r));
    EXPECT_TRUE(same(d[i], a[i] / x));
    differ += !same(v[i], d[i]);
    cplx want = vx::cmul(ca[i], cr_inv), wantd = vx::cdiv(ca[i], c);
    EXPECT_TRUE(same(cv[i].r, want.r) && same(cv[i].i, want.i));
    EXPECT_TRUE(same(cr[i].r, ca[i].r * r) && same(cr[i].i, ca[i].i * r));
    EXPECT_TRUE(same(cd[i].r, wantd.r) && same(cd[i].i, wantd.i));
    cdiffer += !same(cv[i].r, cd[i].r) || !same(cv[i].i, cd[i].i);
  }
  EXPECT_GT(differ, 0); // the two routes are distinguishable on this data
  EXPECT_GT(cdiffer, 0);
  vec_delete(v);
  vec_delete(d);
  vec_delete(xs);
  cvec_delete(cv);
  cvec_delete(cr);
  cvec_delete(cd);
  cvec_delete(cs);
}

TEST(VecArith, ElementByElement) {
  // The length of the first vector governs: the two elements of a are combined with the first two
  // of b, and the rest of b is ignored.
  vec a = mk({1, 2}), b = mk({10, 20, 30, 40, 50});
  vec_add(a, b);
  expect_elems<double>(a, {11, 22});
  expect_elems<double>(b, {10, 20, 30, 40, 50});
  vec_sub(a, b);
  expect_elems<double>(a, {1, 2});
  vec_mul(a, b);
  expect_elems<double>(a, {10, 40});
  vec_div(a, b);
  expect_elems<double>(a, {1, 2});
  vec_delete(a);
  vec_delete(b);

  ivec ia = mki({9, INT_MAX, INT_MIN, 5, -7}), ib = mki({-2, 1, -1, 0, 2});
  // Dividing by 0 gives 0, and INT_MIN / -1, whose true result does not fit in an int, gives
  // INT_MIN. Both cases are undefined for the plain C++ operator, so the function has to handle
  // them itself.
  ivec_div(ia, ib);
  expect_elems<int>(ia, {-4, INT_MAX, INT_MIN, 0, -3});
  ivec_add(ia, ib);
  expect_elems<int>(ia, {-6, INT_MIN, INT_MAX, 0, -1});
  ivec_sub(ia, ib);
  expect_elems<int>(ia, {-4, INT_MAX, INT_MIN, 0, -3});
  ivec_mul(ia, ib);
  expect_elems<int>(ia, {8, INT_MAX, INT_MIN, 0, -6});
  ivec_delete(ia);
  ivec_delete(ib);

  cvec ca = mkc({{0, 1}, {1, 2}, {3, 4}}), cb = mkc({{0, 1}, {3, 4}, {0, 0}});
  // The second factor is the conjugated one: (1 + 2i)(3 - 4i) = 11 + 2i. Conjugating the first
  // would give 11 - 2i.
  cvec_conj_mul(ca, cb);
  expect_elems<cplx>(ca, {{1, 0}, {11, 2}, {0, 0}});
  cvec_delete(ca);
  cvec_delete(cb);
  ca = mkc({{1, 0}, {1, 2}});
  cb = mkc({{0, 2}, {3, 4}});
  cvec_add(ca, cb);
  expect_elems<cplx>(ca, {{1, 2}, {4, 6}});
  cvec_sub(ca, cb);
  expect_elems<cplx>(ca, {{1, 0}, {1, 2}});
  cvec_mul(ca, cb);
  expect_elems<cplx>(ca, {{0, 2}, {-5, 10}});
  cvec_div(ca, cb);
  expect_elems<cplx>(ca, {{1, 0}, {1, 2}});
  cvec_delete(ca);
  cvec_delete(cb);
}

TEST(VecArith, NewElementByElementKeepArguments) {
  vec a = mk({1, 2}), b = mk({4, 8, 16});
  // The results are new vectors as long as a, the shorter first argument, and each must be
  // deleted.
  vec r[] = {vec_new_add(a, b), vec_new_sub(a, b), vec_new_mul(a, b), vec_new_div(a, b)};
  expect_elems<double>(r[0], {5, 10});
  expect_elems<double>(r[1], {-3, -6});
  expect_elems<double>(r[2], {4, 16});
  expect_elems<double>(r[3], {0.25, 0.25});
  for (vec x : r) vec_delete(x);
  expect_elems<double>(a, {1, 2});
  expect_elems<double>(b, {4, 8, 16});
  vec_delete(a);
  vec_delete(b);

  ivec ia = mki({INT_MAX, 7}), ib = mki({1, 0});
  // The integer rules match the in-place forms: INT_MAX + 1 wraps to INT_MIN, and 7 / 0 gives 0.
  ivec ir[] = {ivec_new_add(ia, ib), ivec_new_sub(ia, ib), ivec_new_mul(ia, ib), ivec_new_div(ia, ib)};
  expect_elems<int>(ir[0], {INT_MIN, 7});
  expect_elems<int>(ir[1], {INT_MAX - 1, 7});
  expect_elems<int>(ir[2], {INT_MAX, 0});
  expect_elems<int>(ir[3], {INT_MAX, 0});
  for (ivec x : ir) ivec_delete(x);
  expect_elems<int>(ia, {INT_MAX, 7});
  ivec_delete(ia);
  ivec_delete(ib);
}

TEST(VecArith, UnaryFunctions) {
  // The functions work in place. vec_sqrt leaves negative elements as they are, so -4 stays -4
  // instead of becoming NaN. vec_abs keeps -0.0, so replacing it by fabs, which clears the sign,
  // would break the case.
  struct Case {
    void (*f)(vec);
    std::vector<double> in, out;
  } cases[] = {
      {vec_neg, {0, -0.0, 1.5, -inf, nan_}, {-0.0, 0, -1.5, inf, nan_}},
      {vec_sqr, {-3, 0.5, -0.0}, {9, 0.25, 0}},
      {vec_sqrt, {4, -4, 0, -0.0, nan_, -inf, inf}, {2, -4, 0, -0.0, nan_, -inf, inf}},
      {vec_abs, {-1.5, 2, -0.0, nan_, -inf}, {1.5, 2, -0.0, nan_, inf}},
      {vec_log, {1, std::exp(2.0), 0, -1}, {0, std::log(std::exp(2.0)), -inf, nan_}},
      {vec_log10, {1000, 0.01, 0}, {3, -2, -inf}},
      {vec_exp, {0, -inf, 1}, {1, 0, std::exp(1.0)}},
  };
  for (const Case &c : cases) {
    vec v = mk(c.in);
    c.f(v);
    expect_elems<double>(v, c.out);
    vec_delete(v);
  }
  vec v = mk({-1.5, -0.0, 3});
  vec w = vec_new_abs(v);
  expect_elems<double>(w, {1.5, -0.0, 3});
  expect_elems<double>(v, {-1.5, -0.0, 3});
  vec_delete(w);
  // An even power turns -0.0 into 0, while the odd power below keeps its sign.
  w = vec_new_pow(v, 2);
  expect_elems<double>(w, {2.25, 0, 9});
  vec_pow(v, 3);
  expect_elems<double>(v, {-3.375, -0.0, 27});
  vec_delete(v);
  vec_delete(w);

  ivec iv = mki({INT_MIN, -5, 0, 7, 65536});
  ivec iw = ivec_new_abs(iv);
  // -INT_MIN does not fit in an int, so its absolute value wraps back to INT_MIN, as does its
  // negation.
  expect_elems<int>(iw, {INT_MIN, 5, 0, 7, 65536});
  ivec_abs(iw);
  expect_elems<int>(iw, {INT_MIN, 5, 0, 7, 65536});
  ivec_neg(iv);
  expect_elems<int>(iv, {INT_MIN, 5, 0, -7, -65536});
  ivec_sqr(iv);
  // Squares wrap too: 65536 squared is 2^32 and INT_MIN squared is 2^62, both 0 modulo 2^32.
  expect_elems<int>(iv, {0, 25, 0, 49, 0});
  ivec_delete(iv);
  ivec_delete(iw);

  cvec c = mkc({{3, 4}, {0, -2}, {-0.0, 0}});
  vec m = cvec_new_abs(c);
  expect_elems<double>(m, {5, 2, 0});
  vec_delete(m);
  cvec_conj(c);
  // Conjugation flips the sign of a zero imaginary part as well, giving -0.0; the negation below
  // flips both parts.
  expect_elems<cplx>(c, {{3, -4}, {0, 2}, {-0.0, -0.0}});
  cvec_neg(c);
  expect_elems<cplx>(c, {{-3, 4}, {-0.0, -2}, {0, 0}});
  // The squared modulus goes to the real part, 9 + 16 = 25, and the imaginary part becomes 0, so
  // the vector stays complex.
  cvec_abssqr(c);
  expect_elems<cplx>(c, {{25, 0}, {4, 0}, {0, 0}});
  cvec_delete(c);
}

TEST(VecArith, EmptyVectors) {
  vec v = vec_new(0), e = vec_new(0);
  void (*vf[])(vec) = {vec_neg, vec_sqr, vec_sqrt, vec_log, vec_log10, vec_exp, vec_abs};
  for (auto f : vf) f(v);
  vec_incr(v, 1);
  // A zero divisor has no effect without elements, for the real, integer and complex forms alike.
  vec_div_by(v, 0);
  vec_add(v, e);
  vec_div(v, e);
  vec_pow(v, 2);
  EXPECT_EQ(vec_length(v), 0);
  // Empty input still yields a vector object of length 0, to be deleted like others.
  vec r[] = {vec_new_add(v, e), vec_new_div(v, e), vec_new_abs(v), vec_new_pow(v, 2)};
  for (vec x : r) {
    EXPECT_EQ(vec_length(x), 0);
    vec_delete(x);
  }
  vec_delete(v);
  vec_delete(e);

  ivec iv = ivec_new(0);
  ivec_div_by(iv, 0);
  ivec_neg(iv);
  ivec iw = ivec_new_div(iv, iv);
  EXPECT_EQ(ivec_length(iw), 0);
  ivec_delete(iw);
  iw = ivec_new_abs(iv);
  EXPECT_EQ(ivec_length(iw), 0);
  ivec_delete(iw);
  ivec_delete(iv);

  cvec c = cvec_new(0);
  cvec_div_by(c, cplx_0);
  cvec_conj_mul(c, c);
  cvec_abssqr(c);
  vec m = cvec_new_abs(c);
  EXPECT_EQ(vec_length(m), 0);
  vec_delete(m);
  cvec_delete(c);
}

struct Calls {
  std::vector<double> seen;
};
// arg must point to a Calls, since the cast is unchecked. Doubling x lets the test tell arguments
// from results.
double record_and_double(double x, void *arg) {
  static_cast<Calls *>(arg)->seen.push_back(x);
  return 2 * x;
}
int add_arg(int x, void *arg) { return x + *static_cast<int *>(arg); }

TEST(VecArith, ApplyFunctionOncePerElementInOrder) {
  vec v = mk({3, -1, 2});
  Calls calls;
  vec w = vec_new_apply_function(v, record_and_double, &calls);
  expect_elems<double>(w, {6, -2, 4});
  expect_elems<double>(v, {3, -1, 2});
  EXPECT_EQ(calls.seen, (std::vector<double>{3, -1, 2}));
  // Without the clear, the second run would append to the first and seen would hold six values.
  calls.seen.clear();
  vec_apply_function(v, record_and_double, &calls);
  expect_elems<double>(v, {6, -2, 4});
  EXPECT_EQ(calls.seen, (std::vector<double>{3, -1, 2}));
  vec_delete(v);
  vec_delete(w);

  ivec iv = mki({1, 2, 3});
  int k = 10;
  ivec iw = ivec_new_apply_function(iv, add_arg, &k);
  expect_elems<int>(iw, {11, 12, 13});
  expect_elems<int>(iv, {1, 2, 3});
  // The in-place form returns the vector it was given, while the new form above leaves its input
  // alone.
  EXPECT_EQ(ivec_apply_function(iv, add_arg, &k), iv);
  expect_elems<int>(iv, {11, 12, 13});
  ivec_delete(iv);
  ivec_delete(iw);
}

} // namespace
