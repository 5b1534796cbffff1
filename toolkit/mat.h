/* Matrices of the vexaro toolkit: a matrix is an outer vector of row handles
 * (its length is the height), each row a vector of the matrix kind. Every slot
 * up to the maximum height holds its own row, so the height moves between 0
 * and the maximum without allocation. This header declares every matrix
 * operation of the toolkit.
 *
 * Where to find a definition: each section below names the file that defines
 * it and the templates it wraps; search that file for the operation's suffix
 * (_new_set), as most kind functions are stamped out by one macro per family
 * (VX_MAT_CONTAINERS and kin). */
#ifndef VEXARO_MAT_H
#define VEXARO_MAT_H

#include "vec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef vec *mat;
typedef ivec *imat;
typedef bvec *bmat;
typedef cvec *cmat;

/* Generic building blocks: the element size is an argument. Defined in
 * mat_core.cpp as plain functions. */
void *__Mat_new_alloc(size_t elem_size, int height, int width, int height_max, int width_max);
void *__Mat_new(size_t elem_size, int height, int width);
void __Mat_delete(void *m);
void *__Mat_copy(void *dst, void *src);
void *Mat_clone(void *m);
int Mat_eq(void *a, void *b);

/* ---- containers ----
 * mat_core.cpp: VX_MAT_CONTAINERS, over the matrix templates of core.hpp
 * (vx::new_mat, vx::set_height, vx::mat_init, vx::ins_row, vx::del_row, ...);
 * the transposes and the conversions follow it there (vx::transpose,
 * vx::new_transpose, vx::convert_mat). */

/* mat: matrices of double, rows are vec */
mat mat_new(int height, int width);
mat mat_new_alloc(int height, int width, int height_max, int width_max);
void mat_delete(mat m);
int mat_height(mat m);
int mat_height_max(mat m);
int mat_width(mat m);
int mat_width_max(mat m);
mat _mat_set_height(mat m, int height);
mat _mat_set_height_max(mat m, int height_max);
mat _mat_init(mat m, const double *array, int width, int height);
mat mat_set(mat m, double value);
mat mat_set_between(mat m, int first_row, int first_col, int last_row, int last_col, double value);
mat mat_void(mat m);
mat mat_zeros(mat m);
mat mat_ones(mat m);
mat mat_eye(mat m);
mat mat_new_set(double value, int height, int width);
mat mat_new_zeros(int height, int width);
mat mat_new_ones(int height, int width);
mat mat_new_void(void);
mat mat_new_eye(int n);
void mat_copy(mat dst, mat src);
mat mat_clone(mat m);
vec mat_to_vec(mat m);
mat vec_to_mat(vec v, int width);
int mat_eq(mat a, mat b);
int mat_is_void(mat m);
mat __mat_del_row(mat m, int row);
mat __mat_ins_row(mat m, int row, vec r);
mat __mat_push_row(mat m, vec r);
mat __mat_pop_row(mat m);
void mat_swap_rows(mat m, int i, int j);
void mat_swap_cols(mat m, int i, int j);
mat _mat_transpose(mat m);
mat mat_new_transpose(mat m);

/* imat: matrices of int, rows are ivec */
imat imat_new(int height, int width);
imat imat_new_alloc(int height, int width, int height_max, int width_max);
void imat_delete(imat m);
int imat_height(imat m);
int imat_height_max(imat m);
int imat_width(imat m);
int imat_width_max(imat m);
imat _imat_set_height(imat m, int height);
imat _imat_set_height_max(imat m, int height_max);
imat _imat_init(imat m, const int *array, int width, int height);
imat imat_set(imat m, int value);
imat imat_set_between(imat m, int first_row, int first_col, int last_row, int last_col, int value);
imat imat_void(imat m);
imat imat_zeros(imat m);
imat imat_ones(imat m);
imat imat_eye(imat m);
imat imat_new_set(int value, int height, int width);
imat imat_new_zeros(int height, int width);
imat imat_new_ones(int height, int width);
imat imat_new_void(void);
imat imat_new_eye(int n);
void imat_copy(imat dst, imat src);
imat imat_clone(imat m);
ivec imat_to_ivec(imat m);
imat ivec_to_imat(ivec v, int width);
int imat_eq(imat a, imat b);
int imat_is_void(imat m);
imat __imat_del_row(imat m, int row);
imat __imat_ins_row(imat m, int row, ivec r);
imat __imat_push_row(imat m, ivec r);
imat __imat_pop_row(imat m);
void imat_swap_rows(imat m, int i, int j);
void imat_swap_cols(imat m, int i, int j);
imat _imat_transpose(imat m);
imat imat_new_transpose(imat m);

