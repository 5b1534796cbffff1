// Matrix arithmetic and products through the public header: scalar, column
// and element-by-element operations, element functions, the products
// against a plain triple loop bit for bit, and the matrix-vector products.
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/toolkit/mat_rows.hpp"
#include "tests/vectors.hpp"
#include "toolkit/cplx.hpp"
#include "toolkit/mat.h"
#include "toolkit/random/random.h"

namespace {

// Exact comparison, bit for bit, so -0 differs from +0 and a NaN matches a NaN.
void expect_bits(mat m, Rows want) {
  // A failed ASSERT returns from this helper only and the calling test goes on. Stopping here
  // keeps the loop from reading rows that m does not have.
  ASSERT_EQ(mat_height(m), int(want.size()));
  int i = 0;
  for (auto &r : want) {
    ASSERT_EQ(mat_width(m), int(r.size()));
    int j = 0;
    for (double x : r) {
      EXPECT_TRUE(vectors::same(m[i][j], x)) << "at (" << i << ", " << j << "): " << m[i][j] << " want " << x;
      j++;
    }
    i++;
  }
}
// Each listed row is read to its own length, so a caller must list as many values per row as the
// matrix is wide.
void expect_ints(imat m, IRows want) {
  ASSERT_EQ(imat_height(m), int(want.size()));
  int i = 0;
  for (auto &r : want) {
    int j = 0;
    for (int x : r) EXPECT_EQ(m[i][j++], x) << "at row " << i;
    i++;
  }
}

// Random doubles over many magnitudes and both signs, so that a sum taken in
// another order almost surely rounds differently.
mat random_mat(std::mt19937 &g, int h, int w) {
  // A value in [-1, 1) is scaled by 2^-30 to 2^30. C++ does not fix which of the two draws below
  // comes first, so the values may differ between compilers. That does no harm, since each test
  // computes its expected result from the same matrix.
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> e(-30, 30);
  mat m = mat_new(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = std::ldexp(u(g), e(g));
  return m;
}

// The reference products: the plain triple loop, i, j, k, each term added to
// the result element in increasing k.
enum Form { plain, left, right, leftright };
// Reads a transposed factor with its indexes swapped instead of building the transpose. For left
// with a 7 by 5 and b 7 by 3, n is 5, the inner size q is 7 and p is 3. The caller must give
// factors whose inner sizes agree, and deletes the result.
mat reference_product(Form f, mat a, mat b) {
  bool ta = f == left || f == leftright, tb = f == right || f == leftright;
  int n = ta ? mat_width(a) : mat_height(a), p = tb ? mat_height(b) : mat_width(b);
  int q = ta ? mat_height(a) : mat_width(a);
  mat c = mat_new_zeros(n, p);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < p; j++)
      for (int k = 0; k < q; k++) c[i][j] = c[i][j] + (ta ? a[k][i] : a[i][k]) * (tb ? b[j][k] : b[k][j]);
  return c;
}

TEST(MatScalar, WholeMatrixDoubleDividesEachElement) {
  mat m = mat_of({{1, 2}, {4, 8}});
  mat_div_by(m, 4);
  expect_bits(m, {{0.25, 0.5}, {1, 2}});
  mat_delete(m);
  // 5 / 3 and 5 * (1 / 3) round differently: the whole-matrix division is a
  // true division per element.
  m = mat_of({{5, 6}});
  mat_div_by(m, 3);
  expect_bits(m, {{5.0 / 3.0, 2}});
  // The expected value below repeats these steps in the same order, so it rounds the same way. The
  // second element is exact: (2 + 1) * 3 - 1 = 8.
  mat_incr(m, 1);
  mat_mul_by(m, 3);
  mat_decr(m, 1);
  expect_bits(m, {{(5.0 / 3.0 + 1) * 3 - 1, 8}});
  mat_delete(m);
}

TEST(MatScalar, IntegerFormsWrapAndNeverTrap) {
  struct Case {
    const char *name;
    void (*op)(imat, int);
    // The starting element, the scalar and the element expected afterwards.
    int e, x, want;
  };
  // In plain int arithmetic, overflow and division by zero are undefined, so the table fixes each
  // result: a zero divisor gives 0, and the rest wraps modulo 2^32. 65536 * 65536 is 2^32 and
  // leaves 0, and INT_MAX + 2 gives INT_MIN + 1. The column forms also take a column, so a lambda
  // without captures fixes it and still converts to the pointer type of op.
  const Case cases[] = {
      {"div truncates", imat_div_by, -7, 2, -3},
      {"div truncates", imat_div_by, 7, 2, 3},
      {"div by zero", imat_div_by, 5, 0, 0},
      {"INT_MIN / -1", imat_div_by, INT_MIN, -1, INT_MIN},
      {"incr wraps", imat_incr, INT_MAX, 1, INT_MIN},
      {"decr wraps", imat_decr, INT_MIN, 1, INT_MAX},
      {"mul wraps", imat_mul_by, 65536, 65536, 0},
      {"col div by zero", [](imat m, int x) { imat_col_div_by(m, end, x); }, 9, 0, 0},
      {"col INT_MIN / -1", [](imat m, int x) { imat_col_div_by(m, 0, x); }, INT_MIN, -1, INT_MIN},
      {"col incr wraps", [](imat m, int x) { imat_col_incr(m, 0, x); }, INT_MAX, 2, INT_MIN + 1},
      {"col mul wraps", [](imat m, int x) { imat_col_mul_by(m, 0, x); }, INT_MIN, -1, INT_MIN},
  };
  for (const Case &c : cases) {
    // Two equal rows show that the operation reaches more than the first one.
    imat m = imat_of({{c.e}, {c.e}});
    c.op(m, c.x);
    EXPECT_EQ(m[0][0], c.want) << c.name;
    EXPECT_EQ(m[1][0], c.want) << c.name;
    imat_delete(m);
  }
}

TEST(MatScalar, ComplexFormsUseTheComplexOperators) {
  cmat m = cmat_new(1, 2);
  m[0][0] = {2, 2};
  m[0][1] = {1, 1};
  cmat_div_by(m, {1, 1});
  EXPECT_TRUE(ceq(m[0][0], (cplx{2, 0})));
  // From 2, multiplying by i gives 2i, adding 1 + i gives 1 + 3i, and taking away 2i leaves 1 + i.
  cmat_mul_by(m, {0, 1});
  cmat_incr(m, {1, 1});
  cmat_decr(m, {0, 2});
  EXPECT_TRUE(ceq(m[0][0], (cplx{1, 1})));
  cmat_delete(m);
  // (1 + i) / (1 + 2i) is (0.6, -0.2) by a full quotient; a product with the
  // inverse would round the real part to 0.6000000000000001.
  m = cmat_new_set({1, 1}, 2, 1);
  cmat_div_by(m, {1, 2});
  EXPECT_TRUE(ceq(m[1][0], (cplx{0.6, -0.2})));
  EXPECT_TRUE(ceq(m[0][0], vx::cdiv({1, 1}, {1, 2})));
  cmat_delete(m);
}

TEST(MatColumn, OnlyTheColumnChangesAndEndIsTheLast) {
  mat m = mat_of({{1, 2}, {3, 4}});
  mat_col_incr(m, end, 1);
  expect_bits(m, {{1, 3}, {3, 5}});
  // Column 0 goes from {1, 3} to {2, 6} and then to {1, 5}, while column 1 keeps its values.
  mat_col_mul_by(m, 0, 2);
  mat_col_decr(m, 0, 1);
  expect_bits(m, {{1, 3}, {5, 5}});
  mat_col_div_by(m, 1, 3); // true division per element
  expect_bits(m, {{1, 1}, {5, 5.0 / 3.0}});
  // The bitwise comparison shows that the sign of the zero is stored too.
  mat_col_set(m, end, -0.0);
  expect_bits(m, {{1, -0.0}, {5, -0.0}});
  imat im = imat_of({{1, 2}, {3, 4}});
  imat_col_set(im, 0, 9);
  imat_col_decr(im, end, 5);
  expect_ints(im, {{9, -3}, {9, -1}});
  mat_delete(m);
  imat_delete(im);
}

TEST(MatRow, TheVectorOperationOnOneRow) {
  mat m = mat_of({{1, 2}, {3, 4}});
  // Here `end` stands for the last row; in the column operations it stands for the last column.
  mat_row_mul_by(m, end, 2);
  expect_bits(m, {{1, 2}, {6, 8}});
  mat_row_incr(m, 0, 1);
  mat_row_decr(m, 1, 1);
  expect_bits(m, {{2, 3}, {5, 7}});
  mat_delete(m);
  // The row division multiplies by the reciprocal, unlike the column and
  // whole-matrix divisions: 5 * (1 / 3) is not 5 / 3.
  m = mat_of({{5}, {5}});
  mat_row_div_by(m, 0, 3);
  // Dividing by 1 changes no bits, so the rounded value from the row division must come through
  // the other two divisions as it was.
  mat_col_div_by(m, 0, 1);
  mat_div_by(m, 1);
  expect_bits(m, {{5 * (1.0 / 3.0)}, {5}});
  mat_delete(m);

  imat im = imat_of({{-7, 7}, {INT_MIN, 1}});
  imat_row_div_by(im, 0, 2);
  // INT_MIN / -1 does not fit an int and wraps back to INT_MIN.
  imat_row_div_by(im, end, -1);
  expect_ints(im, {{-3, 3}, {INT_MIN, -1}});
  // Division by 0 clears row 0. In row 1, INT_MIN - 1 wraps to INT_MAX, doubling that wraps to -2,
  // and the last step gives -3; the other element goes -1, -2, -4, -5.
  imat_row_div_by(im, 0, 0);
  imat_row_incr(im, 1, -1);
  imat_row_mul_by(im, 1, 2);
  imat_row_decr(im, 1, 1);
  expect_ints(im, {{0, 0}, {-3, -5}});
  imat_delete(im);
}

TEST(MatRow, EachRowsOwnLengthGoverns) {
  mat m = mat_new_alloc(2, 3, 2, 3);
  mat_set(m, 1);
  ASSERT_EQ(_vec_set_length(m[1], 1), m[1]); // within its room: the row stays
  // Row 1 now has length 1, so only m[1][0] changes. m[1][1] lies past the length but within the
  // row's room of 3, so the test can still read it.
  mat_row_incr(m, end, 1);
  EXPECT_EQ(m[1][0], 2);
  EXPECT_EQ(m[1][1], 1);
  std::vector<double> seen;
  // The function sees four elements, not six: three from row 0 and one from the shortened row 1.
  // m[1][1] is neither passed to it nor negated.
  mat_apply_function(
      m,
      [](double x, void *arg) {
        static_cast<std::vector<double> *>(arg)->push_back(x);
        return -x;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<double>{1, 1, 1, 2}));
  EXPECT_EQ(m[0][2], -1);
  EXPECT_EQ(m[1][1], 1);
  mat_delete(m);
}

TEST(MatApply, RowMajorOnceEachAndCloneLeavesTheSource) {
  mat m = mat_of({{1, 2}, {3, 4}});
  std::vector<double> seen;
  // A lambda without captures converts to a plain function pointer, so its state travels through
  // the void pointer handed on with every call.
  auto record = [](double x, void *arg) {
    static_cast<std::vector<double> *>(arg)->push_back(x);
    return x * 10;
  };
  mat n = mat_new_apply_function(m, record, &seen);
  EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 4}));
  expect_bits(n, {{10, 20}, {30, 40}});
  expect_bits(m, {{1, 2}, {3, 4}});
  mat_delete(n);
  mat_delete(m);

  imat im = imat_of({{1, 2}, {3, 4}});
  int calls = 0;
  auto count = [](int x, void *arg) {
    ++*static_cast<int *>(arg);
    return -x;
  };
  imat_apply_function(im, count, &calls);
  expect_ints(im, {{-1, -2}, {-3, -4}});
  // This makes a negated matrix and leaves im as it was. The count of 8 is four calls from the
  // in-place form and four from this one, one for each element.
  imat in = imat_new_apply_function(im, count, &calls);
  EXPECT_EQ(calls, 8);
  expect_ints(in, {{1, 2}, {3, 4}});
  expect_ints(im, {{-1, -2}, {-3, -4}});
  imat_delete(in);
  imat_delete(im);
}

