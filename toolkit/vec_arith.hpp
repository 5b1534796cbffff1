// Element operators and the loops that apply them to vectors: one operator
// per arithmetic operation, overloaded over the element kinds, and one loop
// per shape (unary, with a scalar, between two vectors, into a new vector).
// The named vector functions of vec_arith.cpp and the statistics wrap them.
// Never installed.
#ifndef VEXARO_VEC_ARITH_HPP
#define VEXARO_VEC_ARITH_HPP

#include "elem_ops.hpp"

namespace vx {

// v[i] = f(v[i]) for every position, the length read once.
template <class T, class F> void map(T *v, F f) {
  int n = length(v);
  for (int i = 0; i < n; i++) v[i] = f(v[i]);
}

// v[i] = f(v[i], x).
template <class T, class S, class F> void map_scalar(T *v, S x, F f) {
  int n = length(v);
  for (int i = 0; i < n; i++) v[i] = f(v[i], x);
}

// a[i] = f(a[i], b[i]) over a's length.
template <class T, class F> void zip(T *a, const T *b, F f) {
  int n = length(a);
  for (int i = 0; i < n; i++) a[i] = f(a[i], b[i]);
}

template <class T> T *clone(const T *v) { return static_cast<T *>(Vec_clone(const_cast<T *>(v))); }

// A clone of a with b combined into it.
template <class T, class F> T *new_zip(const T *a, const T *b, F f) {
  T *r = clone(a);
  zip(r, b, f);
  return r;
}

// A new vector of kind D with r[i] = f(v[i]); v is unchanged.
template <class D, class S, class F> D *new_map(const S *v, F f) {
  int n = length(v);
  D *r = new_vec<D>(n);
  for (int i = 0; i < n; i++) r[i] = f(v[i]);
  return r;
}

} // namespace vx

#endif // VEXARO_VEC_ARITH_HPP