/* bmat: matrices of byte, rows are bvec */
bmat bmat_new(int height, int width);
bmat bmat_new_alloc(int height, int width, int height_max, int width_max);
void bmat_delete(bmat m);
int bmat_height(bmat m);
int bmat_height_max(bmat m);
int bmat_width(bmat m);
int bmat_width_max(bmat m);
bmat _bmat_set_height(bmat m, int height);
bmat _bmat_set_height_max(bmat m, int height_max);
bmat _bmat_init(bmat m, const byte *array, int width, int height);
bmat bmat_set(bmat m, byte value);
bmat bmat_set_between(bmat m, int first_row, int first_col, int last_row, int last_col, byte value);
bmat bmat_void(bmat m);
bmat bmat_zeros(bmat m);
bmat bmat_ones(bmat m);
bmat bmat_eye(bmat m);
bmat bmat_new_set(byte value, int height, int width);
bmat bmat_new_zeros(int height, int width);
bmat bmat_new_ones(int height, int width);
bmat bmat_new_void(void);
bmat bmat_new_eye(int n);
void bmat_copy(bmat dst, bmat src);
bmat bmat_clone(bmat m);
bvec bmat_to_bvec(bmat m);
bmat bvec_to_bmat(bvec v, int width);
int bmat_eq(bmat a, bmat b);
int bmat_is_void(bmat m);
bmat __bmat_del_row(bmat m, int row);
bmat __bmat_ins_row(bmat m, int row, bvec r);
bmat __bmat_push_row(bmat m, bvec r);
bmat __bmat_pop_row(bmat m);
void bmat_swap_rows(bmat m, int i, int j);
void bmat_swap_cols(bmat m, int i, int j);
bmat _bmat_transpose(bmat m);
bmat bmat_new_transpose(bmat m);

/* cmat: matrices of cplx, rows are cvec */
cmat cmat_new(int height, int width);
cmat cmat_new_alloc(int height, int width, int height_max, int width_max);
void cmat_delete(cmat m);
int cmat_height(cmat m);
int cmat_height_max(cmat m);
int cmat_width(cmat m);
int cmat_width_max(cmat m);
cmat _cmat_set_height(cmat m, int height);
cmat _cmat_set_height_max(cmat m, int height_max);
cmat _cmat_init(cmat m, const cplx *array, int width, int height);
cmat cmat_set(cmat m, cplx value);
cmat cmat_set_between(cmat m, int first_row, int first_col, int last_row, int last_col, cplx value);
cmat cmat_void(cmat m);
cmat cmat_zeros(cmat m);
cmat cmat_ones(cmat m);
cmat cmat_eye(cmat m);
cmat cmat_new_set(cplx value, int height, int width);
cmat cmat_new_zeros(int height, int width);
cmat cmat_new_ones(int height, int width);
cmat cmat_new_void(void);
cmat cmat_new_eye(int n);
void cmat_copy(cmat dst, cmat src);
cmat cmat_clone(cmat m);
cvec cmat_to_cvec(cmat m);
cmat cvec_to_cmat(cvec v, int width);
int cmat_eq(cmat a, cmat b);
int cmat_is_void(cmat m);
cmat __cmat_del_row(cmat m, int row);
cmat __cmat_ins_row(cmat m, int row, cvec r);
cmat __cmat_push_row(cmat m, cvec r);
cmat __cmat_pop_row(cmat m);
void cmat_swap_rows(cmat m, int i, int j);
void cmat_swap_cols(cmat m, int i, int j);
/* Conversions between kinds: new matrices of the same height and width. */
mat imat_to_mat(imat m);
mat bmat_to_mat(bmat m);
imat bmat_to_imat(bmat m);
imat mat_to_imat(mat m); /* truncates toward zero; NaN and values outside the int range give INT_MIN */

