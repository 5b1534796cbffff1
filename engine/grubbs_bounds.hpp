// The bounded real sums of the fast Grubbs test, internal to the engine.
// Invariant: a Tracked sum holds a real quantity to within its err, so
// [lo(), hi()] contains the exact sum of the terms it was given (Lemmas 1-6
// of docs/grubbs_proof.md); the shifted sums A = sum (y - c) and
// B = sum (y - c)^2 of the values in play are kept in such sums. The rounding
// helpers round outward, and the one form of a value flushed to 0 below
// DBL_MIN / s is here too.
#ifndef VEXARO_ENGINE_GRUBBS_BOUNDS_HPP
#define VEXARO_ENGINE_GRUBBS_BOUNDS_HPP

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/grubbs_margins.hpp"

namespace grubbs {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Round to nearest puts a result within half an ulp of the real one, so the
// neighbouring double outward bounds it (Lemma 1): std::nextafter toward the
// infinity on that side, written out since every bounded decision takes
// dozens.
inline double up(double x) {
  if (!(x < infinity)) return x;
  if (x == 0) return 0x1p-1074;
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = x > 0 ? bits + 1 : bits - 1;
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}
inline double down(double x) { return -up(-x); }
inline double ulp(double x) { return up(std::fabs(x)) - std::fabs(x); }

inline bool finite_value(double v) { return std::fabs(v) <= DBL_MAX; }

// x when keep holds, +0 otherwise, without a branch (the values a pass
// leaves out come at random).
inline double only_if(bool keep, double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= uint64_t(0) - uint64_t(keep);
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

// The value x scaled by s, flushed to 0 where |x| < tiny (= DBL_MIN / s, or
// 0 to make every value): its y would lie below DBL_MIN, and making it costs
// many times an ordinary product on most machines. The bounds allow for the
// difference (Lemmas 5 and 14). NaN comes out as 0, infinities as they are.
inline double flushed(double x, double s, double tiny) { return std::fabs(x) >= tiny ? x * s : 0.0; }

// The deviation as the plain iteration forms it: y - mean, negated when below 0.
inline double deviation(double v, double mean) {
  double d = v - mean;
  return d < 0 ? -d : d;
}

// A sum that holds a real quantity to within err (Lemma 2). Each term comes
// with a bound on its own error; the addition's rounding (u times the new
// sum) is added to err.
struct Tracked {
  double sum = 0, err = 0;
  void add(double t, double t_err) {
    sum += t;
    err += tracked_margin * (t_err + unit_roundoff * std::fabs(sum));
  }
  double lo() const { return down(sum - err); }
  double hi() const { return up(sum + err); }
};

// The own errors of the terms k t and k q, t = fl(y - c), q = fl(t t), of k
// positions holding y, before their addition (Lemma 3): the one place both
// the step-by-step and the grouped sums take them from. The square's
// relative error needs no allowance here: a term taken out of a sum is the
// term it entered with, and a term entering a group sum has it covered by
// the count of Lemma 4; only a square's underflow is allowed for.
inline double shifted_error(double k, double t) { return k * unit_roundoff * std::fabs(t); }
inline double square_term_error(double k, double) { return k * square_underflow * underflow_eta; }

// The real terms y - c and (y - c)^2 for count positions holding y, added to
// (or, count negative, taken from) a and b.
inline void add_shifted(Tracked *a, Tracked *b, double y, double c, double count) {
  double t = y - c, q = t * t;
  double kt = count * t, kq = count * q, k = std::fabs(count);
  a->add(kt, shifted_margin * (shifted_error(k, t) + unit_roundoff * std::fabs(kt)));
  b->add(kq, shifted_margin * (square_term_error(k, q) + unit_roundoff * std::fabs(kq)));
}

// Sums of the shifted values between the ends, formed in any order.
struct ShiftedSums {
  double a = 0, b = 0, n = 0, m = 0; // m: the sum of |y|
};

// The terms k (y - c) and k (y - c)^2 of many groups (k positions each
// holding y), summed in one sweep in any order instead of one bounded step at
// a time (Lemma 4): each term's own error is bounded as add_shifted bounds
// it, and the m additions of a sum by m u times the sum of the terms'
// magnitudes (no partial sum exceeds it). Also the sum of k |y|
// (non-negative terms).
struct GroupSums {
  double a = 0, a_err = 0, a_mag = 0, b = 0, b_err = 0, b_mag = 0, abs = 0, m = 0;
  void add(double y, double c, double k) {
    double t = y - c, q = t * t;
    double kt = k * t, kq = k * q, ak = std::fabs(k);
    a += kt;
    b += kq;
    a_mag += std::fabs(kt);
    b_mag += std::fabs(kq);
    a_err += shifted_error(ak, t);
    b_err += square_term_error(ak, q);
    abs += ak * std::fabs(y);
    m += 1;
  }
  void add(const GroupSums &o) {
    a += o.a, a_err += o.a_err, a_mag += o.a_mag, b += o.b, b_err += o.b_err, b_mag += o.b_mag, abs += o.abs, m += o.m;
  }
  // Adds the sums to (or, minus, takes them from) the bounded sums ta and tb.
  void into(Tracked *ta, Tracked *tb, bool minus) const {
    const double g = group_count_margin * (m + 2) * unit_roundoff;
    ta->add(minus ? -a : a, up(group_margin * (a_err + unit_roundoff * a_mag) + g * a_mag));
    tb->add(minus ? -b : b, up(group_margin * (b_err + unit_roundoff * b_mag) + g * b_mag));
  }
  // Bounds on the real sum of k |y|, above and below.
  double abs_hi() const { return up(abs * (1 + group_count_margin * (m + 2) * unit_roundoff)); }
  double abs_lo() const { return down(abs * (1 - group_count_margin * (m + 2) * unit_roundoff)); }
};

// The real sums of n values between the ends from their sums computed in
// any order in one pass at shift c (Lemma 5). For n terms t_i = fl(y_i - c),
// q_i = fl(t_i^2): the computed b is within gamma_n sum q of sum q, which is
// within 3.1 u sum q + n 2^-1074 of B; sum |t| <= sqrt(n sum t^2),
// sum t^2 <= (sum q + n 2^-1074)(1 + u), so a is within (n + 1) u (with
// margin) sum |t| of A. A value that entered as y = 0 for a y below DBL_MIN
// moves A by less than DBL_MIN and B by less than DBL_MIN (2 |c| + DBL_MIN).
struct InnerBounds {
  double a_err, b_err, abs_hi;
};
inline double inner_b_error(double n, double b, double c) {
  return inner_margin *
         ((n + inner_b_terms) * unit_roundoff * b + n * underflow_eta + n * DBL_MIN * (2 * std::fabs(c) + DBL_MIN));
}
inline double inner_a_error(double n, double abs_t) {
  return inner_margin * ((n + inner_a_terms) * unit_roundoff * abs_t + n * DBL_MIN);
}
inline InnerBounds inner_bounds(const ShiftedSums &s, double c) {
  const double n = s.n;
  InnerBounds r;
  r.b_err = inner_b_error(n, s.b, c);
  const double abs_t =
      inner_abs_margin * std::sqrt(n * (s.b * (1 + inner_margin * (n + 1) * unit_roundoff) + n * underflow_eta));
  r.a_err = inner_a_error(n, abs_t);
  // sum |y| of the values between the ends, bounded above: any order of
  // summation of non-negative terms, and DBL_MIN for each value entered as 0.
  r.abs_hi = up(s.m * (1 + inner_margin * (n + 1) * unit_roundoff) + inner_abs_margin * n * DBL_MIN);
  return r;
}

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_BOUNDS_HPP
