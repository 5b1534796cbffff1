// The templates behind the conversions between the vector kinds: the
// element conversion, copies between kinds into existing and new vectors, and
// copies into plain memory. Never installed.
#ifndef VEXARO_VEC_CONVERT_HPP
#define VEXARO_VEC_CONVERT_HPP

#include <cstring>
#include <type_traits>

#include "core.hpp"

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

} // namespace vx

#endif // VEXARO_VEC_CONVERT_HPP
