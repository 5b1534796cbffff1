// The certificate checks of the fast Grubbs test (grubbs_check.hpp): the
// plain iteration's quantities formed afresh, and the check that ends the
// program when a bound misses its quantity.
#include "engine/grubbs_check.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/grubbs_bounds.hpp"

namespace grubbs {

namespace {

// a + b exactly as hi + lo (Knuth's two-sum, no branch).
void two_sum(double a, double b, double *hi, double *lo) {
  const double s = a + b, bb = s - a;
  *lo = (a - (s - bb)) + (b - bb);
  *hi = s;
}

// a a exactly as hi + lo where nothing overflows or underflows (Dekker's
// split; no fused multiply-add is contracted in this build).
void two_square(double a, double *hi, double *lo) {
  const double split = 134217729.0; // 2^27 + 1
  const double p = a * a, t = split * a, ah = t - (t - a), al = a - ah;
  *hi = p;
  *lo = ((ah * ah - p) + 2 * ah * al) + al * al;
}

// A double-double sum: its value hi + lo is within a relative few u^2 of the
// real sum of its terms' magnitudes per term added.
struct Sum2 {
  double hi = 0, lo = 0;
  void add(double h, double l) {
    double s, e;
    two_sum(hi, h, &s, &e);
    e += lo + l;
    two_sum(s, e, &hi, &lo);
  }
};

} // namespace

PlainState plain_state(const double *x, const std::vector<int> &removed, int length, double s, double c) {
  PlainState p;
  double sum = 0, mags = 0;
  for (Runs r = runs_from(removed, 0, length); r.next();)
    for (int i = r.i0; i < r.i1; i++)
      if (finite_value(x[i])) {
        sum += x[i] * s;
        p.n++;
      }
  p.sum = sum;
  p.mean = sum / p.n;
  double v = 0, best = -1;
  Sum2 a, b;
  for (Runs r = runs_from(removed, 0, length); r.next();)
    for (int i = r.i0; i < r.i1; i++) {
      if (!finite_value(x[i])) continue;
      const double y = x[i] * s, d = deviation(y, p.mean);
      v += d * d;
      if (d > best) {
        best = d;
        p.candidate = y;
      }
      // y - c exactly as th + tl, (y - c)^2 as th^2 + 2 th tl + tl^2.
      double th, tl, qh, ql;
      two_sum(y, -c, &th, &tl);
      a.add(th, tl);
      two_square(th, &qh, &ql);
      b.add(qh, ql + (2 * th * tl + tl * tl));
      mags += std::fabs(th) + th * th;
    }
  p.v = v;
  p.sd = std::sqrt(v / (p.n - 1));
  p.g = std::fabs((p.candidate - p.mean) / p.sd);
  // The double-double sums' own rounding, the neglected cross terms, and
  // the y below DBL_MIN whose product is not exact, all far below any
  // allowance of the bounds.
  const double n = p.n, tol = 8 * n * unit_roundoff * unit_roundoff * mags;
  p.a_hi = a.hi;
  p.a_lo = a.lo;
  p.a_tol = tol;
  p.b_hi = b.hi;
  p.b_lo = b.lo;
  p.b_tol = tol + 8 * n * underflow_eta;
  return p;
}

void certify(double lo, double value, double hi, const char *lemma, const char *what) {
  if (lo <= value && value <= hi) return;
  std::fprintf(stderr, "vexaro: certificate of %s broken: %s [%.17g, %.17g] misses %.17g\n", lemma, what, lo, hi,
               value);
  std::abort();
}

void certify(double lo, double hi, double sum_hi, double sum_lo, double tol, const char *lemma, const char *what) {
  // lo - sum_hi and sum_hi - hi are exact where the bound is tight.
  if ((lo - sum_hi) - sum_lo <= tol && (sum_hi - hi) + sum_lo <= tol) return;
  std::fprintf(stderr, "vexaro: certificate of %s broken: %s [%.17g, %.17g] misses %.17g (+ %.3g)\n", lemma, what, lo,
               hi, sum_hi, sum_lo);
  std::abort();
}

void certify(bool holds, const char *lemma, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "vexaro: certificate of %s broken: %s\n", lemma, what);
  std::abort();
}

} // namespace grubbs