TEST(MatElementwise, BinaryOperationsRunOverTheFirstMatrix) {
  mat a = mat_of({{1, 2}, {3, 4}});
  mat b = mat_of({{4, 3, 99}, {2, 1, 99}, {99, 99, 99}}); // larger: only a's area is read
  mat_elem_add(a, b);
  expect_bits(a, {{5, 5}, {5, 5}});
  // Multiplying the fives by {4, 3, 2, 1} gives {20, 15, 10, 5}, subtracting leaves {16, 12, 8,
  // 4}, and dividing gives 4 everywhere.
  mat_elem_mul(a, b);
  mat_elem_sub(a, b);
  mat_elem_div(a, b);
  expect_bits(a, {{4, 4}, {4, 4}});
  mat_add(a, b);
  mat_sub(a, b);
  expect_bits(a, {{4, 4}, {4, 4}});
  // These forms return a new matrix for the caller to delete and leave both operands alone.
  mat s = mat_new_add(a, b), d = mat_new_sub(a, b);
  expect_bits(s, {{8, 7}, {6, 5}});
  expect_bits(d, {{0, 1}, {2, 3}});
  expect_bits(a, {{4, 4}, {4, 4}});
  for (mat x : {a, b, s, d}) mat_delete(x);

  imat ia = imat_of({{INT_MIN, 7, INT_MAX}}), ib = imat_of({{-1, 0, 1}});
  // INT_MIN / -1 wraps to INT_MIN and 7 / 0 gives 0, as in the scalar forms.
  imat_elem_div(ia, ib);
  expect_ints(ia, {{INT_MIN, 0, INT_MAX}});
  imat_elem_add(ia, ib);
  expect_ints(ia, {{INT_MAX, 0, INT_MIN}});
  // INT_MAX * -1 is INT_MIN + 1, and taking away -1 gives INT_MIN + 2. In the last column INT_MIN
  // * 1 - 1 wraps to INT_MAX.
  imat_elem_mul(ia, ib);
  imat_elem_sub(ia, ib);
  expect_ints(ia, {{INT_MIN + 2, 0, INT_MAX}});
  imat is = imat_new_add(ia, ib), id = imat_new_sub(ia, ib);
  expect_ints(is, {{INT_MIN + 1, 0, INT_MIN}});
  expect_ints(id, {{INT_MIN + 3, 0, INT_MAX - 1}});
  for (imat x : {ia, ib, is, id}) imat_delete(x);

  cmat ca = cmat_new_set({1, 0}, 1, 1), cb = cmat_new_set({0, 2}, 1, 1);
  // 1 / 2i is -0.5i, and multiplying by 2i brings back 1. Each addition below is then undone by a
  // subtraction, so the element ends at 1.
  cmat_elem_div(ca, cb);
  EXPECT_TRUE(ceq(ca[0][0], (cplx{0, -0.5})));
  cmat_elem_mul(ca, cb);
  cmat_elem_add(ca, cb);
  cmat_elem_sub(ca, cb);
  cmat_add(ca, cb);
  cmat_sub(ca, cb);
  EXPECT_TRUE(ceq(ca[0][0], (cplx{1, 0})));
  cmat cs = cmat_new_add(ca, cb), cd = cmat_new_sub(ca, cb);
  EXPECT_TRUE(ceq(cs[0][0], (cplx{1, 2})));
  EXPECT_TRUE(ceq(cd[0][0], (cplx{1, -2})));
  for (cmat x : {ca, cb, cs, cd}) cmat_delete(x);
}

