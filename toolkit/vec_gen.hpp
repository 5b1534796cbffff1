// The templates behind the vector generators: index sequences and
// arithmetic and geometric progressions, in place and into new vectors.
// Never installed.
#ifndef VEXARO_VEC_GEN_HPP
#define VEXARO_VEC_GEN_HPP

#include "core.hpp"

namespace vx {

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

} // namespace vx

#endif // VEXARO_VEC_GEN_HPP
