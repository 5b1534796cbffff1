/* Vectors of the vexaro toolkit: the four kinds (vec, ivec, bvec, cvec), the
 * header that sits in front of every vector's elements, the index constants,
 * and every vector operation of the toolkit.
 *
 * A vector is handled as a plain pointer to its element 0; its bookkeeping
 * lives in a vec_header directly in front of that element. Functions whose
 * name begins with one underscore may move the storage and return the handle
 * to use afterwards (v = _vec_push(v, x)).
 *
 * Where to find a definition: each section below names the file that defines
 * it and the templates it wraps. Most kind functions are stamped out by one
 * macro per family (VX_VEC_CONTAINERS and kin), so search that file for the
 * operation's suffix (_new_set), not the whole name. */
#ifndef VEXARO_VEC_H
#define VEXARO_VEC_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char byte;

/* A complex number, real part first, passed by value. */
typedef struct {
  double r;
  double i;
} cplx;

extern const cplx cplx_0; /* 0 + 0i */
extern const cplx cplx_1; /* 1 + 0i */
extern const cplx cplx_I; /* 0 + 1i */

typedef double *vec;
typedef int *ivec;
typedef byte *bvec;
typedef cplx *cvec;

/* The bookkeeping in front of element 0; the element area is 16-byte aligned. */
typedef struct {
  int length;         /* elements in use */
  int length_max;     /* elements the area can hold */
  void *block;        /* the heap block holding header and elements; what is released */
  uint64_t elem_size; /* bytes per element: 8, 4, 1 or 16 */
} vec_header;

/* `end` stands for the last element where an operation accepts it;
 * NULL_INDEX is the position returned when there is none. */
enum { end = INT_MIN, NULL_INDEX = INT_MIN + 1 };

/* Empty constants: static headers with no element storage. */
extern vec_header __vec_null, __ivec_null, __bvec_null, __cvec_null;
extern const vec vec_null;
extern const ivec ivec_null;
extern const bvec bvec_null;
extern const cvec cvec_null;

/* Generic building blocks: the element size is an argument. Defined in
 * vec_core.cpp as plain functions. */
void *__Vec_new_alloc(size_t elem_size, int length, int length_max);
void *__Vec_new(size_t elem_size, int length);
void *__Vec_new_realloc(void *v, size_t elem_size, int length, int length_max);
void *__Vec_copy(void *dst, const void *src);
void *Vec_clone(void *v);

int ceq(cplx a, cplx b);

/* ---- containers ----
 * vec_core.cpp: VX_VEC_CONTAINERS, over the vector templates of core.hpp
 * (vx::new_set, vx::set_length, vx::ins, vx::del, vx::eq, vx::geq, ...). */

/* vec: vectors of double */
vec vec_new_alloc(int length, int length_max);
vec vec_new(int length);
vec vec_new_void(void);
vec vec_new_set(double value, int length);
vec vec_new_zeros(int length);
vec vec_new_ones(int length);
void vec_delete(vec v);
int vec_length(vec v);
int vec_length_max(vec v);
vec _vec_set_length_max(vec v, int n);
vec _vec_set_length(vec v, int n);
vec vec_init(vec v, const double *array, int n);
vec vec_set(vec v, double value);
vec vec_set_between(vec v, int first, int last, double value);
void vec_set_subvector(vec dst, vec src, int position);
vec vec_get_subvector(vec v, int first, int last);
vec vec_copy(vec dst, vec src);
vec vec_clone(vec v);
vec vec_del(vec v, int position);
vec _vec_ins(vec v, int position, double value);
vec _vec_push(vec v, double value);
vec vec_pop(vec v);
double vec_head(vec v);
double *__vec(vec v, int index);
int vec_eq(vec a, vec b);
vec vec_void(vec v);
void vec_zeros(vec v);
void vec_ones(vec v);
int vec_geq(vec a, vec b);

