// Matrix statistics and submatrices through the public header: sums and
// means, the column-by-column extreme search, norms, variance and
// normalisation, submatrix extraction with its warnings on standard error,
// and row, column and diagonal access.
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "tests/toolkit/mat_rows.hpp"
#include "toolkit/mat.h"

namespace {

// Compares with exact ==, so results must match to the last bit, though 0 and -0.0 count as equal.
// ASSERT_EQ returns from this helper alone, and the calling test carries on. An empty want checks
// the height and not the width.
void expect_mat(mat m, Rows want) {
  ASSERT_EQ(mat_height(m), int(want.size()));
  int i = 0;
  for (auto &r : want) {
    ASSERT_EQ(mat_width(m), int(r.size()));
    int j = 0;
    for (double x : r) {
      // NaN is unequal to itself, so EXPECT_EQ could not match an expected NaN and isnan is asked
      // instead.
      if (std::isnan(x)) EXPECT_TRUE(std::isnan(m[i][j])) << "at (" << i << ", " << j << ")";
      else EXPECT_EQ(m[i][j], x) << "at (" << i << ", " << j << ")";
      j++;
    }
    i++;
  }
}

// GoogleTest builds a new fixture object per test, so m starts fresh each time. TearDown frees it,
// so the tests using it must not delete m themselves.
class Mat1234 : public ::testing::Test {
 protected:
  mat m = mat_of({{1, 2}, {3, 4}});
  void TearDown() override { mat_delete(m); }
};

TEST_F(Mat1234, Sums) {
  EXPECT_EQ(mat_sum(m), 10);
  // end stands for the last index, here column 1: 2 + 4 = 6.
  EXPECT_EQ(mat_col_sum(m, end), 6);
  EXPECT_EQ(mat_col_sum(m, 0), 4);
  EXPECT_EQ(mat_diag_sum(m), 5);
  EXPECT_EQ(mat_mean(m), 2.5);
  // The sums come back as a new vector with one entry per column, which the caller has to delete.
  vec c = mat_cols_sum(m);
  ASSERT_EQ(vec_length(c), 2);
  EXPECT_EQ(c[0], 4);
  EXPECT_EQ(c[1], 6);
  vec_delete(c);
}

TEST_F(Mat1234, RowSums) {
  // Row 1 is the last row: 3 + 4 = 7.
  EXPECT_EQ(mat_row_sum(m, end), 7);
  vec r = mat_rows_sum(m);
  ASSERT_EQ(vec_length(r), 2);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], 7);
  vec_delete(r);
}