TEST(MatElementwise, UnaryFunctions) {
  mat m = mat_of({{4, -4}});
  mat_elem_sqrt(m); // no test: a negative element becomes NaN
  expect_bits(m, {{2, NAN}});
  mat_delete(m);
  m = mat_of({{-0.0, -3}});
  mat_elem_abs(m); // -0 becomes +0
  expect_bits(m, {{0.0, 3}});
  mat_elem_sqr(m);
  // Squaring gives {0, 9} and the power 0.5 brings back {0, 3}, so the exponentials are 1 and e^3.
  mat_elem_pow(m, 0.5);
  expect_bits(m, {{0.0, 3}});
  mat_elem_exp(m);
  expect_bits(m, {{1, std::exp(3.0)}});
  mat_delete(m);
  imat im = imat_of({{-3, 65536}});
  // 65536 squared is 2^32, which wraps to 0.
  imat_elem_sqr(im);
  expect_ints(im, {{9, 0}});
  imat_delete(im);
}

TEST(MatProduct, SmallCases) {
  mat a = mat_of({{1, 2}, {3, 4}}), b = mat_of({{5, 6}, {7, 8}});
  mat c = mat_new_mul(a, b);
  expect_bits(c, {{19, 22}, {43, 50}});
  mat_set(c, 1e300); // the given result is overwritten, not added to
  mat_mul(c, a, b);
  expect_bits(c, {{19, 22}, {43, 50}});
  // The transposed forms reuse c and must overwrite it as well. Their first elements are 1*5 + 3*7
  // = 26 with a transposed, 1*5 + 2*6 = 17 with b transposed, and 1*5 + 3*6 = 23 with both.
  mat_mul_transpose_left(c, a, b);
  expect_bits(c, {{26, 30}, {38, 44}});
  mat_mul_transpose_right(c, a, b);
  expect_bits(c, {{17, 23}, {39, 53}});
  mat_mul_transpose_leftright(c, a, b);
  expect_bits(c, {{23, 31}, {34, 46}});
  for (mat x : {a, b, c}) mat_delete(x);
}