/* ivec: vectors of int */
ivec ivec_new_alloc(int length, int length_max);
ivec ivec_new(int length);
ivec ivec_new_void(void);
ivec ivec_new_set(int value, int length);
ivec ivec_new_zeros(int length);
ivec ivec_new_ones(int length);
void ivec_delete(ivec v);
int ivec_length(ivec v);
int ivec_length_max(ivec v);
ivec _ivec_set_length_max(ivec v, int n);
ivec _ivec_set_length(ivec v, int n);
ivec ivec_init(ivec v, const int *array, int n);
ivec ivec_set(ivec v, int value);
ivec ivec_set_between(ivec v, int first, int last, int value);
void ivec_set_subvector(ivec dst, ivec src, int position);
ivec ivec_get_subvector(ivec v, int first, int last);
ivec ivec_copy(ivec dst, ivec src);
ivec ivec_clone(ivec v);
ivec ivec_del(ivec v, int position);
ivec _ivec_ins(ivec v, int position, int value);
ivec _ivec_push(ivec v, int value);
ivec ivec_pop(ivec v);
int ivec_head(ivec v);
int *__ivec(ivec v, int index);
int ivec_eq(ivec a, ivec b);
ivec ivec_void(ivec v);
void ivec_zeros(ivec v);
void ivec_ones(ivec v);
int ivec_geq(ivec a, ivec b);

/* bvec: vectors of byte */
bvec bvec_new_alloc(int length, int length_max);
bvec bvec_new(int length);
bvec bvec_new_void(void);
bvec bvec_new_set(byte value, int length);
bvec bvec_new_zeros(int length);
bvec bvec_new_ones(int length);
void bvec_delete(bvec v);
int bvec_length(bvec v);
int bvec_length_max(bvec v);
bvec _bvec_set_length_max(bvec v, int n);
bvec _bvec_set_length(bvec v, int n);
bvec bvec_init(bvec v, const byte *array, int n);
bvec bvec_set(bvec v, byte value);
bvec bvec_set_between(bvec v, int first, int last, byte value);
void bvec_set_subvector(bvec dst, bvec src, int position);
bvec bvec_get_subvector(bvec v, int first, int last);
bvec bvec_copy(bvec dst, bvec src);
bvec bvec_clone(bvec v);
bvec bvec_del(bvec v, int position);
bvec _bvec_ins(bvec v, int position, byte value);
bvec _bvec_push(bvec v, byte value);
bvec bvec_pop(bvec v);
byte bvec_head(bvec v);
byte *__bvec(bvec v, int index);
int bvec_eq(bvec a, bvec b);
bvec bvec_void(bvec v);
void bvec_zeros(bvec v);
void bvec_ones(bvec v);
int bvec_geq(bvec a, bvec b);

/* cvec: vectors of cplx */
cvec cvec_new_alloc(int length, int length_max);
cvec cvec_new(int length);
cvec cvec_new_void(void);
cvec cvec_new_set(cplx value, int length);
cvec cvec_new_zeros(int length);
cvec cvec_new_ones(int length);
void cvec_delete(cvec v);
int cvec_length(cvec v);
int cvec_length_max(cvec v);
cvec _cvec_set_length_max(cvec v, int n);
cvec _cvec_set_length(cvec v, int n);
cvec cvec_init(cvec v, const cplx *array, int n);
cvec cvec_set(cvec v, cplx value);
cvec cvec_set_between(cvec v, int first, int last, cplx value);
void cvec_set_subvector(cvec dst, cvec src, int position);
cvec cvec_get_subvector(cvec v, int first, int last);
cvec cvec_copy(cvec dst, cvec src);
cvec cvec_clone(cvec v);
cvec cvec_del(cvec v, int position);
cvec _cvec_ins(cvec v, int position, cplx value);
cvec _cvec_push(cvec v, cplx value);
cvec cvec_pop(cvec v);
cplx cvec_head(cvec v);
cplx *__cvec(cvec v, int index);
int cvec_eq(cvec a, cvec b);
cvec cvec_void(cvec v);
void cvec_zeros(cvec v);
void cvec_ones(cvec v);
/* ---- arithmetic and element functions ----
 * vec_arith.cpp: VX_VEC_ARITH and VX_VEC_REAL_ARITH, over the loops of
 * vec_arith.hpp (vx::map, vx::map_scalar, vx::zip, vx::new_zip, vx::new_map)
 * with the operators of elem_ops.hpp (vx::Add, vx::Div, ...) and the complex
 * scalars of cplx.hpp. */

/* A scalar applied to every element, in place. The scalar divisions of vec
 * and cvec multiply by the reciprocal formed once. ivec arithmetic wraps
 * modulo 2^32; an ivec division by 0 gives 0, and INT_MIN / -1 gives INT_MIN. */
