/* Matrices of the vexaro toolkit: a matrix is an outer vector of row handles
 * (its length is the height), each row a vector of the matrix kind. Every slot
 * up to the maximum height holds its own row, so the height moves between 0
 * and the maximum without allocation. This header declares every matrix
 * operation of the toolkit. */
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

/* Generic building blocks: the element size is an argument. */
void *__Mat_new_alloc(size_t elem_size, int height, int width, int height_max, int width_max);
void *__Mat_new(size_t elem_size, int height, int width);
void __Mat_delete(void *m);
void *__Mat_copy(void *dst, void *src);
void *Mat_clone(void *m);
int Mat_eq(void *a, void *b);

/* ---- containers ---- */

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

/* ---- arithmetic and products ---- */

/* (end of arithmetic and products) */

/* ---- statistics and submatrices ---- */

/* (end of statistics and submatrices) */

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_MAT_H */
