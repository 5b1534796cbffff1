// The matrix containers: the generic allocators behind every kind, and the
// named container functions of the four matrix kinds as thin wrappers over
// the templates of core.hpp.
#include <cstdlib>
#include <cstring>

#include "core.hpp"

extern "C" {

// The outer vector holds row handles (8 bytes each); every slot up to the
// maximum height gets its own row, so there is always a row 0.
void *__Mat_new_alloc(size_t elem_size, int height, int width, int height_max, int width_max) {
  // The floor of one matters because Mat_clone and the width functions read row 0 even at height
  // 0. With height 0, width 5 and height_max 0, the maximum becomes 1: the matrix has height 0 but
  // owns one row of length 5, so its width still reads as 5.
  if (height_max < 1) height_max = 1;
  void **m = static_cast<void **>(__Vec_new_alloc(sizeof(void *), height, height_max));
  // Declared outside the try block because the handler needs it to know how many rows were made.
  int i = 0;
  try {
    // The loop runs to height_max, past the outer vector's current length, so the rows beyond
    // height exist from the start. If the call throws, neither the assignment nor the increment
    // happens and i equals the number of finished rows: a failure at i = 3 releases rows 2, 1 and
    // 0.
    for (; i < height_max; i++) m[i] = __Vec_new_alloc(elem_size, width, width_max);
  } catch (const vx::OutOfMemoryUnwind &) {
    // Where the out-of-memory stop unwinds, the rows made so far go back.
    while (i > 0) vx::release(m[--i]);
    // The outer vector goes after its rows, since their handles are read out of it.
    vx::release(m);
    throw;
  }
  return m;
}

// Reserves nothing beyond the given size: both maxima equal the current dimensions, except that
// height 0 still gets its one row.
void *__Mat_new(size_t elem_size, int height, int width) {
  return __Mat_new_alloc(elem_size, height, width, height, width);
}

void __Mat_delete(void *m) {
  void **rows = static_cast<void **>(m);
  // The maximum height counts here, not the current one, because the matrix owns a row in every
  // slot: height 2 with maximum 5 means five rows to release.
  int n = vx::length_max(m);
  for (int i = 0; i < n; i++) vx::release(rows[i]);
  vx::release(m);
}

// The height of src governs and that of dst is not consulted, so dst must own at least that many
// rows. Data goes into the rows dst already has and no handle is replaced, so each matrix still
// releases its own rows.
void *__Mat_copy(void *dst, void *src) {
  void **d = static_cast<void **>(dst), **s = static_cast<void **>(src);
  int h = vx::length(src);
  for (int i = 0; i < h; i++) __Vec_copy(d[i], s[i]);
  return dst;
}

// Element size and width are taken from row 0, which exists even at height 0. Spare capacity is
// not carried over: a 2 x 3 matrix with maxima 10 x 10 gives a clone with maxima 2 x 3. The caller
// owns the result.
void *Mat_clone(void *m) {
  void **rows = static_cast<void **>(m);
  void *r = __Mat_new(vx::elem_size(rows[0]), vx::length(m), vx::length(rows[0]));
  return __Mat_copy(r, m);
}

// Equality is of shape and bytes, not of numeric value: 0.0 and -0.0 differ, while NaNs with
// identical bits match. Two matrices of height 0 are equal whatever their widths, as no row is
// compared.
int Mat_eq(void *a, void *b) {
  void **ra = static_cast<void **>(a), **rb = static_cast<void **>(b);
  int h = vx::length(a);
  if (h != vx::length(b)) return 0;
  for (int i = 0; i < h; i++) {
    int n = vx::length(ra[i]);
    if (n != vx::length(rb[i])) return 0;
    // The element size comes from a alone, so both matrices must be of the same kind. The cast
    // makes the byte count a size_t product instead of an int one.
    if (n > 0 && std::memcmp(ra[i], rb[i], size_t(n) * vx::elem_size(ra[i])) != 0) return 0;
  }
  return 1;
}

// The container functions of one matrix kind M with rows of kind V and element type T.
#define VX_MAT_CONTAINERS(M, V, T)                                                                                  \
  M M##_new(int h, int w) { return vx::new_mat<T>(h, w); }                                                          \
  M M##_new_alloc(int h, int w, int h_max, int w_max) { return vx::new_mat_alloc<T>(h, w, h_max, w_max); }          \
  void M##_delete(M m) { __Mat_delete(m); }                                                                         \
  int M##_height(M m) { return vx::length(m); }                                                                     \
  int M##_height_max(M m) { return vx::length_max(m); }                                                             \
  int M##_width(M m) { return vx::length(m[0]); }                                                                   \
  int M##_width_max(M m) { return vx::length_max(m[0]); }                                                           \
  M _##M##_set_height(M m, int h) { return vx::set_height(m, h); }                                                  \
  M _##M##_set_height_max(M m, int n) { return vx::set_height_max(m, n); }                                          \
  M _##M##_init(M m, const T *a, int w, int h) { return vx::mat_init(m, a, w, h); }                                 \
  M M##_set(M m, T x) { return vx::mat_set(m, x); }                                                                 \
  M M##_set_between(M m, int r0, int c0, int r1, int c1, T x) { return vx::mat_set_between(m, r0, c0, r1, c1, x); } \
  M M##_void(M m) { return vx::set_height(m, 0); }                                                                  \
  M M##_zeros(M m) { return vx::mat_set(m, vx::from_int<T>(0)); }                                                   \
  M M##_ones(M m) { return vx::mat_set(m, vx::from_int<T>(1)); }                                                    \
  M M##_eye(M m) { return vx::eye(m); }                                                                             \
  M M##_new_set(T x, int h, int w) { return vx::new_mat_set<T>(x, h, w); }                                          \
  M M##_new_zeros(int h, int w) { return vx::new_mat_set<T>(vx::from_int<T>(0), h, w); }                            \
  M M##_new_ones(int h, int w) { return vx::new_mat_set<T>(vx::from_int<T>(1), h, w); }                             \
  M M##_new_void(void) { return vx::new_mat<T>(0, 0); }                                                             \
  M M##_new_eye(int n) { return vx::eye(vx::new_mat<T>(n, n)); }                                                    \
  void M##_copy(M dst, M src) { vx::mat_copy(dst, src); }                                                           \
  M M##_clone(M m) { return vx::mat_clone(m); }                                                                     \
  V M##_to_##V(M m) { return vx::mat_to_vec(m); }                                                                   \
  M V##_to_##M(V v, int w) { return vx::vec_to_mat(v, w); }                                                         \
  int M##_eq(M a, M b) { return vx::mat_eq(a, b); }                                                                 \
  int M##_is_void(M m) { return vx::is_void(m); }                                                                   \
  M __##M##_del_row(M m, int i) { return vx::del_row(m, i); }                                                       \
  M __##M##_ins_row(M m, int i, V r) { return vx::ins_row(m, i, r); }                                               \
  M __##M##_push_row(M m, V r) { return vx::ins_row(m, vx::length(m), r); }                                         \
  M __##M##_pop_row(M m) { return vx::pop_row(m); }                                                                 \
  void M##_swap_rows(M m, int i, int j) { vx::swap_rows(m, i, j); }                                                 \
  void M##_swap_cols(M m, int i, int j) { vx::swap_cols(m, i, j); }

// In these expansions _init takes width before height, the reverse of _new.
VX_MAT_CONTAINERS(mat, vec, double)
VX_MAT_CONTAINERS(imat, ivec, int)
VX_MAT_CONTAINERS(bmat, bvec, byte)
VX_MAT_CONTAINERS(cmat, cvec, cplx)

mat _mat_transpose(mat m) { return vx::transpose(m); }
imat _imat_transpose(imat m) { return vx::transpose(m); }
bmat _bmat_transpose(bmat m) { return vx::transpose(m); }
mat mat_new_transpose(mat m) { return vx::new_transpose(m); }
imat imat_new_transpose(imat m) { return vx::new_transpose(m); }
bmat bmat_new_transpose(bmat m) { return vx::new_transpose(m); }

mat imat_to_mat(imat m) {
  return vx::convert_mat<double>(m, [](int x) { return double(x); });
}
mat bmat_to_mat(bmat m) {
  return vx::convert_mat<double>(m, [](byte x) { return double(x); });
}
imat bmat_to_imat(bmat m) {
  return vx::convert_mat<int>(m, [](byte x) { return int(x); });
}
// Unlike the three conversions above, the element rule here is vx::to_int and not a plain cast.
imat mat_to_imat(mat m) { return vx::convert_mat<int>(m, vx::to_int); }

} // extern "C"