// Rectangular factors catch mixed-up loop ranges; magnitudes spread over
// 2^60 make every element's rounding depend on the order of its terms.
TEST(MatProduct, RandomFactorsMatchThePlainTripleLoopBitForBit) {
  std::mt19937 g(12345);
  struct Case {
    Form form;
    // Heights and widths of the factors as stored, before any transposition.
    int ah, aw, bh, bw;
  };
  // The last plain case spans several blocks of columns and of k, with an odd
  // height and an inner size that is no multiple of four.
  const Case cases[] = {{plain, 5, 7, 7, 3},    {plain, 1, 1, 1, 9},        {left, 7, 5, 7, 3},
                        {right, 5, 7, 3, 7},    {leftright, 7, 5, 3, 7},    {left, 70, 9, 70, 11},
                        {right, 9, 70, 11, 70}, {leftright, 70, 9, 11, 70}, {plain, 67, 131, 131, 1031}};
  for (const Case &t : cases) {
    mat a = random_mat(g, t.ah, t.aw), b = random_mat(g, t.bh, t.bw);
    mat want = reference_product(t.form, a, b);
    // The result starts as NaN, so an element that is skipped, or added to instead of overwritten,
    // stays NaN and fails the comparison.
    mat c = mat_new_set(NAN, mat_height(want), mat_width(want));
    switch (t.form) {
    case plain: mat_mul(c, a, b); break;
    case left: mat_mul_transpose_left(c, a, b); break;
    case right: mat_mul_transpose_right(c, a, b); break;
    case leftright: mat_mul_transpose_leftright(c, a, b); break;
    }
    EXPECT_EQ(Mat_eq(c, want), 1) << "form " << t.form << " " << t.ah << "x" << t.aw;
    // Only the plain product has an allocating form here to check as well.
    if (t.form == plain) {
      mat n = mat_new_mul(a, b);
      EXPECT_EQ(Mat_eq(n, want), 1);
      mat_delete(n);
    }
    for (mat x : {a, b, want, c}) mat_delete(x);
  }
}

