// Matrix arithmetic and products: the named functions of the matrix kinds as
// thin wrappers over the templates of mat_arith.hpp.
#include <cmath>

#include "mat_arith.hpp"
#include "mat_sub.hpp"

extern "C" {

// Scalar on the whole matrix, element-by-element operations and the sums and
// differences into new matrices of one kind M with element type T; the
// kind's operators come from the element type.
#define VX_MAT_ARITH(M, T)                                         \
  void M##_incr(M m, T x) { vx::scalar_all(m, x, vx::Add{}); }     \
  void M##_decr(M m, T x) { vx::scalar_all(m, x, vx::Sub{}); }     \
  void M##_mul_by(M m, T x) { vx::scalar_all(m, x, vx::Mul{}); }   \
  void M##_div_by(M m, T x) { vx::scalar_all(m, x, vx::Div{}); }   \
  void M##_elem_add(M a, M b) { vx::zip_all(a, b, vx::Add{}); }    \
  void M##_elem_sub(M a, M b) { vx::zip_all(a, b, vx::Sub{}); }    \
  void M##_elem_mul(M a, M b) { vx::zip_all(a, b, vx::Mul{}); }    \
  void M##_elem_div(M a, M b) { vx::zip_all(a, b, vx::Div{}); }    \
  void M##_add(M a, M b) { vx::zip_all(a, b, vx::Add{}); }         \
  void M##_sub(M a, M b) { vx::zip_all(a, b, vx::Sub{}); }         \
  M M##_new_add(M a, M b) { return vx::new_zip(a, b, vx::Add{}); } \
  M M##_new_sub(M a, M b) { return vx::new_zip(a, b, vx::Sub{}); }

// Scalar on one column of one kind M with element type T.
#define VX_MAT_COL(M, T)                                                       \
  void M##_col_set(M m, int c, T x) {                                          \
    vx::scalar_col(m, c, x, [](T, T y) { return y; });                         \
  }                                                                            \
  void M##_col_incr(M m, int c, T x) { vx::scalar_col(m, c, x, vx::Add{}); }   \
  void M##_col_decr(M m, int c, T x) { vx::scalar_col(m, c, x, vx::Sub{}); }   \
  void M##_col_mul_by(M m, int c, T x) { vx::scalar_col(m, c, x, vx::Mul{}); } \
  void M##_col_div_by(M m, int c, T x) { vx::scalar_col(m, c, x, vx::Div{}); }

// Scalar on one row (which may be `end`) of one kind M with rows of kind V:
// the vector operation on that row, whose own length governs. The row
// division is the vector one, a multiplication by the reciprocal for mat.
#define VX_MAT_ROW(M, V, T)                                                 \
  void M##_row_incr(M m, int r, T x) { V##_incr(vx::row_at(m, r), x); }     \
  void M##_row_decr(M m, int r, T x) { V##_decr(vx::row_at(m, r), x); }     \
  void M##_row_mul_by(M m, int r, T x) { V##_mul_by(vx::row_at(m, r), x); } \
  void M##_row_div_by(M m, int r, T x) { V##_div_by(vx::row_at(m, r), x); }

// A caller's function on every row in order, in place or on a clone.
#define VX_MAT_APPLY(M, V, T)                                                               \
  void M##_apply_function(M m, T (*f)(T, void *), void *arg) {                              \
    vx::each_row(m, [=](V row) { V##_apply_function(row, f, arg); });                       \
  }                                                                                         \
  M M##_new_apply_function(M m, T (*f)(T, void *), void *arg) {                             \
    return vx::each_row(vx::mat_clone(m), [=](V row) { V##_apply_function(row, f, arg); }); \
  }

VX_MAT_ARITH(mat, double)
VX_MAT_ARITH(imat, int)
VX_MAT_ARITH(cmat, cplx)
VX_MAT_COL(mat, double)
VX_MAT_COL(imat, int)
VX_MAT_ROW(mat, vec, double)
VX_MAT_ROW(imat, ivec, int)
VX_MAT_APPLY(mat, vec, double)
VX_MAT_APPLY(imat, ivec, int)

// Unary element functions.
void mat_elem_abs(mat m) {
  vx::map_all(m, [](double e) { return std::fabs(e); });
}
void mat_elem_exp(mat m) {
  vx::map_all(m, [](double e) { return std::exp(e); });
}
void mat_elem_sqrt(mat m) {
  vx::map_all(m, [](double e) { return std::sqrt(e); });
}
void mat_elem_sqr(mat m) {
  vx::map_all(m, [](double e) { return e * e; });
}
void mat_elem_pow(mat m, double p) {
  vx::map_all(m, [p](double e) { return std::pow(e, p); });
}
void imat_elem_sqr(imat m) {
  vx::map_all(m, [](int e) { return vx::wrap_mul(e, e); });
}

// Products into a given result and into new matrices.
void mat_mul(mat c, mat a, mat b) { vx::mul_into(c, a, b, vx::Add{}, vx::Mul{}); }
void imat_mul(imat c, imat a, imat b) { vx::mul_into(c, a, b, vx::Add{}, vx::Mul{}); }
void mat_mul_transpose_left(mat c, mat a, mat b) { vx::mul_tl_into(c, a, b, vx::Add{}, vx::Mul{}); }
void mat_mul_transpose_right(mat c, mat a, mat b) { vx::mul_tr_into(c, a, b, vx::Add{}, vx::Mul{}); }
void mat_mul_transpose_leftright(mat c, mat a, mat b) { vx::mul_tlr_into(c, a, b, vx::Add{}, vx::Mul{}); }
mat mat_new_mul(mat a, mat b) { return vx::new_mul(a, b, vx::Add{}, vx::Mul{}); }
imat imat_new_mul(imat a, imat b) { return vx::new_mul(a, b, vx::Add{}, vx::Mul{}); }
cmat cmat_new_mul(cmat a, cmat b) { return vx::new_mul(a, b, vx::Add{}, vx::Mul{}); }

// Matrix-vector products.
vec mat_vec_mul(mat a, vec v) {
  return vx::mat_times_vec<double>(
      a, v, [](double x, double y) { return x * y; }, vx::Add{});
}
vec mat_ivec_mul(mat a, ivec v) {
  return vx::mat_times_vec<double>(
      a, v, [](double x, int y) { return x * double(y); }, vx::Add{});
}
vec imat_vec_mul(imat a, vec v) {
  return vx::mat_times_vec<double>(
      a, v, [](int x, double y) { return double(x) * y; }, vx::Add{});
}
ivec imat_ivec_mul(imat a, ivec v) { return vx::mat_times_vec<int>(a, v, vx::Mul{}, vx::Add{}); }
ivec imat_bvec_mul(imat a, bvec v) {
  return vx::mat_times_vec<int>(
      a, v, [](int x, byte y) { return vx::wrap_mul(x, int(y)); }, vx::Add{});
}
cvec cmat_vec_mul(cmat a, vec v) { return vx::mat_times_vec<cplx>(a, v, vx::cscale, vx::Add{}); }
cvec cmat_cvec_mul(cmat a, cvec v) { return vx::mat_times_vec<cplx>(a, v, vx::Mul{}, vx::Add{}); }
vec vec_mat_mul(vec v, mat a) { return vx::vec_times_mat(v, a, vx::Add{}, vx::Mul{}); }
ivec ivec_imat_mul(ivec v, imat a) { return vx::vec_times_mat(v, a, vx::Add{}, vx::Mul{}); }

} // extern "C"
