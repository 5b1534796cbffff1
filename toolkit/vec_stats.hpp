// The reduction loops behind the vector statistics: plain and compensated
// sums, inner products, cumulative sums, extremes and their positions, p-norm
// sums and the median of a sorted clone, each written once over the element
// kinds. Sums run from position 0 upward in one accumulator. Never installed.
#ifndef VEXARO_VEC_STATS_HPP
#define VEXARO_VEC_STATS_HPP

#include <cmath>
#include <cstdlib>

#include "io/io.h"
#include "vec_arith.hpp"

namespace vx {

// int addition that warns before a step leaves the int range, then wraps.
struct WarnAdd {
  const char *underflow, *overflow;
  int operator()(int s, int x) const {
    if (x < 0 && s < INT_MIN - x) it_warning(underflow);
    if (x > 0 && INT_MAX - x < s) it_warning(overflow);
    return wrap_add(s, x);
  }
};

// Σ v[first..last] from zero; last may be `end`, and first > last gives zero.
template <class T, class F = Add> T sum_between(const T *v, int first, int last, F add = {}) {
  last = resolve(last, length(v));
  T s = from_int<T>(0);
  for (int i = first; i <= last; i++) s = add(s, v[i]);
  return s;
}

template <class T, class F = Add> T sum(const T *v, F add = {}) { return sum_between(v, 0, length(v) - 1, add); }

// Σ of R(a[i]) × R(b[i]) over a's length, in the arithmetic of R.
template <class R, class A, class B> R inner_product(const A *a, const B *b) {
  int n = length(a);
  R s = from_int<R>(0);
  for (int i = 0; i < n; i++) s = Add{}(s, Mul{}(R(a[i]), R(b[i])));
  return s;
}

// Compensated (Kahan) sum of term(0) .. term(n - 1), starting from term(0).
// The correction c carries the low-order bits each addition drops; the steps
// must stay in this order. No term is read when n is 0, and the sum is 0.
template <class F> double compensated_sum(int n, F term) {
  if (n <= 0) return 0.0;
  double s = term(0), c = 0.0;
  for (int i = 1; i < n; i++) {
    double y = term(i) - c;
    double t = s + y;
    c = (t - s) - y;
    s = t;
  }
  return s;
}

// out[0] = v[0], out[i] = out[i-1] + v[i].
template <class T, class F = Add> T *cum_sum(const T *v, F add = {}) {
  int n = length(v);
  T *r = new_vec<T>(n);
  if (n > 0) r[0] = v[0];
  for (int i = 1; i < n; i++) r[i] = add(r[i - 1], v[i]);
  return r;
}

// The running extreme from `start`, replaced only by an element strictly
// beyond it (beyond(x, m)); so the first of equal extremes wins.
template <class T, class Beyond> T extreme(const T *v, T start, Beyond beyond) {
  int n = length(v);
  T m = start;
  for (int i = 0; i < n; i++)
    if (beyond(v[i], m)) m = v[i];
  return m;
}

// The position where extreme() took its value, NULL_INDEX when it took none.
template <class T, class Beyond> int extreme_index(const T *v, T start, Beyond beyond) {
  int n = length(v), pos = NULL_INDEX;
  T m = start;
  for (int i = 0; i < n; i++)
    if (beyond(v[i], m)) {
      m = v[i];
      pos = i;
    }
  return pos;
}

// (Σ |v[i]|^p)^(1/p).
template <class T> double norm(const T *v, double p) {
  int n = length(v);
  double s = 0.0;
  for (int i = 0; i < n; i++) s += std::pow(std::fabs(double(v[i])), p);
  return std::pow(s, 1.0 / p);
}

// The middle of a sorted clone: the mean of its two middle elements, which
// are one and the same for an odd length. The int midpoint is int arithmetic
// throughout: the sum wraps modulo 2^32 like every int sum, and the division
// truncates toward zero.
inline double midpoint(double a, double b) { return (a + b) / 2; }
inline int midpoint(int a, int b) { return wrap_add(a, b) / 2; }

// An empty vector has no median: it warns and gives 0.
template <class T> T median(const T *v, void (*sort)(T *)) {
  int n = length(v);
  if (n == 0) {
    it_warning("Undefined median value for vector of size 0. Return 0.\n");
    return 0;
  }
  if (n == 1) return v[0];
  T *s = clone(v);
  sort(s);
  T m = midpoint(s[(n - 1) / 2], s[n / 2]);
  release(s);
  return m;
}

} // namespace vx

#endif // VEXARO_VEC_STATS_HPP