TEST(MatSums, IntegerRowSumsWarnAsTheVectorSum) {
  const std::string warn = "## IT Warning : io:80 ##  ";
  // Row 0 passes INT_MAX by one and wraps to INT_MIN; row 1 falls below INT_MIN by one and wraps
  // to INT_MAX.
  imat m = imat_of({{INT_MAX, 1}, {INT_MIN, -1}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(imat_row_sum(m, 0), INT_MIN);
  // The row sum reports under the name ivec_sum, so the text must stay the one the vector sum
  // prints. Reading the captured text also ends the capture, which is why the next call needs a
  // new one.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warn + "overflow in ivec_sum\n");
  testing::internal::CaptureStderr();
  ivec r = imat_rows_sum(m);
  // Rows are summed from the top, so the overflow of row 0 is reported before the underflow of row
  // 1.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warn + "overflow in ivec_sum\n" + warn + "underflow in ivec_sum\n");
  EXPECT_EQ(r[0], INT_MIN);
  EXPECT_EQ(r[1], INT_MAX);
  ivec_delete(r);
  imat_delete(m);

  // Two rows of three equal elements: a row gives 3 * (1 - i) = 3 - 3i.
  cmat c = cmat_new_set({1, -1}, 2, 3);
  cplx s = cmat_row_sum(c, end);
  EXPECT_TRUE(ceq(s, (cplx{3, -3})));
  cvec cr = cmat_rows_sum(c);
  EXPECT_EQ(cvec_length(cr), 2);
  EXPECT_TRUE(ceq(cr[0], (cplx{3, -3})));
  cvec_delete(cr);
  cmat_delete(c);
}

TEST(MatSums, ColumnSumsKeepTheirRowOrder) {
  // 1e16 + 1 + 1 - 1e16 is 0 in row order and 2 in any order adding the 1s first.
  mat m = mat_of({{1e16}, {1}, {1}, {-1e16}});
  // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16. Both 1s are lost in turn and
  // the last element brings the sum to 0. Reordered or compensated summing would fail here.
  EXPECT_EQ(mat_col_sum(m, 0), 0);
  vec c = mat_cols_sum(m);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(mat_sum(m), 0);
  vec_delete(c);
  mat_delete(m);
}

TEST(MatSums, IntegerSumsWrapSilentlyAndMeansUseTheCount) {
  // The total is INT_MAX + 6, which wraps to INT_MIN + 5. Column 0 gives INT_MAX + 2 and the
  // diagonal INT_MAX + 3, wrapping to INT_MIN + 1 and INT_MIN + 2.
  imat m = imat_of({{INT_MAX, 1}, {2, 3}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(imat_sum(m), INT_MIN + 5);
  EXPECT_EQ(imat_col_sum(m, 0), INT_MIN + 1);
  EXPECT_EQ(imat_col_sum(m, end), 4);
  EXPECT_EQ(imat_diag_sum(m), INT_MIN + 2);
  ivec c = imat_cols_sum(m);
  EXPECT_EQ(c[0], INT_MIN + 1);
  EXPECT_EQ(c[1], 4);
  // Unlike the integer row sums, the total, column and diagonal sums print nothing when they wrap.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The mean is taken from the sum after wrapping, then divided as a double by the 4 elements.
  EXPECT_EQ(imat_mean(m), double(INT_MIN + 5) / 4);
  ivec_delete(c);
  imat_delete(m);

  // A 2x3 matrix has two diagonal elements. Their sum, 400, does not fit in a byte, so the result
  // has to be of a wider type.
  bmat b = bmat_new_set(200, 2, 3);
  EXPECT_EQ(bmat_diag_sum(b), 400);
  bmat_delete(b);

  // With no elements the sum is 0 and the mean is 0 / 0, hence NaN.
  mat e = mat_new(0, 3);
  EXPECT_TRUE(std::isnan(mat_mean(e)));
  EXPECT_EQ(mat_sum(e), 0);
  mat_delete(e);
}

TEST(MatSums, ComplexSumsAndMean) {
  cmat m = cmat_new(2, 2);
  m[0][0] = {1, 1};
  m[0][1] = {5, 5};
  m[1][0] = {7, 7};
  m[1][1] = {2, -3};
  // Real and imaginary parts add separately: the total is {1+5+7+2, 1+5+7-3} = {15, 10}, and the
  // mean divides both parts by 4.
  cplx d = cmat_diag_sum(m), s = cmat_sum(m), c = cmat_col_sum(m, end), mean = cmat_mean(m);
  EXPECT_TRUE(ceq(d, (cplx{3, -2})));
  EXPECT_TRUE(ceq(s, (cplx{15, 10})));
  EXPECT_TRUE(ceq(c, (cplx{7, 2})));
  EXPECT_TRUE(ceq(mean, (cplx{3.75, 2.5})));
  cvec cs = cmat_cols_sum(m);
  EXPECT_TRUE(ceq(cs[0], (cplx{8, 8})));
  cvec_delete(cs);
  cmat_delete(m);
}

TEST(MatExtremes, ColumnByColumnFirstWins) {
  mat m = mat_of({{1, 9}, {9, 0}});
  // -5 is no valid index, so a position that was not written can be told from one that was.
  int r = -5, c = -5;
  // 9 stands at (0, 1) and (1, 0). The equal value met later in column 1 must not replace the
  // first find, so the comparison has to be strict.
  EXPECT_EQ(mat_max_index(m, &r, &c), 9);
  EXPECT_EQ(r, 1); // column 0 is scanned first
  EXPECT_EQ(c, 0);
  EXPECT_EQ(mat_min_index(m, &r, &c), 0);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 1);
  r = -5;
  EXPECT_EQ(mat_max_col_index(m, 1, &r), 9);
  EXPECT_EQ(r, 0);
  c = -5;
  // The row forms report a column and the column forms a row: row 1 is {9, 0}, so its minimum is
  // at column 1.
  EXPECT_EQ(mat_min_row_index(m, 1, &c), 0);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(mat_max_row_index(m, 0, &c), 9);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(mat_min_col_index(m, 0, &r), 1);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(mat_max(m), 9);
  EXPECT_EQ(mat_min(m), 0);

  // An empty range returns the start value and leaves the positions alone.
  r = c = -5;
  // The bounds go first row, end row, first column, end column, with the end ones excluded. Rows 0
  // to 0 are therefore empty here, as are columns 1 to 1 in the next call.
  EXPECT_EQ(mat_max_index_submatrix(m, 0, 0, 0, 2, &r, &c), -INFINITY);
  EXPECT_EQ(mat_min_index_submatrix(m, 0, 2, 1, 1, &r, &c), INFINITY);
  EXPECT_EQ(r, -5);
  EXPECT_EQ(c, -5);
  EXPECT_EQ(mat_min_index_submatrix(m, 0, 1, 0, 2, &r, &c), 1); // row 0 only
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
  mat_delete(m);

  // A NaN never wins; all NaN leaves the positions untouched.
  m = mat_of({{NAN, NAN}});
  r = c = -5;
  EXPECT_EQ(mat_max_index(m, &r, &c), -INFINITY);
  EXPECT_EQ(r, -5);
  m[0][1] = -1;
  // -1 is greater than the start value -INFINITY, so it is found even though a NaN comes before
  // it.
  EXPECT_EQ(mat_max_index(m, &r, &c), -1);
  EXPECT_EQ(c, 1);
  mat_delete(m);
}

TEST(MatExtremes, IntegerForms) {
  imat m = imat_of({{INT_MIN, 4}, {4, INT_MAX}});
  int r = -5, c = -5;
  EXPECT_EQ(imat_max_index(m, &r, &c), INT_MAX);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(imat_max_index_submatrix(m, 0, 2, 0, 2, &r, &c), INT_MAX);
  EXPECT_EQ(imat_max_col_index(m, 0, &r), 4);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(imat_max_row_index(m, 0, &c), 4);
  EXPECT_EQ(c, 1);
  // Row 1 is {4, INT_MAX}, with its minimum at column 0. Column 1 holds the same two values, with
  // its minimum at row 0.
  EXPECT_EQ(imat_min_row_index(m, 1, &c), 4);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(imat_min_col_index(m, 1, &r), 4);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(imat_min(m), INT_MIN);
  EXPECT_EQ(imat_max(m), INT_MAX);
  EXPECT_EQ(imat_min_index(m, &r, &c), INT_MIN);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
  imat_delete(m);

  m = imat_new_set(INT_MIN, 2, 2); // nothing beats the start value
  r = c = -5;
  EXPECT_EQ(imat_max_index(m, &r, &c), INT_MIN);
  EXPECT_EQ(r, -5);
  // The minimum search starts from a value above INT_MIN, so the same matrix does give a position
  // here: (0, 0), the first of four equal elements.
  EXPECT_EQ(imat_min_index_submatrix(m, 0, 2, 0, 2, &r, &c), INT_MIN);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
  imat_delete(m);
}

TEST(MatNorms, RowAndColumnSumsOfAbsoluteValues) {
  mat m = mat_of({{1, -2}, {3, 4}});
  EXPECT_EQ(mat_norm_1(m), 7);   // row sums 3 and 7
  EXPECT_EQ(mat_norm_inf(m), 6); // column sums 4 and 6
  mat_delete(m);
  // Without rows there is no row sum to take and the result is -1, while the two columns sum to 0
  // over nothing. The 2x0 matrix below swaps the two results.
  m = mat_new(0, 2);
  EXPECT_EQ(mat_norm_1(m), -1);
  EXPECT_EQ(mat_norm_inf(m), 0);
  mat_delete(m);
  m = mat_new(2, 0);
  EXPECT_EQ(mat_norm_1(m), 0);
  EXPECT_EQ(mat_norm_inf(m), -1);
  mat_delete(m);
}

TEST(MatVariance, OnePassOverAllElements) {
  mat m = mat_of({{1, 2}, {3, 4}});
  // The sum is 10 and the sum of squares 30, so (30 - 10 * 10 / 4) / 3 = 5 / 3, with divisor n -
  // 1.
  EXPECT_EQ(mat_variance(m), 5.0 / 3.0);
  mat_delete(m);
  m = mat_of({{7}});
  // For one element both the numerator and n - 1 are 0, and 0 / 0 is NaN.
  EXPECT_TRUE(std::isnan(mat_variance(m)));
  mat_delete(m);
  // The one-pass formula loses everything at this offset, as specified.
  m = mat_of({{1e9 + 1, 1e9 + 2, 1e9 + 3}});
  // The true variance is 1, but squares near 1e18 are stored in steps of 128. The expected value
  // repeats the one-pass formula in the same order, so that it rounds the same way.
  double s = 3e9 + 6, q = (1e9 + 1) * (1e9 + 1) + (1e9 + 2) * (1e9 + 2) + (1e9 + 3) * (1e9 + 3);
  EXPECT_EQ(mat_variance(m), (q - s * s / 3) / 2);
  mat_delete(m);
}

TEST(MatNormalize, WholeAndColumns) {
  mat m = mat_of({{1, 3}, {2, 4}});
  mat_normalize(m);
  // The elements are divided by their sum, 10. Exact comparison matters: 3 / 10 gives 0.3, while 3
  // * 0.1 would differ in the last bit.
  expect_mat(m, {{0.1, 0.3}, {0.2, 0.4}});
  mat_delete(m);
  m = mat_of({{3, 0}, {4, 0}});
  // Column 0 has the norm sqrt(9 + 16) = 5. The zero column is divided by its norm 0 and becomes
  // NaN, whereas the row form leaves a zero row alone.
  mat_cols_normalize(m, 2);
  expect_mat(m, {{0.6, NAN}, {0.8, NAN}});
  mat_delete(m);
  m = mat_of({{1, -1}, {-3, 1}});
  // The divisors are |1| + |-3| = 4 and |-1| + |1| = 2; the signs of the elements are kept.
  mat_cols_normalize(m, 1); // absolute values, no special case for p = 1
  expect_mat(m, {{0.25, -0.5}, {-0.75, 0.5}});
  mat_delete(m);
}

TEST(MatNormalize, RowsByTheVectorNormalisation) {
  mat m = mat_of({{0, 0}, {3, 4}, {1, 3}});
  mat_rows_normalize(m, 2); // a zero row stays as it is
  expect_mat(m, {{0, 0}, {0.6, 0.8}, {1 / std::sqrt(10.0), 3 / std::sqrt(10.0)}});
  mat_delete(m);
  m = mat_of({{1, 3}, {1, -1}});
  // Row 0 is divided by 1 + 3 = 4. Row 1 sums to 0 without absolute values, so it is kept, where
  // the column form would divide by 2.
  mat_rows_normalize(m, 1); // the plain sum for p = 1; a zero sum leaves the row
  expect_mat(m, {{0.25, 0.75}, {1, -1}});
  mat_delete(m);
}

TEST(MatCov, RowsAreTheVariables) {
  mat m = mat_of({{1, 2, 3, 4}});
  mat c = mat_cov(m);
  // The mean is 2.5 and the squared deviations add up to 5, so 5 / 4 = 1.25. One row means one
  // variable and a 1x1 result.
  expect_mat(c, {{1.25}}); // divisor n
  mat_delete(c);
  mat_delete(m);
  m = mat_of({{1, 2, 3, 4}, {2, 4, 6, 8.5}, {4, 3, 2, 1}});
  c = mat_cov(m);
  ASSERT_EQ(mat_height(c), 3);
  ASSERT_EQ(mat_width(c), 3);
  // Both triangles are compared bit for bit with the vector covariance of the two rows, so a
  // faster method that rounds differently would fail.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(c[i][j], vec_cov(m[i], m[j])) << i << ", " << j;
  EXPECT_EQ(c[0][2], -1.25);
  mat_delete(c);
  mat_delete(m);
  m = mat_new(0, 3);
  c = mat_cov(m);
  EXPECT_EQ(mat_height(c), 0);
  mat_delete(c);
  mat_delete(m);
}

TEST(MatSubmatrix, ExtractionWithEnd) {
  mat m = mat_of({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // The arguments are first row, first column, last row, last column, with the last ones included,
  // unlike the bounds of the extreme searches. This call takes rows 0 to 2 and columns 1 to 2.
  mat s = mat_get_submatrix(m, 0, 1, end, end);
  expect_mat(s, {{2, 3}, {5, 6}, {8, 9}});
  mat_delete(s);
  s = mat_get_submatrix(m, 1, 0, 1, 0);
  expect_mat(s, {{4}});
  mat_delete(s);
  s = mat_get_submatrix(m, end, end, end, end);
  expect_mat(s, {{9}});
  mat_delete(s);
  mat_delete(m);
}

TEST(MatSubmatrix, ReversedRangesWarnAndGiveAnEmptyMatrix) {
  const std::string warn = "## IT Warning : io:80 ##  ";
  struct Case {
    const char *name;
    int r1, c1, r2, c2;
    std::string message;
  };
  // When both ranges are reversed, the row check comes first and the column message is not
  // printed.
  const Case mat_cases[] = {
      {"rows", 2, 0, 1, 0, "Upper row number 2 is greater than bottom row 1. Returning an empty matrix."},
      {"columns", 0, 2, 0, 1, "Left column 2 greater than right column 1. Returning an empty matrix."},
      {"both: rows first", 2, 2, 1, 1, "Upper row number 2 is greater than bottom row 1. Returning an empty matrix."},
  };
  // The integer and byte forms word their warnings differently from the real form, and the texts
  // are compared exactly. In the last case end becomes row 2 before the check, so the message
  // shows 2.
  const Case int_cases[] = {
      {"rows", 2, 0, 1, 0, "Upper row number 2 is greater than bottom row 1 . Return void matrix"},
      {"columns", 0, 2, 0, 1, "Left column 2 greater than right row 1 . Return void matrix"},
      {"end resolved", end, 0, 1, 0, "Upper row number 2 is greater than bottom row 1 . Return void matrix"},
  };
  mat m = mat_new_ones(3, 3);
  for (const Case &c : mat_cases) {
    testing::internal::CaptureStderr();
    mat s = mat_get_submatrix(m, c.r1, c.c1, c.r2, c.c2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warn + c.message + "\n") << c.name;
    // The result is an empty 0x0 matrix, which still has to be deleted.
    EXPECT_EQ(mat_height(s), 0);
    EXPECT_EQ(mat_width(s), 0);
    mat_delete(s);
  }
  mat_delete(m);
  imat im = imat_new_ones(3, 3);
  bmat bm = bmat_new_ones(3, 3);
  for (const Case &c : int_cases) {
    testing::internal::CaptureStderr();
    imat s = imat_get_submatrix(im, c.r1, c.c1, c.r2, c.c2);
    bmat b = bmat_get_submatrix(bm, c.r1, c.c1, c.r2, c.c2);
    // Both extractions ran within one capture, so the same message is expected twice.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warn + c.message + "\n" + warn + c.message + "\n") << c.name;
    EXPECT_EQ(imat_height(s), 0);
    EXPECT_EQ(imat_width(s), 0);
    EXPECT_EQ(bmat_height(b), 0);
    EXPECT_EQ(bmat_width(b), 0);
    imat_delete(s);
    bmat_delete(b);
  }
  imat_delete(im);
  bmat_delete(bm);
}

TEST(MatSubmatrix, SettersAndIntegerExtraction) {
  mat m = mat_new_zeros(3, 3);
  mat s = mat_of({{1, 2}, {3, 4}});
  // The indices name the upper left corner of the target area, and the call returns the target
  // matrix itself.
  EXPECT_EQ(mat_set_submatrix(m, s, 1, 1), m);
  expect_mat(m, {{0, 0, 0}, {0, 1, 2}, {0, 3, 4}});
  mat one = mat_of({{7}});
  // A 1x1 source fits at the last row and column, where it replaces the 4 by 7.
  mat_set_submatrix(m, one, end, end);
  mat_set_submatrix(m, m, 0, 0); // onto itself: nothing changes
  expect_mat(m, {{0, 0, 0}, {0, 1, 2}, {0, 3, 7}});
  for (mat x : {m, s, one}) mat_delete(x);

  imat im = imat_of({{1, 2, 3}, {4, 5, 6}});
  imat is = imat_get_submatrix(im, 0, 1, end, 1);
  ASSERT_EQ(imat_height(is), 2);
  ASSERT_EQ(imat_width(is), 1);
  EXPECT_EQ(is[0][0], 2);
  EXPECT_EQ(is[1][0], 5);
  // The 2x1 block goes to the last column, replacing 3 and 6 by 2 and 5.
  imat_set_submatrix(im, is, 0, end);
  EXPECT_EQ(im[0][2], 2);
  EXPECT_EQ(im[1][2], 5);
  imat_delete(is);
  imat_delete(im);

  bmat bm = bmat_new_zeros(2, 2), bs = bmat_new_set(255, 1, 2);
  bmat_set_submatrix(bm, bs, 1, 0);
  bmat bg = bmat_get_submatrix(bm, 1, 0, 1, end);
  EXPECT_EQ(bmat_eq(bg, bs), 1);
  EXPECT_EQ(bm[0][0], 0);
  for (bmat x : {bm, bs, bg}) bmat_delete(x);
}

TEST(MatAccess, RowsAndColumns) {
  mat m = mat_of({{1, 2, 3}, {4, 5, 6}});
  // Both calls make new vectors: the row has one element per column, the column one per row.
  vec r = mat_get_row(m, end), c = mat_get_col(m, end);
  ASSERT_EQ(vec_length(r), 3);
  ASSERT_EQ(vec_length(c), 2);
  EXPECT_EQ(r[0], 4);
  EXPECT_EQ(r[2], 6);
  EXPECT_EQ(c[0], 3);
  EXPECT_EQ(c[1], 6);
  vec two = vec_new(2); // v's length governs the row copy
  EXPECT_EQ(mat_copy_row(two, m, 0), two);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
  mat_copy_col(two, m, 1);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(two[1], 5);
  mat_set_col(m, end, two);
  EXPECT_EQ(m[0][2], 2);
  EXPECT_EQ(m[1][2], 5);
  for (vec x : {r, c, two}) vec_delete(x);
  mat_delete(m);

  cmat cm = cmat_new_zeros(2, 2);
  cvec cv = cvec_new_set({1, -1}, 2);
  cmat_set_col(cm, 0, cv);
  cvec cc = cmat_get_col(cm, 0), cr = cmat_get_row(cm, 1);
  EXPECT_TRUE(ceq(cc[1], (cplx{1, -1})));
  EXPECT_TRUE(ceq(cr[0], (cplx{1, -1})));
  EXPECT_TRUE(ceq(cr[1], cplx_0));
  // The last column is still zero, so the copy must overwrite the {1, -1} that cc held before.
  cmat_copy_col(cc, cm, end);
  EXPECT_TRUE(ceq(cc[0], cplx_0));
  cmat_copy_row(cc, cm, 0);
  EXPECT_TRUE(ceq(cc[0], (cplx{1, -1})));
  for (cvec x : {cv, cc, cr}) cvec_delete(x);
  cmat_delete(cm);

  imat im = imat_new_zeros(3, 2);
  int col[] = {7, 8, 9};
  // Mat_set_col reads the column from a plain array and serves int and byte matrices alike. The
  // array needs one element per row, here three.
  Mat_set_col(im, end, col);
  ivec ic = imat_get_col(im, 1);
  EXPECT_EQ(ic[0], 7);
  EXPECT_EQ(ic[2], 9);
  EXPECT_EQ(im[0][0], 0);
  ivec_delete(ic);
  imat_delete(im);
  bmat bm = bmat_new_zeros(2, 3);
  byte bcol[] = {5, 6};
  Mat_set_col(bm, 1, bcol);
  bvec br = bmat_get_row(bm, 1);
  EXPECT_EQ(br[0], 0);
  EXPECT_EQ(br[1], 6);
  EXPECT_EQ(br[2], 0);
  bvec_delete(br);
  bmat_delete(bm);
}

TEST(MatAccess, Diagonals) {
  mat m = mat_new_set(5, 2, 3);
  vec v = vec_new(2);
  v[0] = 7;
  v[1] = 8;
  // Setting the diagonal keeps the 5s beside it, while mat_diag below also clears them to 0. The
  // two diagonal elements of a 2x3 matrix match the length of v.
  mat_set_diag(m, v);
  expect_mat(m, {{7, 5, 5}, {5, 8, 5}});
  mat_diag(m, v);
  expect_mat(m, {{7, 0, 0}, {0, 8, 0}});
  mat_set(m, 1);
  vec d = mat_get_diag(m);
  EXPECT_EQ(vec_length(d), 2);
  // A new diagonal matrix is square, with the vector's length as its side.
  mat n = mat_new_diag(v);
  expect_mat(n, {{7, 0}, {0, 8}});
  for (vec x : {v, d}) vec_delete(x);
  for (mat x : {m, n}) mat_delete(x);

  ivec iv = ivec_new_set(-3, 3);
  imat in = imat_new_diag(iv);
  ivec id = imat_get_diag(in);
  EXPECT_EQ(ivec_eq(id, iv), 1);
  EXPECT_EQ(in[0][1], 0);
  imat_set_diag(in, id);
  imat_diag(in, iv);
  // Three times -3 is -9, which also needs the elements off the diagonal to add nothing.
  EXPECT_EQ(imat_sum(in), -9);
  ivec_delete(iv);
  ivec_delete(id);
  imat_delete(in);

  bvec bv = bvec_new_set(9, 1);
  bmat bn = bmat_new_diag(bv);
  bvec bd = bmat_get_diag(bn);
  EXPECT_EQ(bd[0], 9);
  bmat_set_diag(bn, bv);
  bmat_diag(bn, bv);
  bvec_delete(bv);
  bvec_delete(bd);
  bmat_delete(bn);

  cvec cv = cvec_new_set({0, 1}, 2);
  cmat cn = cmat_new_diag(cv);
  EXPECT_TRUE(ceq(cn[1][1], cplx_I));
  EXPECT_TRUE(ceq(cn[0][1], cplx_0));
  cmat_set_diag(cn, cv);
  cmat_diag(cn, cv);
  cvec cd = cmat_get_diag(cn);
  EXPECT_EQ(cvec_eq(cd, cv), 1);
  cvec_delete(cv);
  cvec_delete(cd);
  cmat_delete(cn);

  // A vector of length 0 is valid input and gives a matrix without rows.
  vec empty = vec_new(0);
  mat e = mat_new_diag(empty);
  EXPECT_EQ(mat_height(e), 0);
  vec_delete(empty);
  mat_delete(e);
}

} // namespace
