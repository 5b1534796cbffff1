// The vector generators, in place and into new vectors: index sequences,
// arithmetic and geometric progressions, uniform and normal random values,
// the complex roots of unity and random permutations.
#include <cmath>
#include <cstdio>

#include "elem_ops.hpp"
#include "io/io.h"
#include "random/random.h"
#include "vec_gen.hpp"

extern "C" {

// The generators of one vector kind P with element type T.
#define VX_VEC_GENERATORS(P, T)                                                                       \
  void P##_range(P v) { vx::range(v, 0); }                                                            \
  void P##_1N(P v) { vx::range(v, 1); }                                                               \
  void P##_arithm(P v, T start, T step) { vx::progression(v, start, step, vx::Add{}); }               \
  void P##_geom(P v, T start, T ratio) { vx::progression(v, start, ratio, vx::Mul{}); }               \
  P P##_new_range(int n) { return vx::new_range<T>(0, n); }                                           \
  P P##_new_1N(int n) { return vx::new_range<T>(1, n); }                                              \
  P P##_new_arithm(T start, T step, int n) { return vx::new_progression(start, step, n, vx::Add{}); } \
  P P##_new_geom(T start, T ratio, int n) { return vx::new_progression(start, ratio, n, vx::Mul{}); }

VX_VEC_GENERATORS(vec, double)
VX_VEC_GENERATORS(ivec, int)
VX_VEC_GENERATORS(bvec, byte)
VX_VEC_GENERATORS(cvec, cplx)

void vec_rand(vec v) {
  int n = vx::length(v);
  for (int i = 0; i < n; i++) v[i] = it_rand();
}

void vec_randn(vec v) {
  int n = vx::length(v);
  for (int i = 0; i < n; i++) v[i] = it_randn();
}

vec vec_new_rand(int n) {
  vec v = vx::new_vec<double>(n);
  vec_rand(v);
  return v;
}

vec vec_new_randn(int n) {
  vec v = vx::new_vec<double>(n);
  vec_randn(v);
  return v;
}

// The angle of element k is the double 2k times pi, divided by n; 2.0 * k is
// the integer 2k exactly, without overflowing an int.
cvec cvec_new_unit_roots(int n) {
  const double pi = 3.14159265358979323846;
  cvec v = vx::new_vec<cplx>(n);
  for (int k = 0; k < n; k++) {
    double t = 2.0 * k * pi / double(n);
    v[k] = cplx{std::cos(t), std::sin(t)};
  }
  return v;
}

// Forward Fisher-Yates: position i is exchanged with a position drawn
// uniformly from i .. n-1, one it_rand() per position in order, so a seed
// reproduces the permutation.
ivec ivec_new_perm(unsigned n) {
  if (n > unsigned(INT_MAX)) {
    char count[16];
    std::snprintf(count, sizeof count, "%u", n);
    it_error("ivec_new_perm: a permutation of %s elements does not fit in an ivec\n", count);
  }
  int len = int(n);
  ivec p = ivec_new_arithm(0, 1, len);
  for (int i = 0; i < len; i++) {
    double u = it_rand();
    int j = i + int(u * double(len - i));
    int t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
  return p;
}

} // extern "C"