void vec_incr(vec v, double x);
void vec_decr(vec v, double x);
void vec_mul_by(vec v, double x);
void vec_div_by(vec v, double x);
void ivec_incr(ivec v, int x);
void ivec_decr(ivec v, int x);
void ivec_mul_by(ivec v, int x);
void ivec_div_by(ivec v, int x);
void cvec_incr_real(cvec v, double x);
void cvec_decr_real(cvec v, double x);
void cvec_mul_by_real(cvec v, double x);
void cvec_div_by_real(cvec v, double x);
void cvec_incr(cvec v, cplx c);
void cvec_decr(cvec v, cplx c);
void cvec_mul_by(cvec v, cplx c);
void cvec_div_by(cvec v, cplx c);

/* Element by element, in place on the first vector, over its length; the
 * second vector is at least as long. */
void vec_add(vec a, vec b);
void vec_sub(vec a, vec b);
void vec_mul(vec a, vec b);
void vec_div(vec a, vec b);
void ivec_add(ivec a, ivec b);
void ivec_sub(ivec a, ivec b);
void ivec_mul(ivec a, ivec b);
void ivec_div(ivec a, ivec b);
void cvec_add(cvec a, cvec b);
void cvec_sub(cvec a, cvec b);
void cvec_mul(cvec a, cvec b);
void cvec_div(cvec a, cvec b);
void cvec_conj_mul(cvec a, cvec b);

/* Element by element into a new vector of the first one's length. */
vec vec_new_add(vec a, vec b);
vec vec_new_sub(vec a, vec b);
vec vec_new_mul(vec a, vec b);
vec vec_new_div(vec a, vec b);
ivec ivec_new_add(ivec a, ivec b);
ivec ivec_new_sub(ivec a, ivec b);
ivec ivec_new_mul(ivec a, ivec b);
ivec ivec_new_div(ivec a, ivec b);

/* Unary element functions in place. */
void vec_neg(vec v);
void ivec_neg(ivec v);
void cvec_neg(cvec v);
void cvec_conj(cvec v);
void cvec_abssqr(cvec v);
void vec_sqr(vec v);
void ivec_sqr(ivec v);
void vec_sqrt(vec v);
void vec_log(vec v);
void vec_log10(vec v);
void vec_exp(vec v);
void vec_abs(vec v);
void ivec_abs(ivec v);
void vec_pow(vec v, double p);

/* Unary element functions into a new vector; cvec_new_abs gives the moduli
 * as a vec. */
vec vec_new_abs(vec v);
ivec ivec_new_abs(ivec v);
vec cvec_new_abs(cvec v);
vec vec_new_pow(vec v, double p);

/* A caller's function applied to every element in position order; the
 * argument pointer is passed through untouched. */
void vec_apply_function(vec v, double (*f)(double, void *), void *arg);
vec vec_new_apply_function(vec v, double (*f)(double, void *), void *arg);
ivec ivec_apply_function(ivec v, int (*f)(int, void *), void *arg);
ivec ivec_new_apply_function(ivec v, int (*f)(int, void *), void *arg);

/* ---- statistics ----
 * vec_stats.cpp, over the reductions of vec_stats.hpp (vx::sum_between,
 * vx::inner_product, vx::compensated_sum, vx::cum_sum, vx::extreme,
 * vx::extreme_index, vx::norm, vx::median). */

/* Reductions of vectors; sums run from position 0 upward. The robust forms
 * use compensated summation. */
double vec_inner_product(vec a, vec b);
double vec_inner_product_robust(vec a, vec b);
int ivec_inner_product(ivec a, ivec b);
double vecivec_inner_product(vec a, ivec b);
int bvecivec_inner_product(bvec a, ivec b);

double vec_sum(vec v);
double vec_sum_robust(vec v);
int ivec_sum(ivec v);
cplx cvec_sum(cvec v);
double vec_sum_sqr(vec v);
double vec_sum_between(vec v, int first, int last);
int ivec_sum_between(ivec v, int first, int last);
cplx cvec_sum_between(cvec v, int first, int last);
vec vec_cum_sum(vec v);
ivec ivec_cum_sum(ivec v);
cvec cvec_cum_sum(cvec v);

/* Extremes by strict comparison: the first of equal extremes wins and NaN
 * never does; the positions of an empty vector are NULL_INDEX. */
