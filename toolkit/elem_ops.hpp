// The element operators of the kinds, one per arithmetic operation and
// overloaded over double, int and cplx: plain double arithmetic, int
// arithmetic that wraps and whose quotient never traps, and the complex
// scalar functions. The vector and matrix loops take them as arguments.
// Never installed.
#ifndef VEXARO_ELEM_OPS_HPP
#define VEXARO_ELEM_OPS_HPP

#include "core.hpp"
#include "cplx.hpp"

namespace vx {

// int arithmetic wraps modulo 2^32; int division never traps (safe_div).
struct Add {
  double operator()(double a, double b) const { return a + b; }
  int operator()(int a, int b) const { return wrap_add(a, b); }
  cplx operator()(cplx a, cplx b) const { return cadd(a, b); }
};
struct Sub {
  double operator()(double a, double b) const { return a - b; }
  int operator()(int a, int b) const { return wrap_sub(a, b); }
  cplx operator()(cplx a, cplx b) const { return csub(a, b); }
};
struct Mul {
  double operator()(double a, double b) const { return a * b; }
  int operator()(int a, int b) const { return wrap_mul(a, b); }
  cplx operator()(cplx a, cplx b) const { return cmul(a, b); }
};
struct Div {
  double operator()(double a, double b) const { return a / b; }
  int operator()(int a, int b) const { return safe_div(a, b); }
  cplx operator()(cplx a, cplx b) const { return cdiv(a, b); }
};
struct Neg {
  double operator()(double a) const { return -a; }
  int operator()(int a) const { return wrap_neg(a); }
  cplx operator()(cplx a) const { return cneg(a); }
};
struct Sqr {
  template <class T> T operator()(T a) const { return Mul{}(a, a); }
};
// Negates only what compares below 0, so -0 and NaN pass unchanged and
// INT_MIN stays INT_MIN.
struct Abs {
  template <class T> T operator()(T a) const { return a < 0 ? Neg{}(a) : a; }
};

} // namespace vx

#endif // VEXARO_ELEM_OPS_HPP