/* ---- arithmetic and products ----
 * mat_arith.cpp: VX_MAT_ARITH, VX_MAT_COL, VX_MAT_ROW and VX_MAT_APPLY, over
 * mat_arith.hpp (vx::scalar_all, vx::scalar_col, vx::zip_all, vx::map_all,
 * vx::each_row, vx::new_zip, vx::mul_into and its transposed forms,
 * vx::new_mul, vx::mat_times_vec, vx::vec_times_mat) with the operators of
 * elem_ops.hpp. Random filling: mat_rand.cpp, over vx::map_all. */

/* Scalar on the whole matrix, in place. The mat and cmat divisions divide
 * every element; the imat division truncates toward zero, and gives 0 for a
 * zero divisor and INT_MIN for INT_MIN / -1. Int results wrap modulo 2^32.
 * The cmat forms use the complex sum, difference, product and quotient. */
void mat_incr(mat m, double x);
void mat_decr(mat m, double x);
void mat_mul_by(mat m, double x);
void mat_div_by(mat m, double x);
void imat_incr(imat m, int x);
void imat_decr(imat m, int x);
void imat_mul_by(imat m, int x);
void imat_div_by(imat m, int x);
void cmat_incr(cmat m, cplx c);
void cmat_decr(cmat m, cplx c);
void cmat_mul_by(cmat m, cplx c);
void cmat_div_by(cmat m, cplx c);

/* Scalar on one column (which may be `end`), in place. */
void mat_col_set(mat m, int col, double x);
void mat_col_incr(mat m, int col, double x);
void mat_col_decr(mat m, int col, double x);
void mat_col_mul_by(mat m, int col, double x);
void mat_col_div_by(mat m, int col, double x);
void imat_col_set(imat m, int col, int x);
void imat_col_incr(imat m, int col, int x);
void imat_col_decr(imat m, int col, int x);
void imat_col_mul_by(imat m, int col, int x);
void imat_col_div_by(imat m, int col, int x);

/* Scalar on one row (which may be `end`), in place: the vector operation
 * (vec_incr, ivec_div_by, ...) on that row, whose own length governs; so
 * mat_row_div_by multiplies by the reciprocal. */
void mat_row_incr(mat m, int row, double x);
void mat_row_decr(mat m, int row, double x);
void mat_row_mul_by(mat m, int row, double x);
void mat_row_div_by(mat m, int row, double x);
void imat_row_incr(imat m, int row, int x);
void imat_row_decr(imat m, int row, int x);
void imat_row_mul_by(imat m, int row, int x);
void imat_row_div_by(imat m, int row, int x);

/* Element by element, in place on a, over a's height and width. */
void mat_elem_add(mat a, mat b);
void mat_elem_sub(mat a, mat b);
void mat_elem_mul(mat a, mat b);
void mat_elem_div(mat a, mat b);
void imat_elem_add(imat a, imat b);
void imat_elem_sub(imat a, imat b);
void imat_elem_mul(imat a, imat b);
void imat_elem_div(imat a, imat b);
void cmat_elem_add(cmat a, cmat b);
void cmat_elem_sub(cmat a, cmat b);
void cmat_elem_mul(cmat a, cmat b);
void cmat_elem_div(cmat a, cmat b);
void mat_add(mat a, mat b);
void mat_sub(mat a, mat b);
void imat_add(imat a, imat b);
void imat_sub(imat a, imat b);
void cmat_add(cmat a, cmat b);
void cmat_sub(cmat a, cmat b);

/* Unary element functions, in place. mat_elem_abs turns -0 into +0;
 * mat_elem_sqrt turns a negative element into NaN. */
void mat_elem_abs(mat m);
void mat_elem_exp(mat m);
void mat_elem_sqrt(mat m);
void mat_elem_sqr(mat m);
void mat_elem_pow(mat m, double p);
void imat_elem_sqr(imat m);

/* Sums and differences into a new matrix: a clone of a, then a += b or a -= b. */
mat mat_new_add(mat a, mat b);
mat mat_new_sub(mat a, mat b);
imat imat_new_add(imat a, imat b);
imat imat_new_sub(imat a, imat b);
cmat cmat_new_add(cmat a, cmat b);
cmat cmat_new_sub(cmat a, cmat b);

/* Products. The forms with a result c zero it first (c has the product's
 * size and is neither factor); every element sums its terms in increasing k. */
