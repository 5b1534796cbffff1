// Complex scalar arithmetic shared by the vector and matrix modules: sum,
// difference, product, the scaled quotient and inverse, conjugate, negation,
// scaling by a double and the scaled modulus. Division, inverse and modulus
// scale by the larger part so that no intermediate squares the operand and
// overflows or underflows. Never installed.
#ifndef VEXARO_CPLX_HPP
#define VEXARO_CPLX_HPP

#include <cmath>

#include "vec.h"

namespace vx {

inline cplx cadd(cplx x, cplx y) { return cplx{x.r + y.r, x.i + y.i}; }
inline cplx csub(cplx x, cplx y) { return cplx{x.r - y.r, x.i - y.i}; }
inline cplx cmul(cplx x, cplx y) { return cplx{x.r * y.r - x.i * y.i, x.r * y.i + x.i * y.r}; }
inline cplx cconj(cplx x) { return cplx{x.r, -x.i}; }
inline cplx cneg(cplx x) { return cplx{-x.r, -x.i}; }
inline cplx cscale(cplx x, double s) { return cplx{x.r * s, x.i * s}; }

// x / y. The ratio of the smaller to the larger part of y replaces the square
// of |y|; equal parts and NaN comparisons take the second branch, so a zero
// divisor gives NaN parts.
inline cplx cdiv(cplx x, cplx y) {
  if (std::fabs(y.i) > std::fabs(y.r)) {
    double r = y.r / y.i;
    double d = y.r * r + y.i;
    return cplx{(x.r * r + x.i) / d, (x.i * r - x.r) / d};
  }
  double r = y.i / y.r;
  double d = y.i * r + y.r;
  return cplx{(x.r + x.i * r) / d, (x.i - x.r * r) / d};
}

// 1 / y by the same scaling as cdiv.
inline cplx cinv(cplx y) {
  if (std::fabs(y.i) > std::fabs(y.r)) {
    double r = y.r / y.i;
    double d = y.r * r + y.i;
    return cplx{r / d, -1.0 / d};
  }
  double r = y.i / y.r;
  double d = y.i * r + y.r;
  return cplx{1.0 / d, -r / d};
}

// |x|, factoring out the larger part so the square of the ratio is at most 1.
inline double cnorm(cplx x) {
  double a = std::fabs(x.r), b = std::fabs(x.i);
  if (a + b == 0.0) return 0.0;
  if (b > a) {
    double q = a / b;
    return b * std::sqrt(q * q + 1.0);
  }
  double q = b / a;
  return a * std::sqrt(q * q + 1.0);
}

} // namespace vx

#endif // VEXARO_CPLX_HPP