double vec_min(vec v);
double vec_max(vec v);
int vec_min_index(vec v);
int vec_max_index(vec v);
int ivec_min(ivec v);
int ivec_max(ivec v);
int ivec_min_index(ivec v);
int ivec_max_index(ivec v);

double vec_mean(vec v);
double vec_mean_robust(vec v);
double ivec_mean(ivec v);
double vec_median(vec v);
int ivec_median(ivec v);
double vec_variance(vec v);
double vec_variance_robust(vec v);
double vec_cov(vec a, vec b);
double vec_norm(vec v, double p);
double ivec_norm(ivec v, int p);
void vec_normalize(vec v, double p);
vec vec_new_normalize(vec v, double p);

/* ---- selection, sorting, searching and sets ----
 * Selection, reversal, searching, gathering, concatenation: vec_select.cpp,
 * VX_VEC_SELECTIONS and VX_VEC_SEARCHES, over vec_select.hpp
 * (vx::k_select, vx::k_select_index, vx::reverse, vx::find, vx::replace,
 * vx::find_sorted, vx::index_by, vx::new_concat, ...).
 * Sets: vec_sets.cpp, over vec_sets.hpp (vx::new_unique, vx::new_union,
 * vx::new_intersection). Sorting: vec_sort.cpp, over vec_sort.hpp
 * (vx::sort, vx::sort_index, the comparators vx::double_leq and kin). */

/* The k smallest (k_min) or largest (k_max) values of a vector, or of its
 * positions a..b (both included), or their positions (_index), as a new
 * vector in ascending (k_min) or descending (k_max) order of value. Among
 * equal values the higher position comes first. A k of 0 or less, or a > b,
 * gives an empty vector. */
vec vec_k_min(vec v, int k);
vec vec_k_max(vec v, int k);
vec vec_k_min_between(vec v, int k, int a, int b);
vec vec_k_max_between(vec v, int k, int a, int b);
ivec ivec_k_min(ivec v, int k);
ivec ivec_k_max(ivec v, int k);
ivec ivec_k_min_between(ivec v, int k, int a, int b);
ivec ivec_k_max_between(ivec v, int k, int a, int b);
ivec vec_k_min_index(vec v, int k);
ivec vec_k_max_index(vec v, int k);
ivec vec_k_min_index_between(vec v, int k, int a, int b);
ivec vec_k_max_index_between(vec v, int k, int a, int b);
ivec ivec_k_min_index(ivec v, int k);
ivec ivec_k_max_index(ivec v, int k);
ivec ivec_k_min_index_between(ivec v, int k, int a, int b);
ivec ivec_k_max_index_between(ivec v, int k, int a, int b);

/* Reversal in place, and into a new vector. */
void vec_reverse(vec v);
void ivec_reverse(ivec v);
void bvec_reverse(bvec v);
void cvec_reverse(cvec v);
vec vec_new_reverse(vec v);
ivec ivec_new_reverse(ivec v);
bvec bvec_new_reverse(bvec v);
cvec cvec_new_reverse(cvec v);

/* Searching and counting by equality (== for double and int, so a NaN is
 * never found; both parts for cplx). find_first gives NULL_INDEX when x is
 * absent; find and replace return a new ivec of the positions concerned, in
 * increasing order; replace sets every element equal to x to y. */
int vec_find_first(vec v, double x);
int ivec_find_first(ivec v, int x);
int bvec_find_first(bvec v, byte x);
int cvec_find_first(cvec v, cplx x);
ivec vec_find(vec v, double x);
ivec ivec_find(ivec v, int x);
ivec bvec_find(bvec v, byte x);
ivec cvec_find(cvec v, cplx x);
int vec_count(vec v, double x);
int ivec_count(ivec v, int x);
int bvec_count(bvec v, byte x);
int cvec_count(cvec v, cplx x);
ivec vec_replace(vec v, double x, double y);
ivec ivec_replace(ivec v, int x, int y);
ivec bvec_replace(bvec v, byte x, byte y);
ivec cvec_replace(cvec v, cplx x, cplx y);

/* A position for x in a vector sorted in ascending order: that of an element
 * equal to x if there is one, else where x would be inserted (0 to n). */
int vec_find_sorted(vec v, double x);
int ivec_find_sorted(ivec v, int x);
int bvec_find_sorted(bvec v, byte x);

