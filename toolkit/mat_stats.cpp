// Matrix statistics: sums, means, extreme values and their positions, the two
// norms, the variance of all elements and the normalisations, as thin
// wrappers over the templates of mat_stats.hpp and mat_arith.hpp.
#include <cmath>
#include <functional>

#include "mat_arith.hpp"
#include "mat_stats.hpp"
#include "mat_sub.hpp"

extern "C" {

// ---- sums and means ----

double mat_sum(mat m) { return vx::sum_all(m, vx::Add{}); }
int imat_sum(imat m) { return vx::sum_all(m, vx::Add{}); }
cplx cmat_sum(cmat m) { return vx::sum_all(m, vx::Add{}); }
// Row sums are the vector sums of the row, with ivec_sum's overflow warnings.
double mat_row_sum(mat m, int r) { return vec_sum(vx::row_at(m, r)); }
int imat_row_sum(imat m, int r) { return ivec_sum(vx::row_at(m, r)); }
cplx cmat_row_sum(cmat m, int r) { return cvec_sum(vx::row_at(m, r)); }
vec mat_rows_sum(mat m) { return vx::rows_sum<double>(m, vec_sum); }
ivec imat_rows_sum(imat m) { return vx::rows_sum<int>(m, ivec_sum); }
cvec cmat_rows_sum(cmat m) { return vx::rows_sum<cplx>(m, cvec_sum); }

double mat_col_sum(mat m, int c) { return vx::col_sum(m, c, vx::Add{}); }
int imat_col_sum(imat m, int c) { return vx::col_sum(m, c, vx::Add{}); }
cplx cmat_col_sum(cmat m, int c) { return vx::col_sum(m, c, vx::Add{}); }
vec mat_cols_sum(mat m) { return vx::cols_sum(m, vx::Add{}); }
ivec imat_cols_sum(imat m) { return vx::cols_sum(m, vx::Add{}); }
cvec cmat_cols_sum(cmat m) { return vx::cols_sum(m, vx::Add{}); }
double mat_diag_sum(mat m) { return vx::diag_sum<double>(m, vx::Add{}); }
int imat_diag_sum(imat m) { return vx::diag_sum<int>(m, vx::Add{}); }
int bmat_diag_sum(bmat m) { return vx::diag_sum<int>(m, vx::Add{}); }
cplx cmat_diag_sum(cmat m) { return vx::diag_sum<cplx>(m, vx::Add{}); }

double mat_mean(mat m) { return mat_sum(m) / vx::count(m); }
double imat_mean(imat m) { return double(imat_sum(m)) / vx::count(m); }
cplx cmat_mean(cmat m) {
  cplx s = cmat_sum(m);
  double n = vx::count(m);
  return cplx{s.r / n, s.i / n};
}

// ---- extreme values ----

// Every extreme of one kind M with element type T goes through the rectangle
// search, started from LOW for the maxima and from HIGH for the minima; the
// forms that report one position or none pass a scratch place for the rest.
#define VX_MAT_EXTREMES(M, T, LOW, HIGH)                                               \
  T M##_max_index_submatrix(M m, int r1, int r2, int c1, int c2, int *row, int *col) { \
    return vx::extreme_rect(m, r1, r2, c1, c2, row, col, T(LOW), std::greater<T>());   \
  }                                                                                    \
  T M##_min_index_submatrix(M m, int r1, int r2, int c1, int c2, int *row, int *col) { \
    return vx::extreme_rect(m, r1, r2, c1, c2, row, col, T(HIGH), std::less<T>());     \
  }                                                                                    \
  T M##_max_index(M m, int *row, int *col) {                                           \
    return M##_max_index_submatrix(m, 0, vx::height(m), 0, vx::width(m), row, col);    \
  }                                                                                    \
  T M##_min_index(M m, int *row, int *col) {                                           \
    return M##_min_index_submatrix(m, 0, vx::height(m), 0, vx::width(m), row, col);    \
  }                                                                                    \
  T M##_max(M m) {                                                                     \
    int r, c;                                                                          \
    return M##_max_index(m, &r, &c);                                                   \
  }                                                                                    \
  T M##_min(M m) {                                                                     \
    int r, c;                                                                          \
    return M##_min_index(m, &r, &c);                                                   \
  }                                                                                    \
  T M##_max_col_index(M m, int c, int *row) {                                          \
    int col;                                                                           \
    return M##_max_index_submatrix(m, 0, vx::height(m), c, c + 1, row, &col);          \
  }                                                                                    \
  T M##_min_col_index(M m, int c, int *row) {                                          \
    int col;                                                                           \
    return M##_min_index_submatrix(m, 0, vx::height(m), c, c + 1, row, &col);          \
  }                                                                                    \
  T M##_max_row_index(M m, int r, int *col) {                                          \
    int row;                                                                           \
    return M##_max_index_submatrix(m, r, r + 1, 0, vx::width(m), &row, col);           \
  }                                                                                    \
  T M##_min_row_index(M m, int r, int *col) {                                          \
    int row;                                                                           \
    return M##_min_index_submatrix(m, r, r + 1, 0, vx::width(m), &row, col);           \
  }