void mat_mul(mat c, mat a, mat b);
void imat_mul(imat c, imat a, imat b);
void mat_mul_transpose_left(mat c, mat a, mat b);      /* c = a'.b */
void mat_mul_transpose_right(mat c, mat a, mat b);     /* c = a.b' */
void mat_mul_transpose_leftright(mat c, mat a, mat b); /* c = a'.b' */
mat mat_new_mul(mat a, mat b);
imat imat_new_mul(imat a, imat b);
cmat cmat_new_mul(cmat a, cmat b);

/* Matrix-vector products, each a new vector. */
vec mat_vec_mul(mat a, vec v);
vec mat_ivec_mul(mat a, ivec v);
vec imat_vec_mul(imat a, vec v);
ivec imat_ivec_mul(imat a, ivec v);
ivec imat_bvec_mul(imat a, bvec v);
cvec cmat_vec_mul(cmat a, vec v);
cvec cmat_cvec_mul(cmat a, cvec v);
vec vec_mat_mul(vec v, mat a);
ivec ivec_imat_mul(ivec v, imat a);

/* A caller's function applied row by row (vec_apply_function on each row),
 * in place or on a clone. */
void mat_apply_function(mat m, double (*f)(double, void *), void *arg);
mat mat_new_apply_function(mat m, double (*f)(double, void *), void *arg);
void imat_apply_function(imat m, int (*f)(int, void *), void *arg);
imat imat_new_apply_function(imat m, int (*f)(int, void *), void *arg);

/* Random filling: it_rand() (uniform in [0, 1)) or it_randn() (standard
 * normal), one draw per element in row-major order. */
void mat_rand(mat m);
void mat_randn(mat m);
mat mat_new_rand(int height, int width);
mat mat_new_randn(int height, int width);

/* ---- statistics and submatrices ----
 * Sums, means, extremes, norms, variance, normalisation: mat_stats.cpp,
 * VX_MAT_EXTREMES, over mat_stats.hpp (vx::sum_all, vx::col_sum,
 * vx::cols_sum, vx::rows_sum, vx::diag_sum, vx::extreme_rect).
 * Submatrices, rows, columns, diagonals: mat_sub.cpp, VX_MAT_SUBMATRIX and
 * VX_MAT_ROWS_COLS, over mat_sub.hpp (vx::get_submatrix, vx::set_submatrix,
 * vx::copy_row, vx::copy_col, vx::get_diag, vx::diag, ...). */

/* Sums in row-major order from zero (column sums in increasing row); int
 * sums wrap silently. Row sums are the vector sums of the row (ivec_sum with
 * its overflow warnings). Row and column arguments may be `end`. */
double mat_sum(mat m);
int imat_sum(imat m);
cplx cmat_sum(cmat m);
double mat_row_sum(mat m, int row);
int imat_row_sum(imat m, int row);
cplx cmat_row_sum(cmat m, int row);
vec mat_rows_sum(mat m); /* new vector of the h row sums */
ivec imat_rows_sum(imat m);
cvec cmat_rows_sum(cmat m);
double mat_col_sum(mat m, int col);
int imat_col_sum(imat m, int col);
cplx cmat_col_sum(cmat m, int col);
vec mat_cols_sum(mat m); /* new vector of the w column sums */
ivec imat_cols_sum(imat m);
cvec cmat_cols_sum(cmat m);
double mat_diag_sum(mat m);
int imat_diag_sum(imat m);
int bmat_diag_sum(bmat m); /* bytes taken as unsigned */
cplx cmat_diag_sum(cmat m);

/* Means: the sum divided by the number of elements (NaN for none). */
double mat_mean(mat m);
double imat_mean(imat m);
cplx cmat_mean(cmat m); /* each part divided by the count */

/* Extreme values, scanned column by column and within a column row by row;
 * the first extreme in that order wins. The rectangle is [r1, r2) x [c1, c2).
 * Positions are written only when an element beats the start value (-inf or
 * +inf, INT_MIN or INT_MAX), which is returned when none does. Row and column
 * arguments do not accept `end`. */
