// The templates behind sparse vectors: the dense vector to positions and
// values and back, and the inner product of two sparse vectors. Never
// installed.
#ifndef VEXARO_VEC_SPARSE_HPP
#define VEXARO_VEC_SPARSE_HPP

#include "elem_ops.hpp"

namespace vx {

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

#endif // VEXARO_VEC_SPARSE_HPP