// The integer and complex products share the blocked loop: large random
// factors against the plain triple loop with the kind's own arithmetic.
TEST(MatProduct, RandomIntegerAndComplexFactorsMatchThePlainTripleLoop) {
  std::mt19937 g(777);
  const int n = 3, q = 70, p = 530;
  imat ia = imat_new(n, q), ib = imat_new(q, p);
  cmat ca = cmat_new(n, q), cb = cmat_new(q, p);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < n; i++)
    for (int k = 0; k < q; k++) {
      // The whole 32-bit range is used, so the products and their sums wrap.
      ia[i][k] = int(g());
      // Scales from 2^0 to 2^39 make the rounding of a complex sum depend on the order of its
      // terms.
      ca[i][k] = {std::ldexp(u(g), int(g() % 40)), u(g)};
    }
  for (int k = 0; k < q; k++)
    for (int j = 0; j < p; j++) {
      ib[k][j] = int(g());
      cb[k][j] = {u(g), std::ldexp(u(g), int(g() % 40))};
    }
  imat ic = imat_new_mul(ia, ib);
  cmat cc = cmat_new_mul(ca, cb);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < p; j++) {
      // The sum is kept in unsigned because signed overflow is undefined, while unsigned
      // arithmetic wraps modulo 2^32; converted back to int, it has the bits expected of the
      // wrapped product.
      unsigned si = 0;
      cplx sc = cplx_0;
      for (int k = 0; k < q; k++) {
        si += unsigned(ia[i][k]) * unsigned(ib[k][j]);
        sc = vx::cadd(sc, vx::cmul(ca[i][k], cb[k][j]));
      }
      ASSERT_EQ(ic[i][j], int(si)) << i << ", " << j;
      ASSERT_TRUE(ceq(cc[i][j], sc)) << i << ", " << j;
    }
  imat_delete(ia);
  imat_delete(ib);
  imat_delete(ic);
  cmat_delete(ca);
  cmat_delete(cb);
  cmat_delete(cc);
}