double mat_max_index_submatrix(mat m, int r1, int r2, int c1, int c2, int *row, int *col);
double mat_min_index_submatrix(mat m, int r1, int r2, int c1, int c2, int *row, int *col);
int imat_max_index_submatrix(imat m, int r1, int r2, int c1, int c2, int *row, int *col);
int imat_min_index_submatrix(imat m, int r1, int r2, int c1, int c2, int *row, int *col);
double mat_max_index(mat m, int *row, int *col);
double mat_min_index(mat m, int *row, int *col);
int imat_max_index(imat m, int *row, int *col);
int imat_min_index(imat m, int *row, int *col);
double mat_max(mat m);
double mat_min(mat m);
int imat_max(imat m);
int imat_min(imat m);
double mat_max_col_index(mat m, int col, int *row);
double mat_min_col_index(mat m, int col, int *row);
int imat_max_col_index(imat m, int col, int *row);
int imat_min_col_index(imat m, int col, int *row);
double mat_max_row_index(mat m, int row, int *col);
double mat_min_row_index(mat m, int row, int *col);
int imat_max_row_index(imat m, int row, int *col);
int imat_min_row_index(imat m, int row, int *col);

/* Norms, variance and normalisation. */
/* mat_norm_1 takes row sums and mat_norm_inf column sums, the reverse of the
 * textbook names: that is the documented behaviour. */
double mat_norm_1(mat m);                 /* largest row sum of |e|; -1 for height 0 */
double mat_norm_inf(mat m);               /* largest column sum of |e|; -1 for width 0 */
double mat_variance(mat m);               /* unbiased variance of all elements, one pass */
void mat_normalize(mat m);                /* every element divided by mat_sum */
void mat_cols_normalize(mat m, double p); /* each column divided by its p-norm */
void mat_rows_normalize(mat m, double p); /* vec_normalize on every row */
mat mat_cov(mat m);                       /* new h x h: (i, j) = vec_cov(row i, row j) */

/* Submatrix of rows r1..r2 and columns c1..c2, bounds included, each may be
 * `end`; a reversed range warns and gives a new 0 x 0 matrix. */
mat mat_get_submatrix(mat m, int r1, int c1, int r2, int c2);
imat imat_get_submatrix(imat m, int r1, int c1, int r2, int c2);
bmat bmat_get_submatrix(bmat m, int r1, int c1, int r2, int c2);
/* m(r + i, c + j) = s(i, j) over s; r and c may be `end`; returns m. */
mat mat_set_submatrix(mat m, mat s, int r, int c);
imat imat_set_submatrix(imat m, imat s, int r, int c);
bmat bmat_set_submatrix(bmat m, bmat s, int r, int c);

/* Rows and columns; row and column arguments may be `end`. copy_row copies
 * v's length worth of the row and returns v; copy_col and set_col run over
 * the matrix height. */
vec mat_copy_row(vec v, mat m, int row);
ivec imat_copy_row(ivec v, imat m, int row);
bvec bmat_copy_row(bvec v, bmat m, int row);
cvec cmat_copy_row(cvec v, cmat m, int row);
void mat_copy_col(vec v, mat m, int col);
void imat_copy_col(ivec v, imat m, int col);
void bmat_copy_col(bvec v, bmat m, int col);
void cmat_copy_col(cvec v, cmat m, int col);
vec mat_get_row(mat m, int row);
ivec imat_get_row(imat m, int row);
bvec bmat_get_row(bmat m, int row);
cvec cmat_get_row(cmat m, int row);
vec mat_get_col(mat m, int col);
ivec imat_get_col(imat m, int col);
bvec bmat_get_col(bmat m, int col);
cvec cmat_get_col(cmat m, int col);
void mat_set_col(mat m, int col, vec v);
void imat_set_col(imat m, int col, ivec v);
void bmat_set_col(bmat m, int col, bvec v);
void cmat_set_col(cmat m, int col, cvec v);
/* Any kind: element c of row i receives element i of the array. */
void Mat_set_col(void *m, int col, const void *array);

/* Diagonals: the elements (i, i) for i < min(height, width). mat_diag zeroes
 * the matrix first, mat_set_diag leaves the other elements. */
vec mat_get_diag(mat m);
ivec imat_get_diag(imat m);
bvec bmat_get_diag(bmat m);
cvec cmat_get_diag(cmat m);
void mat_diag(mat m, vec v);
void imat_diag(imat m, ivec v);
void bmat_diag(bmat m, bvec v);
void cmat_diag(cmat m, cvec v);
void mat_set_diag(mat m, vec v);
void imat_set_diag(imat m, ivec v);
void bmat_set_diag(bmat m, bvec v);
void cmat_set_diag(cmat m, cvec v);
mat mat_new_diag(vec v);
imat imat_new_diag(ivec v);
bmat bmat_new_diag(bvec v);
cmat cmat_new_diag(cvec v);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_MAT_H */
