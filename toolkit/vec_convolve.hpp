// The template behind the convolution of two vectors, written once over
// the element type with the kind's operators. Never installed.
#ifndef VEXARO_VEC_CONVOLVE_HPP
#define VEXARO_VEC_CONVOLVE_HPP

#include "elem_ops.hpp"

namespace vx {

// c[i + j] = c[i + j] + a[i] * b[j], i outer and j inner, from zeros. Either
// input empty gives an empty result.
template <class T> T *convolve(const T *a, const T *b) {
  int na = length(a), nb = length(b);
  if (na == 0 || nb == 0) return new_vec<T>(0);
  T *c = new_set<T>(from_int<T>(0), na + nb - 1);
  for (int i = 0; i < na; i++)
    for (int j = 0; j < nb; j++) c[i + j] = Add{}(c[i + j], Mul{}(a[i], b[j]));
  return c;
}

} // namespace vx

#endif // VEXARO_VEC_CONVOLVE_HPP