TEST(MatProduct, IntegerAndComplexProducts) {
  imat a = imat_of({{1, 2}, {3, 4}}), b = imat_of({{5, 6}, {7, 8}});
  imat c = imat_new_mul(a, b);
  expect_ints(c, {{19, 22}, {43, 50}});
  imat_delete(c);
  imat big = imat_of({{65536, 65536}}), col = imat_of({{65536}, {1}});
  // The starting 7 must not show up in the result: the product overwrites it.
  c = imat_new_set(7, 1, 1);
  imat_mul(c, big, col); // 2^32 + 2^16 wraps to 2^16
  expect_ints(c, {{65536}});
  for (imat x : {a, b, c, big, col}) imat_delete(x);

  cmat x = cmat_new(1, 2), y = cmat_new(2, 1);
  x[0][0] = {1, 1};
  x[0][1] = {0, 2};
  y[0][0] = {2, 0};
  y[1][0] = {1, -1};
  cmat z = cmat_new_mul(x, y); // (2 + 2i) + (2 + 2i)
  ASSERT_EQ(cmat_height(z), 1);
  ASSERT_EQ(cmat_width(z), 1);
  EXPECT_TRUE(ceq(z[0][0], (cplx{4, 4})));
  for (cmat m : {x, y, z}) cmat_delete(m);
}