/* Gathering: a new vector w of p's length with w[i] = v[p[i]]. */
vec vec_index_by(vec v, ivec p);
ivec ivec_index_by(ivec v, ivec p);
bvec bvec_index_by(bvec v, ivec p);
cvec cvec_index_by(cvec v, ivec p);

/* A new vector holding the elements of a, then those of b. */
vec vec_new_concat(vec a, vec b);
ivec ivec_new_concat(ivec a, ivec b);
bvec bvec_new_concat(bvec a, bvec b);
cvec cvec_new_concat(cvec a, cvec b);

/* Set operations: new vectors of distinct values in ascending order (NaN
 * values, which equal nothing, come last). */
vec vec_new_unique(vec v);
ivec ivec_new_unique(ivec v);
bvec bvec_new_unique(bvec v);
vec vec_new_union(vec a, vec b);
ivec ivec_new_union(ivec a, ivec b);
bvec bvec_new_union(bvec a, bvec b);
vec vec_new_intersection(vec a, vec b);
ivec ivec_new_intersection(ivec a, ivec b);
bvec bvec_new_intersection(bvec a, bvec b);

/* Sorting with qsort and a three-way comparator (negative, 0, positive):
 * Vec_sort sorts any vector in place; Vec_sort_index returns a new ivec p
 * with v[p[0]] <= v[p[1]] <= ... and leaves v unchanged (its comparator
 * receives pointers to element addresses). The kind sorts are ascending;
 * the order among equal elements is not fixed, and a vec's NaN elements are
 * placed after all others. The comparators are named leq although they
 * answer three ways: that is the documented interface. */
void Vec_sort(void *v, int (*leq)(const void *, const void *));
ivec Vec_sort_index(void *v, int (*leq)(const void *, const void *));
void vec_sort(vec v);
void ivec_sort(ivec v);
void bvec_sort(bvec v);
ivec vec_sort_index(vec v);
ivec ivec_sort_index(ivec v);
ivec bvec_sort_index(bvec v);

/* ---- generators and conversions ----
 * Conversions, copies and bit packing: vec_convert.cpp, over vec_convert.hpp
 * (vx::convert, vx::copy_from, vx::to_new, vx::copy_mem).
 * Generators: vec_gen.cpp, VX_VEC_GENERATORS, over vec_gen.hpp (vx::range,
 * vx::new_range, vx::progression, vx::new_progression).
 * Convolution: vec_convolve.cpp, over vec_convolve.hpp (vx::convolve).
 * Sparse vectors: vec_sparse.cpp, over vec_sparse.hpp (vx::to_sparse,
 * vx::from_sparse, vx::sparse_inner_product). */

/* Element conversions between the kinds: int and byte to double exactly (a
 * byte as 0 to 255); double to int by truncation toward zero, giving INT_MIN
 * for NaN and for values outside the int range; double to byte through that
 * int, keeping its low 8 bits (no clamping); int to byte by its low 8 bits;
 * to cplx as the real part with imaginary part 0; from cplx by the real part
 * alone. */

/* Into an existing vector: dst[i] = src[i] converted, for every position of
 * dst; src is at least as long. */
void vec_copy_from_ivec(vec dst, ivec src);
void vec_copy_from_bvec(vec dst, bvec src);
void vec_copy_from_cvec(vec dst, cvec src);
void ivec_copy_from_vec(ivec dst, vec src);
void ivec_copy_from_bvec(ivec dst, bvec src);
void ivec_copy_from_cvec(ivec dst, cvec src);
void bvec_copy_from_vec(bvec dst, vec src);
void bvec_copy_from_ivec(bvec dst, ivec src);
void bvec_copy_from_cvec(bvec dst, cvec src);
void cvec_copy_from_vec(cvec dst, vec src);
void cvec_copy_from_ivec(cvec dst, ivec src);
void cvec_copy_from_bvec(cvec dst, bvec src);

/* Into a new vector of the source's length. */
vec ivec_to_vec(ivec v);
bvec ivec_to_bvec(ivec v);
cvec ivec_to_cvec(ivec v);
ivec bvec_to_ivec(bvec v);
vec bvec_to_vec(bvec v);
cvec bvec_to_cvec(bvec v);
ivec vec_to_ivec(vec v);
bvec vec_to_bvec(vec v);
cvec vec_to_cvec(vec v);