VX_MAT_EXTREMES(mat, double, -INFINITY, INFINITY)
VX_MAT_EXTREMES(imat, int, INT_MIN, INT_MAX)

// ---- norms, variance and normalisation ----

// The largest row sum of absolute values; -1 when there is no row. Row sums,
// not the column sums of the textbook 1-norm: the documented behaviour.
double mat_norm_1(mat m) {
  int h = vx::height(m), w = vx::width(m);
  double best = -1;
  for (int i = 0; i < h; i++) {
    double s = 0;
    for (int j = 0; j < w; j++) s += std::fabs(m[i][j]);
    if (s > best) best = s;
  }
  return best;
}

// The largest column sum of absolute values; -1 when there is no column; the
// counterpart of mat_norm_1, swapped as documented.
double mat_norm_inf(mat m) {
  int h = vx::height(m), w = vx::width(m);
  double best = -1;
  for (int j = 0; j < w; j++) {
    double s = 0;
    for (int i = 0; i < h; i++) s += std::fabs(m[i][j]);
    if (s > best) best = s;
  }
  return best;
}

// One pass: (Q - S.S / N) / (N - 1) with S and Q the sums of the elements and
// of their squares in row-major order.
double mat_variance(mat m) {
  int h = vx::height(m), w = vx::width(m);
  double n = vx::count(m), s = 0, q = 0;
  for (int i = 0; i < h; i++) {
    const double *row = m[i];
    for (int j = 0; j < w; j++) {
      s += row[j];
      q += row[j] * row[j];
    }
  }
  return (q - s * s / n) / (n - 1);
}

void mat_normalize(mat m) {
  double s = mat_sum(m);
  vx::map_all(m, [s](double e) { return e / s; });
}

// Each column divided by its p-norm (sum of pow(|e|, p) in increasing row,
// then pow(sum, 1/p)); no special case for p = 1 and no test for a zero norm.
void mat_cols_normalize(mat m, double p) {
  int h = vx::height(m), w = vx::width(m);
  for (int j = 0; j < w; j++) {
    double n = 0;
    for (int i = 0; i < h; i++) n += std::pow(std::fabs(m[i][j]), p);
    n = std::pow(n, 1 / p);
    for (int i = 0; i < h; i++) m[i][j] /= n;
  }
}

void mat_rows_normalize(mat m, double p) {
  vx::each_row(m, [p](vec row) { vec_normalize(row, p); });
}

// The rows are the variables and the columns the observations: element
// (i, j) is vec_cov(row i, row j), every pair computed on its own.
mat mat_cov(mat m) {
  int h = vx::height(m);
  mat c = mat_new(h, h);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < h; j++) c[i][j] = vec_cov(m[i], m[j]);
  return c;
}

} // extern "C"