TEST(MatProduct, EmptyFactors) {
  mat a = mat_new(0, 3), b = mat_new_ones(3, 2);
  // A 0 by 3 matrix times a 3 by 2 one is 0 by 2: the width is kept although there are no rows.
  mat c = mat_new_mul(a, b);
  EXPECT_EQ(mat_height(c), 0);
  EXPECT_EQ(mat_width(c), 2);
  mat_delete(c);
  // An inner dimension of 0 gives zeros; the given result is only zeroed.
  mat e = mat_new(2, 0), f = mat_new(0, 2), r = mat_new_set(5, 2, 2);
  mat_mul(r, e, f);
  expect_bits(r, {{0, 0}, {0, 0}});
  for (mat x : {a, b, e, f, r}) mat_delete(x);
}

TEST(MatVecProduct, Cases) {
  mat a = mat_of({{1, 2}, {3, 4}});
  vec one = vec_new_ones(2);
  // With ones as the vector, the first product gives the row sums 3 and 7, and the second the
  // column sums 4 and 6.
  vec r = mat_vec_mul(a, one), l = vec_mat_mul(one, a);
  ASSERT_EQ(vec_length(r), 2);
  ASSERT_EQ(vec_length(l), 2);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], 7);
  EXPECT_EQ(l[0], 4);
  EXPECT_EQ(l[1], 6);
  for (vec v : {one, r, l}) vec_delete(v);

  ivec iv = ivec_new(2);
  iv[0] = 2;
  iv[1] = -1;
  // The integer vector {2, -1} gives 2 - 2 = 0 and 6 - 4 = 2, as doubles.
  r = mat_ivec_mul(a, iv);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 2);
  vec_delete(r);

  imat ia = imat_of({{INT_MAX, 1}, {-2, 3}});
  vec half = vec_new_set(0.5, 2);
  r = imat_vec_mul(ia, half); // converted to double: no wrap
  EXPECT_EQ(r[0], (double(INT_MAX) + 1) / 2);
  vec_delete(r);
  ivec ir = imat_ivec_mul(ia, iv);
  EXPECT_EQ(ir[0], -3); // 2 * INT_MAX wraps to -2
  EXPECT_EQ(ir[1], -7);
  ivec_delete(ir);
  bvec bv = bvec_new(2);
  bv[0] = 255; // unsigned
  bv[1] = 1;
  // The expected -2 * 255 + 3 * 1 holds only if the byte is read as unsigned; read as -1 it would
  // give 5.
  ir = imat_bvec_mul(ia, bv);
  EXPECT_EQ(ir[1], -510 + 3);
  ivec_delete(ir);
  // The vector is on the left, so the sums run down the columns; the second one is 2 * 1 - 1 * 3 =
  // -1.
  ir = ivec_imat_mul(iv, ia);
  EXPECT_EQ(ir[0], 0); // 2 * INT_MAX wraps to -2, then + 2
  EXPECT_EQ(ir[1], -1);
  for (ivec v : {iv, ir}) ivec_delete(v);
  bvec_delete(bv);
  vec_delete(half);
  imat_delete(ia);

  cmat ca = cmat_new(1, 2);
  ca[0][0] = {1, 1};
  ca[0][1] = {0, 1};
  vec dv = vec_new_set(2, 2);
  // Each real element scales both parts: (2 + 2i) + 2i = 2 + 4i.
  cvec cr = cmat_vec_mul(ca, dv);
  EXPECT_TRUE(ceq(cr[0], (cplx{2, 4})));
  cvec_delete(cr);
  cvec cv = cvec_new_set({0, 1}, 2);
  cr = cmat_cvec_mul(ca, cv); // (-1 + i) + (-1)
  EXPECT_TRUE(ceq(cr[0], (cplx{-2, 1})));
  for (cvec v : {cv, cr}) cvec_delete(v);
  vec_delete(dv);
  cmat_delete(ca);
  mat_delete(a);
}

