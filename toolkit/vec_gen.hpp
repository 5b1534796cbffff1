// The templates behind the vector generators and conversions: the element
// conversion between kinds, copies between kinds and into plain memory, the
// index sequences and progressions, convolution, and the dense and sparse
// forms of a vector with their inner product. Never installed.
#ifndef VEXARO_VEC_GEN_HPP
#define VEXARO_VEC_GEN_HPP

#include <cstring>
#include <type_traits>

#include "core.hpp"
#include "vec_arith.hpp"

namespace vx {

// One element of kind S as kind D. A cplx gives its real part; a double
// becomes an int through to_int (INT_MIN for NaN and out of range) and a byte
// through that int's low 8 bits; int to byte keeps the low 8 bits.
template <class D, class S> D convert(S x) {
  if constexpr (std::is_same_v<S, cplx>) return convert<D>(x.r);
  else if constexpr (std::is_same_v<D, cplx>) return cplx{convert<double>(x), 0.0};
  else if constexpr (std::is_same_v<S, double> && !std::is_same_v<D, double>) return D(to_int(x));
  else return D(x);
}

// dst[i] = src[i] converted, over dst's length.
template <class D, class S> void copy_from(D *dst, const S *src) {
  int n = length(dst);
  for (int i = 0; i < n; i++) dst[i] = convert<D>(src[i]);
}

template <class D, class S> D *to_new(const S *src) {
  D *r = new_vec<D>(length(src));
  copy_from(r, src);
  return r;
}

template <class T> void copy_mem(T *dst, const T *v) {
  int n = length(v);
  if (n > 0) std::memcpy(dst, v, size_t(n) * sizeof(T));
}

// v[i] = first + i in the kind's own terms (a byte keeps the low 8 bits).
template <class T> void range(T *v, int first) {
  int n = length(v);
  for (int i = 0; i < n; i++) v[i] = from_int<T>(first + i);
}

template <class T> T *new_range(int first, int n) {
  T *v = new_vec<T>(n);
  range(v, first);
  return v;
}

// Stores a running value, then advances it by op(value, step); the narrowing
// back to T makes a byte progression wrap modulo 256.
template <class T, class Op> void progression(T *v, T start, T step, Op op) {
  int n = length(v);
  T x = start;
  for (int i = 0; i < n; i++) {
    v[i] = x;
    x = T(op(x, step));
  }
}

template <class T, class Op> T *new_progression(T start, T step, int n, Op op) {
  T *v = new_vec<T>(n);
  progression(v, start, step, op);
  return v;
}

// c[i + j] = c[i + j] + a[i] * b[j], i outer and j inner, from zeros. Either
// input empty gives an empty result.
template <class T> T *conv(const T *a, const T *b) {
  int na = length(a), nb = length(b);
  if (na == 0 || nb == 0) return new_vec<T>(0);
  T *c = new_set<T>(from_int<T>(0), na + nb - 1);
  for (int i = 0; i < na; i++)
    for (int j = 0; j < nb; j++) c[i + j] = Add{}(c[i + j], Mul{}(a[i], b[j]));
  return c;
}

// The positions of the elements that are not == 0, and those elements, as
// two new vectors of exactly their count.
template <class T> void to_sparse(const T *v, int **positions, T **values) {
  int n = length(v), count = 0;
  for (int i = 0; i < n; i++) count += !(v[i] == 0);
  int *p = new_vec<int>(count);
  T *x = new_vec<T>(count);
  for (int i = 0, k = 0; i < n; i++)
    if (!(v[i] == 0)) {
      p[k] = i;
      x[k++] = v[i];
    }
  *positions = p;
  *values = x;
}

// A new zero-filled vector of length n (the greatest position plus one when
// n < 0) with values[k] stored at positions[k] in order.
template <class T> T *from_sparse(const int *positions, const T *values, int n) {
  int count = length(positions);
  if (n < 0) {
    n = 0;
    for (int k = 0; k < count; k++)
      if (positions[k] >= n) n = positions[k] + 1;
  }
  T *v = new_set<T>(from_int<T>(0), n);
  for (int k = 0; k < count; k++) v[positions[k]] = values[k];
  return v;
}

// Walks both increasing position lists together, adding va[k] * vb[l] where
// the positions meet, until either list is used up.
template <class T> T sparse_inner_product(const int *pa, const T *va, const int *pb, const T *vb) {
  int na = length(pa), nb = length(pb);
  T sum = from_int<T>(0);
  int k = 0, l = 0;
  while (k < na && l < nb) {
    if (pa[k] == pb[l]) sum = Add{}(sum, Mul{}(va[k++], vb[l++]));
    else if (pa[k] < pb[l]) k++;
    else l++;
  }
  return sum;
}

} // namespace vx

#endif // VEXARO_VEC_GEN_HPP
