// Vector arithmetic and element functions: scalars applied to every element,
// element-by-element operations between vectors, unary element functions and
// caller's functions, as thin wrappers over the loops of vec_arith.hpp.
#include <cmath>

#include "vec_arith.hpp"

extern "C" {

// The operations every arithmetic kind P with element type T has alike.
#define VX_VEC_ARITH(P, T)                                       \
  void P##_incr(P v, T x) { vx::map_scalar(v, x, vx::Add{}); }   \
  void P##_decr(P v, T x) { vx::map_scalar(v, x, vx::Sub{}); }   \
  void P##_mul_by(P v, T x) { vx::map_scalar(v, x, vx::Mul{}); } \
  void P##_add(P a, P b) { vx::zip(a, b, vx::Add{}); }           \
  void P##_sub(P a, P b) { vx::zip(a, b, vx::Sub{}); }           \
  void P##_mul(P a, P b) { vx::zip(a, b, vx::Mul{}); }           \
  void P##_div(P a, P b) { vx::zip(a, b, vx::Div{}); }           \
  void P##_neg(P v) { vx::map(v, vx::Neg{}); }

// The operations of the real kinds vec and ivec.
#define VX_VEC_REAL_ARITH(P, T)                                    \
  P P##_new_add(P a, P b) { return vx::new_zip(a, b, vx::Add{}); } \
  P P##_new_sub(P a, P b) { return vx::new_zip(a, b, vx::Sub{}); } \
  P P##_new_mul(P a, P b) { return vx::new_zip(a, b, vx::Mul{}); } \
  P P##_new_div(P a, P b) { return vx::new_zip(a, b, vx::Div{}); } \
  void P##_sqr(P v) { vx::map(v, vx::Sqr{}); }                     \
  void P##_abs(P v) { vx::map(v, vx::Abs{}); }                     \
  P P##_new_abs(P v) { return vx::new_map<T>(v, vx::Abs{}); }      \
  P P##_new_apply_function(P v, T (*f)(T, void *), void *arg) {    \
    return vx::new_map<T>(v, [f, arg](T x) { return f(x, arg); }); \
  }

VX_VEC_ARITH(vec, double)
VX_VEC_ARITH(ivec, int)
VX_VEC_ARITH(cvec, cplx)
VX_VEC_REAL_ARITH(vec, double)
VX_VEC_REAL_ARITH(ivec, int)

// One division for the whole vector: every element is multiplied by 1 / x.
void vec_div_by(vec v, double x) { vx::map_scalar(v, 1.0 / x, vx::Mul{}); }
void ivec_div_by(ivec v, int x) { vx::map_scalar(v, x, vx::Div{}); }
void cvec_div_by(cvec v, cplx c) { vx::map_scalar(v, vx::cinv(c), vx::Mul{}); }

void cvec_incr_real(cvec v, double x) {
  vx::map(v, [x](cplx a) { return cplx{a.r + x, a.i}; });
}
void cvec_decr_real(cvec v, double x) {
  vx::map(v, [x](cplx a) { return cplx{a.r - x, a.i}; });
}
void cvec_mul_by_real(cvec v, double x) { vx::map_scalar(v, x, vx::cscale); }
void cvec_div_by_real(cvec v, double x) { vx::map_scalar(v, 1.0 / x, vx::cscale); }

void cvec_conj_mul(cvec a, cvec b) {
  vx::zip(a, b, [](cplx x, cplx y) { return vx::cmul(x, vx::cconj(y)); });
}
void cvec_conj(cvec v) { vx::map(v, vx::cconj); }
void cvec_abssqr(cvec v) {
  vx::map(v, [](cplx a) { return cplx{a.r * a.r + a.i * a.i, 0.0}; });
}
vec cvec_new_abs(cvec v) { return vx::new_map<double>(v, vx::cnorm); }

// A negative element has no real root and is left as it is; NaN goes through.
void vec_sqrt(vec v) {
  vx::map(v, [](double a) { return a < 0 ? a : std::sqrt(a); });
}
void vec_log(vec v) {
  vx::map(v, [](double a) { return std::log(a); });
}
void vec_log10(vec v) {
  vx::map(v, [](double a) { return std::log10(a); });
}
void vec_exp(vec v) {
  vx::map(v, [](double a) { return std::exp(a); });
}
void vec_pow(vec v, double p) {
  vx::map(v, [p](double a) { return std::pow(a, p); });
}
vec vec_new_pow(vec v, double p) {
  return vx::new_map<double>(v, [p](double a) { return std::pow(a, p); });
}

void vec_apply_function(vec v, double (*f)(double, void *), void *arg) {
  vx::map(v, [f, arg](double x) { return f(x, arg); });
}
ivec ivec_apply_function(ivec v, int (*f)(int, void *), void *arg) {
  vx::map(v, [f, arg](int x) { return f(x, arg); });
  return v;
}

} // extern "C"