TEST(MatVecProduct, RandomMatchesInOrderSums) {
  std::mt19937 g(99);
  mat a = random_mat(g, 6, 9);
  // One-row matrices give the vectors the same spread of magnitudes as a. The comparisons below
  // are exact, so both products must add their terms in increasing index order, as the loops do.
  // The rows taken out are separate vectors, deleted by the test.
  mat vr = random_mat(g, 1, 9), vl = random_mat(g, 1, 6);
  vec v = mat_get_row(vr, 0), u = mat_get_row(vl, 0);
  vec r = mat_vec_mul(a, v), l = vec_mat_mul(u, a);
  for (int i = 0; i < 6; i++) {
    double s = 0;
    for (int j = 0; j < 9; j++) s = s + a[i][j] * v[j];
    EXPECT_EQ(r[i], s);
  }
  for (int j = 0; j < 9; j++) {
    double s = 0;
    for (int i = 0; i < 6; i++) s = s + u[i] * a[i][j];
    EXPECT_EQ(l[j], s);
  }
  for (vec x : {v, u, r, l}) vec_delete(x);
  for (mat x : {a, vr, vl}) mat_delete(x);
}

TEST(MatRandom, OneDrawPerElementInRowMajorOrder) {
  struct Case {
    const char *name;
    // For each distribution: the call that makes a filled matrix, the one that fills an existing
    // matrix, and the single draw that both must match.
    mat (*make)(int, int);
    void (*fill)(mat);
    double (*draw)(void);
  };
  const Case cases[] = {{"uniform", mat_new_rand, mat_rand, it_rand}, {"normal", mat_new_randn, mat_randn, it_randn}};
  for (const Case &c : cases) {
    // The generator is shared state, so the order of calls matters. After one seed, make takes 12
    // draws and fill takes the next 10. Seeding again replays the same 22 draws one by one, and a
    // single extra or missing draw would shift all later values.
    it_seed(2024);
    mat m = c.make(3, 4);
    mat f = mat_new(2, 5);
    c.fill(f);
    it_seed(2024);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 4; j++) EXPECT_EQ(m[i][j], c.draw()) << c.name;
    for (int i = 0; i < 2; i++)
      for (int j = 0; j < 5; j++) EXPECT_EQ(f[i][j], c.draw()) << c.name;
    mat_delete(m);
    mat_delete(f);

    // A matrix of height 0 draws nothing.
    it_seed(7);
    mat e = c.make(0, 3);
    EXPECT_EQ(mat_height(e), 0);
    EXPECT_EQ(mat_width(e), 3);
    // If making the empty matrix had taken a draw, this would be a later value than the first one
    // after the same seed.
    double next = c.draw();
    it_seed(7);
    EXPECT_EQ(next, c.draw()) << c.name;
    mat_delete(e);
  }
}

TEST(MatArith, HeightZeroChangesNothing) {
  mat m = mat_new(0, 2), n = mat_new(0, 2);
  mat_incr(m, 1);
  // Here `end` has to come from the stored width, as there is no row to measure.
  mat_col_set(m, end, 1);
  mat_elem_add(m, n);
  mat_elem_sqrt(m);
  mat s = mat_new_add(m, n);
  EXPECT_EQ(mat_height(s), 0);
  vec v = vec_new_ones(2);
  // One result is as long as the height and the other as the width, so r is empty while l has two
  // elements.
  vec r = mat_vec_mul(m, v), l = vec_mat_mul(v, m);
  EXPECT_EQ(vec_length(r), 0);
  ASSERT_EQ(vec_length(l), 2); // no rows: every sum stays 0
  EXPECT_EQ(l[0], 0);
  for (vec x : {v, r, l}) vec_delete(x);
  for (mat x : {m, n, s}) mat_delete(x);
}

} // namespace