/* The length(v) elements of v into plain memory at dst. */
void vec_copy_mem(double *dst, vec v);
void ivec_copy_mem(int *dst, ivec v);
void bvec_copy_mem(byte *dst, bvec v);
void cvec_copy_mem(cplx *dst, cvec v);

/* Bits, eight to a byte, the first of each group in the most significant
 * bit. bvec_pack writes ceil(n/8) bytes for the n elements of v (a last
 * partial byte zero-filled below); bvec_unpack fills the n elements of v from
 * ceil(n/8) bytes of buf. */
void bvec_pack(byte *buf, bvec v);
void bvec_unpack(bvec v, const byte *buf);

/* Generators in place over the current length. _range gives i, _1N i + 1
 * (a bvec their low 8 bits); _arithm adds step to a running value after each
 * store, _geom multiplies it by ratio (int arithmetic wraps modulo 2^32, byte
 * modulo 256). */
void vec_range(vec v);
void ivec_range(ivec v);
void bvec_range(bvec v);
void cvec_range(cvec v);
void vec_1N(vec v);
void ivec_1N(ivec v);
void bvec_1N(bvec v);
void cvec_1N(cvec v);
void vec_arithm(vec v, double start, double step);
void ivec_arithm(ivec v, int start, int step);
void bvec_arithm(bvec v, byte start, byte step);
void cvec_arithm(cvec v, cplx start, cplx step);
void vec_geom(vec v, double start, double ratio);
void ivec_geom(ivec v, int start, int ratio);
void bvec_geom(bvec v, byte start, byte ratio);
void cvec_geom(cvec v, cplx start, cplx ratio);
/* it_rand() and it_randn() draws, one per element in position order. */
void vec_rand(vec v);
void vec_randn(vec v);

/* The same into a new vector of length n. */
vec vec_new_range(int n);
ivec ivec_new_range(int n);
bvec bvec_new_range(int n);
cvec cvec_new_range(int n);
vec vec_new_1N(int n);
ivec ivec_new_1N(int n);
bvec bvec_new_1N(int n);
cvec cvec_new_1N(int n);
vec vec_new_arithm(double start, double step, int n);
ivec ivec_new_arithm(int start, int step, int n);
bvec bvec_new_arithm(byte start, byte step, int n);
cvec cvec_new_arithm(cplx start, cplx step, int n);
vec vec_new_geom(double start, double ratio, int n);
ivec ivec_new_geom(int start, int ratio, int n);
bvec bvec_new_geom(byte start, byte ratio, int n);
cvec cvec_new_geom(cplx start, cplx ratio, int n);
vec vec_new_rand(int n);
vec vec_new_randn(int n);
/* Element k is (cos t, sin t) with t = 2k * pi / n. */
cvec cvec_new_unit_roots(int n);
/* A uniformly random permutation of 0 .. n-1 by a forward Fisher-Yates
 * shuffle drawing n it_rand() values. An n beyond INT_MAX, which no ivec can
 * hold, ends the program through it_error. */
ivec ivec_new_perm(unsigned n);

/* Convolutions: a new vector c of length len(a) + len(b) - 1 with
 * c[i + j] += a[i] * b[j], i outer, j inner; an empty vector when either
 * input is empty. ivec_conv wraps modulo 2^32. */
vec vec_conv(vec a, vec b);
ivec ivec_conv(ivec a, ivec b);

/* Sparse vectors: an ivec of strictly increasing positions and a vector of
 * the values there; unlisted positions hold 0. The dense-to-sparse forms
 * store two new vectors in *positions and *values (an element counts when it
 * is not == 0, so NaN counts and -0 does not). The sparse-to-dense forms
 * return a new zero-filled vector of length n (the greatest position plus
 * one when n < 0) with the listed values set in order. */
void vec_to_spvec(vec v, ivec *positions, vec *values);
void ivec_to_spivec(ivec v, ivec *positions, ivec *values);
vec spvec_to_vec(ivec positions, vec values, int n);
ivec spivec_to_ivec(ivec positions, ivec values, int n);
/* The sum of va[k] * vb[l] over the pairs with pa[k] == pb[l]. */
double spvec_inner_product(ivec pa, vec va, ivec pb, vec vb);
int spivec_inner_product(ivec pa, ivec va, ivec pb, ivec vb);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_VEC_H */
