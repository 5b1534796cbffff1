// The iterative two-sided Grubbs outlier test: the value farthest from the
// mean of the values still in play is tested against the critical value for
// the whole sequence's length; an outlier is taken out of play and the test
// repeats, otherwise it ends.
//
// Every decision is the one the plain iteration (grubbs_plain.cpp) makes on
// the values y = x * scale, scale the power of two that brings the largest
// finite magnitude still in play near 1 (grubbs::scale_for): the mean
// m is the sequential sum of the values in play, in position order, divided by
// their count n; the deviations are |y - m|, the first largest one wins; the
// variance V / (n - 1) has V the sequential sum of the squared deviations.
// What is computed differently is how those decisions are reached:
//
// - The candidate is always the largest or the smallest value in play (the
//   deviation does not decrease outward from the mean), so the values at both
//   ends are gathered once (grubbs_ends.hpp) and the candidate and the
//   position taken out are found there. The first gathering keeps as many as
//   a rough run of the test on a sample of the values expects it to take,
//   when that is more than its default.
// - The sequential sums are not formed at all while the bounds decide. One
//   pass sums, in any order, the shifted values t = y - c and t^2 of the values
//   between the two ends (c a value near the mean, so the squares do not
//   cancel); the ends' values enter one by one. With the rounding of every
//   step bounded (Tracked), the real sums A = sum (y - c) and B = sum (y - c)^2
//   of the values in play lie in known intervals, and so do the real mean
//   mu = c + A / n and Q = sum (y - mu)^2 = B - A^2 / n. The plain mean is the
//   real sum rounded step by step: each step rounds by at most u times its
//   partial sum, and every partial sum is at most (1 + n u) sum |y|, so the
//   plain sum is within u n (1 + n u) sum |y| of the real one, with
//   sum |y| <= n |c| + sqrt(n B), or below a bounded sum of |y| of its own
//   (much the tighter where the tails are heavy). Where that leaves open
//   which end deviates more, the plain sum is bounded again through the
//   magnitudes of its partial sums (PlainAnchor), formed on the tool's
//   threads, which is far tighter for values of both signs. The plain V rounds each
//   deviation and each square by a relative u (plus an absolute 2^-1074
//   where a square underflows) and each of its n - 1 additions of
//   non-negative terms by a relative u, so it lies within a relative
//   (n + 3) u (with margin) of the real T(m) = sum (y - m)^2, and the
//   identity T(m) = Q + n (m - mu)^2 bounds T over the interval of m.
// - Every later step (mean, deviation, the division by n - 1, the square root,
//   G) is a rounded operation that is monotone in its arguments, so evaluating
//   it at the ends of the intervals bounds what the plain iteration computes.
//   The top value is the candidate for sure when its lowest deviation beats
//   the highest of the bottom value and of every value inward of it; then its
//   value is the candidate whichever of its positions comes first. A stop
//   needs no candidate: no deviation exceeds the larger of the two ends'
//   highest. When the bounds decide, the decision is taken; when they do not,
//   the iteration is decided exactly: the mean from a sequential pass, then
//   the squared deviations and the first largest one from a second, and the
//   bounded sums start again from that mean.
// - Where many values are taken out, most iterations are decided in runs
//   (certified_run): bounds on the plain sum and the plain standard
//   deviation made once hold for up to 1024 iterations that each take out an
//   end's value, so each of them costs a mean interval and two comparisons.
// - The scale only grows as values are taken out. The real sums, their
//   bounds and the shift scale exactly with it; only the allowance for values
//   that underflowed at the old scale is added, so a change of scale needs no
//   pass. The shift is 0 unless the mean lies outside the spread, so that it
//   stays near the mean however far the scale moves. Error carried from
//   values taken out is measured against what summing afresh would leave at
//   the current size: the ends' sums are then formed again from their groups,
//   those between the ends by a pass, and only when the bounds did not decide.
// - Once more than half of what the passes read is out of play, the values in
//   play are compacted, so a test that takes out most of its values makes
//   each removal cheap; the ends are gathered again when they run out, with
//   four times the values or as many as a rough run of the test on a sample
//   expects it to take (at most a quarter of those in play).
// - Sequences that are short, or whose ends cannot be gathered compactly, are
//   decided exactly every iteration, still without rebuilding any work vector
//   and without a scaled copy: the values are scaled as they are read, which
//   is exactly what the plain iteration's copy holds.
// - A trace (outlier_sieve_traced) records each iteration from what decided
//   it: the position and value taken out, or kept, and bounds on the plain
//   G from the intervals that decided (G itself where decided exactly). A
//   stop needs no candidate, but the trace names it: where the bounds leave
//   it open, the last iteration is decided again exactly.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <cstring>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/grubbs_ends.hpp"
#include "engine/out_of_memory.hpp"
#include "engine/threads.hpp"
#include "engine/grubbs_tuned.hpp"
#include "toolkit/vec.h"

namespace {

using grubbs::End;
using grubbs::EndCollector;
using grubbs::Group;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double unit_roundoff = 0x1p-53; // unit roundoff of round to nearest
constexpr double underflow_eta = 0x1p-1074; // bounds the absolute error of a result that underflows
constexpr int min_fast_default = 1 << 14;
constexpr int ends_default = 1024;
// A gathering sized from an estimate keeps this many values for each one the
// estimate expects an end to give up.
constexpr double take_room = 1.4;
constexpr int shift_sample = 1024;

// The deviation as the plain iteration forms it: y - mean, negated when below 0.
double deviation(double v, double mean) {
  double d = v - mean;
  return d < 0 ? -d : d;
}

// Round to nearest puts a result within half an ulp of the real one, so the
// neighbouring double outward bounds it: std::nextafter toward the infinity
// on that side, written out since every bounded decision takes dozens.
double up(double x) {
  if (!(x < infinity)) return x;
  if (x == 0) return 0x1p-1074;
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = x > 0 ? bits + 1 : bits - 1;
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}
double down(double x) { return -up(-x); }

bool finite(double v) { return std::fabs(v) <= DBL_MAX; }

// x when keep holds, +0 otherwise, without a branch (the values a pass
// leaves out come at random).
inline double only_if(bool keep, double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= uint64_t(0) - uint64_t(keep);
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}
double ulp(double x) { return up(std::fabs(x)) - std::fabs(x); }

// A sum that holds a real quantity to within err. Each term comes with a bound
// on its own error; the addition's rounding (u times the new sum) is added to
// err. The increments are computed in double, so they carry a margin of 1%,
// far more than the relative rounding of fewer than 2^31 additions to err.
struct Tracked {
  double sum = 0, err = 0;
  void add(double t, double t_err) {
    sum += t;
    err += 1.01 * (t_err + unit_roundoff * std::fabs(sum));
  }
  double lo() const { return down(sum - err); }
  double hi() const { return up(sum + err); }
};

// The real terms y - c and (y - c)^2 for count positions holding y, added to
// (or, count negative, taken from) a and b. t = fl(y - c) is within u |t| (1 +
// u) of y - c; q = fl(t t) is within 2.01 u t^2 of (y - c)^2 from t's error,
// plus u t^2 + 2^-1074 from its own rounding, and t^2 <= (q + 2^-1074)(1 + u).
void add_shifted(Tracked *a, Tracked *b, double y, double c, double count) {
  double t = y - c, q = t * t;
  double kt = count * t, kq = count * q, k = std::fabs(count);
  a->add(kt, 1.01 * (k * unit_roundoff * std::fabs(t) + unit_roundoff * std::fabs(kt)));
  b->add(kq, 1.01 * (k * (3.1 * unit_roundoff * q + 2 * underflow_eta) + unit_roundoff * std::fabs(kq)));
}

// Sums of the shifted values between the ends, formed in any order.
struct ShiftedSums {
  double a = 0, b = 0, n = 0, m = 0; // m: the sum of |y|
};

// The terms k (y - c) and k (y - c)^2 of many groups (k positions each
// holding y), summed in one sweep in any order instead of one bounded step at
// a time: each term's own error is bounded as add_shifted bounds it, and the
// m additions of a sum by m u times the sum of the terms' magnitudes (no
// partial sum exceeds it). Also the sum of k |y| (non-negative terms).
struct GroupSums {
  double a = 0, a_err = 0, a_mag = 0, b = 0, b_err = 0, b_mag = 0, abs = 0, m = 0;
  void add(double y, double c, double k) {
    double t = y - c, q = t * t;
    double kt = k * t, kq = k * q, ak = std::fabs(k);
    a += kt;
    b += kq;
    a_mag += std::fabs(kt);
    b_mag += std::fabs(kq);
    a_err += ak * unit_roundoff * std::fabs(t);
    b_err += ak * (3.1 * unit_roundoff * q + 2 * underflow_eta);
    abs += ak * std::fabs(y);
    m += 1;
  }
  void add(const GroupSums &o) {
    a += o.a, a_err += o.a_err, a_mag += o.a_mag, b += o.b, b_err += o.b_err, b_mag += o.b_mag, abs += o.abs,
        m += o.m;
  }
  // Adds the sums to (or, minus, takes them from) the bounded sums ta and tb.
  void into(Tracked *ta, Tracked *tb, bool minus) const {
    const double g = 1.03 * (m + 2) * unit_roundoff;
    ta->add(minus ? -a : a, up(1.02 * (a_err + unit_roundoff * a_mag) + g * a_mag));
    tb->add(minus ? -b : b, up(1.02 * (b_err + unit_roundoff * b_mag) + g * b_mag));
  }
  // Bounds on the real sum of k |y|, above and below.
  double abs_hi() const { return up(abs * (1 + 1.03 * (m + 2) * unit_roundoff)); }
  double abs_lo() const { return down(abs * (1 - 1.03 * (m + 2) * unit_roundoff)); }
};

// The two loops that read every value, in SSE2 (every x86-64 has it) with a
// plain form elsewhere; the lanes only change the order of sums that are
// bounded whatever their order.
//
// offer_beyond: offers x[i] at position i (at[i] in the values as given, or
// i when at is null) to ends for every finite value beyond its cuts, and
// counts the values that are not finite into *nonfinite. Most values lie
// inside both cuts, so four at a time are compared with them; the cuts move
// outward only as values are offered.
// add_shifted_run: adds t = y - c and t^2 for y = x * s with lo <= x <= hi
// (never NaN or infinite when lo and hi are finite) to r. The values are told
// apart from the ends in their own unit: scaling may merge neighbours that
// underflow, and the ends hold values by their own unit too. A value with
// |x| < tiny (= DBL_MIN / s) enters as y = 0: its y would be below DBL_MIN,
// and making it costs many times an ordinary product on most machines; the
// bounds allow for the difference (set_inner).
// One value of add_shifted_run.
inline void add_shifted_one(double x, double s, double c, double lo, double hi, double tiny, ShiftedSums *r) {
  double y = std::fabs(x) >= tiny ? x * s : 0.0;
  if (x >= lo && x <= hi) {
    double t = y - c;
    r->a += t;
    r->b += t * t;
    r->m += std::fabs(y);
    r->n += 1;
  }
}

#if defined(__SSE2__)
void offer_beyond(const double *x, const int *at, int i0, int i1, EndCollector *ends, int *nonfinite) {
  const __m128d big = _mm_set1_pd(DBL_MAX), neg_big = _mm_set1_pd(-DBL_MAX);
  __m128d vhi = _mm_set1_pd(ends->top_above()), vlo = _mm_set1_pd(ends->bottom_below());
  __m128i fin = _mm_setzero_si128();
  int i = i0, bad = 0;
  for (; i + 4 <= i1; i += 4) {
    __m128d v0 = _mm_loadu_pd(x + i), v1 = _mm_loadu_pd(x + i + 2);
    __m128d b0 = _mm_or_pd(_mm_cmpgt_pd(v0, vhi), _mm_cmplt_pd(v0, vlo));
    __m128d b1 = _mm_or_pd(_mm_cmpgt_pd(v1, vhi), _mm_cmplt_pd(v1, vlo));
    // -1 in a lane per finite value
    fin = _mm_add_epi64(fin, _mm_castpd_si128(_mm_and_pd(_mm_cmple_pd(v0, big), _mm_cmpge_pd(v0, neg_big))));
    fin = _mm_add_epi64(fin, _mm_castpd_si128(_mm_and_pd(_mm_cmple_pd(v1, big), _mm_cmpge_pd(v1, neg_big))));
    int beyond = _mm_movemask_pd(b0) | _mm_movemask_pd(b1) << 2;
    if (beyond == 0) continue;
    for (int k = 0; k < 4; k++) {
      const double v = x[i + k];
      if ((beyond >> k & 1) && finite(v) && (v > ends->top_above() || v < ends->bottom_below()))
        ends->offer(v, i + k, at ? at[i + k] : i + k);
    }
    vhi = _mm_set1_pd(ends->top_above());
    vlo = _mm_set1_pd(ends->bottom_below());
  }
  long long f[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(f), fin);
  bad += (i - i0) + int(f[0] + f[1]);
  for (; i < i1; i++) {
    const double v = x[i];
    if (!finite(v)) bad++;
    else if (v > ends->top_above() || v < ends->bottom_below()) ends->offer(v, i, at ? at[i] : i);
  }
  *nonfinite += bad;
}

void add_shifted_run(const double *x, int n, double s, double c, double lo, double hi, double tiny, ShiftedSums *r) {
  const __m128d vs = _mm_set1_pd(s), vc = _mm_set1_pd(c), vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
  const __m128d vtiny = _mm_set1_pd(tiny), vabs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0, m0 = a0, m1 = a0;
  __m128i n0 = _mm_setzero_si128(), n1 = n0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128d x0 = _mm_loadu_pd(x + i), x1 = _mm_loadu_pd(x + i + 2);
    __m128d x2 = _mm_loadu_pd(x + i + 4), x3 = _mm_loadu_pd(x + i + 6);
    __m128d in0 = _mm_and_pd(_mm_cmpge_pd(x0, vlo), _mm_cmple_pd(x0, vhi));
    __m128d in1 = _mm_and_pd(_mm_cmpge_pd(x1, vlo), _mm_cmple_pd(x1, vhi));
    __m128d in2 = _mm_and_pd(_mm_cmpge_pd(x2, vlo), _mm_cmple_pd(x2, vhi));
    __m128d in3 = _mm_and_pd(_mm_cmpge_pd(x3, vlo), _mm_cmple_pd(x3, vhi));
    x0 = _mm_and_pd(x0, _mm_cmpge_pd(_mm_and_pd(x0, vabs), vtiny));
    x1 = _mm_and_pd(x1, _mm_cmpge_pd(_mm_and_pd(x1, vabs), vtiny));
    x2 = _mm_and_pd(x2, _mm_cmpge_pd(_mm_and_pd(x2, vabs), vtiny));
    x3 = _mm_and_pd(x3, _mm_cmpge_pd(_mm_and_pd(x3, vabs), vtiny));
    __m128d y0 = _mm_mul_pd(x0, vs), y1 = _mm_mul_pd(x1, vs), y2 = _mm_mul_pd(x2, vs), y3 = _mm_mul_pd(x3, vs);
    __m128d t0 = _mm_and_pd(_mm_sub_pd(y0, vc), in0), t1 = _mm_and_pd(_mm_sub_pd(y1, vc), in1);
    __m128d t2 = _mm_and_pd(_mm_sub_pd(y2, vc), in2), t3 = _mm_and_pd(_mm_sub_pd(y3, vc), in3);
    a0 = _mm_add_pd(a0, t0);
    a1 = _mm_add_pd(a1, t1);
    a2 = _mm_add_pd(a2, t2);
    a3 = _mm_add_pd(a3, t3);
    b0 = _mm_add_pd(b0, _mm_mul_pd(t0, t0));
    b1 = _mm_add_pd(b1, _mm_mul_pd(t1, t1));
    b2 = _mm_add_pd(b2, _mm_mul_pd(t2, t2));
    b3 = _mm_add_pd(b3, _mm_mul_pd(t3, t3));
    m0 = _mm_add_pd(m0, _mm_add_pd(_mm_and_pd(_mm_and_pd(y0, vabs), in0), _mm_and_pd(_mm_and_pd(y1, vabs), in1)));
    m1 = _mm_add_pd(m1, _mm_add_pd(_mm_and_pd(_mm_and_pd(y2, vabs), in2), _mm_and_pd(_mm_and_pd(y3, vabs), in3)));
    // a lane of in is -1 where the value is counted
    n0 = _mm_sub_epi64(n0, _mm_add_epi64(_mm_castpd_si128(in0), _mm_castpd_si128(in1)));
    n1 = _mm_sub_epi64(n1, _mm_add_epi64(_mm_castpd_si128(in2), _mm_castpd_si128(in3)));
  }
  long long cnt[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(cnt), _mm_add_epi64(n0, n1));
  r->n += double(cnt[0] + cnt[1]);
  double a[2], b[2];
  _mm_storeu_pd(a, _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3)));
  _mm_storeu_pd(b, _mm_add_pd(_mm_add_pd(b0, b1), _mm_add_pd(b2, b3)));
  r->a += a[0] + a[1];
  r->b += b[0] + b[1];
  _mm_storeu_pd(a, _mm_add_pd(m0, m1));
  r->m += a[0] + a[1];
  for (; i < n; i++) add_shifted_one(x[i], s, c, lo, hi, tiny, r);
}
#else
void offer_beyond(const double *x, const int *at, int i0, int i1, EndCollector *ends, int *nonfinite) {
  int bad = 0;
  for (int i = i0; i < i1; i++) {
    const double v = x[i];
    if (!finite(v)) bad++;
    else if (v > ends->top_above() || v < ends->bottom_below()) ends->offer(v, i, at ? at[i] : i);
  }
  *nonfinite += bad;
}

void add_shifted_run(const double *x, int n, double s, double c, double lo, double hi, double tiny, ShiftedSums *r) {
  for (int i = 0; i < n; i++) add_shifted_one(x[i], s, c, lo, hi, tiny, r);
}
#endif

// How an iteration was decided from the bounded sums.
enum class Verdict {
  stop,      // the candidate is no outlier: the test ends
  take,      // the candidate is an outlier
  undecided, // the bounds do not decide: decide exactly
  regather,  // an end without groups may hold the candidate: gather again
};

// The largest finite magnitude among the values in play, as the last pass
// that looked at every value found it, with how many hold it and the next
// smaller one. Taking out a value of the largest magnitude counts down; when
// none is left the next one is the largest, how many hold it unknown, and
// taking one of those out leaves the largest unknown until a pass looks again.
struct Magnitudes {
  double first = 0, second = 0;
  int count = 0; // -1: unknown
  bool known = false;
  void add(double a) {
    known = true;
    if (a > first) {
      second = first;
      first = a;
      count = 1;
    } else if (a == first) {
      count++;
    } else if (a > second) {
      second = a;
    }
  }
  void take(double a) {
    if (!known || a != first) return;
    if (count < 0) known = false;
    else if (--count == 0) {
      first = second;
      count = -1;
    }
  }
};

// A bound on the plain sum of the values in play, carried through the values
// taken out since it was made, that does not grow with n sum |y| as the bound
// from the real sums does: it grows with the magnitudes of the partial sums,
// which stay far smaller wherever the values have both signs or a mean small
// beside their spread.
//
// Two kinds. An exact anchor is the plain sum ŝ as an exact pass formed it,
// with E0 = u sum |ŝ_i| bounding the rounding of all its steps. A real anchor
// is the real sum s of the values (with its own error) and E0 = u sum |s_i|
// from the real partial sums, formed in parallel without the plain sum. For a
// later set in play (R' taken out since, over N steps), a value y of R' at
// position p moves only the N - p partial sums from p on, by |y|: with
// P = sum over R' of |y| (N - p) / N, the plain partial sums differ from the
// anchor's by N P in all plus the rounding of both, so the plain sum's
// rounding E' obeys E' <= E0 + u N (P + E0 + E') (exact) or
// E' <= E0 + u N (P + E') (real), and the plain sum lies within E0 + E'
// (exact) or E' (real) of the anchor's sum less the values taken out.
// Values taken out from both ends largely cancel in the partial sums: the
// shifts can also be measured, as the sum over the partial sums of the
// magnitude of the values taken out before them (their sum in position
// order), and that measure replaces N P when it is smaller.
struct PlainAnchor {
  bool valid = false;
  bool exact = false;
  // No value in play lay below DBL_MIN at the anchor's scale, so the sums
  // scale exactly with a larger power of two.
  bool scalable = false;
  Tracked sum; // the anchor's sum less the values taken out since
  double e0 = 0, taken_abs = 0;
  int taken = 0;        // values taken out since
  size_t first = 0;     // where they start in the list of positions taken out
  bool measured = false; // taken_abs holds their shifts as measured, none taken since

  // Bounds on the plain sum over n_steps additions.
  void bounds(double n_steps, double *lo, double *hi) const {
    const double un = 1.01 * unit_roundoff * n_steps;
    const double e1 = 1.01 * (e0 + un * (taken_abs + (exact ? e0 : 0.0))) / (1 - un);
    const double e = up((exact ? up(e0 + e1) : e1) * (1 + 2 * unit_roundoff));
    *lo = down(sum.lo() - e);
    *hi = up(sum.hi() + e);
  }
  // y taken out at a position with the given share of the N steps at or
  // after it.
  void take(double y, double share) {
    sum.add(-y, 0);
    taken_abs = up(taken_abs + up(std::fabs(y) * share));
    taken++;
    measured = false;
  }
  // A new power of two f times the last.
  void rescale(double f) {
    if (!scalable) valid = false;
    sum.sum *= f;
    sum.err *= f;
    e0 *= f;
    taken_abs *= f;
  }
};

class Sieve {
 public:
  Sieve(const double *x, int n, double alpha, int min_fast, int ends, int stretch, std::vector<int> *order,
        GrubbsWork *work, std::vector<GrubbsDecision> *trace)
      : values_(x), length_(n), x_(x), n_(n), keep_(ends), stretch_(stretch), order_(order), work_(work),
        trace_(trace) {
    g_crit_ = grubbs::critical_value(n, alpha);
    inverse_length_ = up(1.0 / n);
    setup(min_fast);
  }

  void run() {
    while (in_play_ > 0) {
      if (removed_.size() >= 4096 && 2 * removed_.size() > size_t(n_)) compact();
      if (fast_ && !top_.outermost() && !bottom_.outermost()) {
        regather();
        continue;
      }
      update_scale();
      if (run_wait_ > 0) {
        run_wait_--;
      } else if (fast_ && certified_run() > 0) {
        continue;
      } else {
        run_wait_ = 16;
      }
      Choice c;
      Verdict verdict = fast_ && in_play_ >= 2 ? bounded_decision(&c) : Verdict::undecided;
      // Bounds loose from the error carried since the last sums are tried
      // again from fresh ones before the iteration is decided exactly: the
      // ends' sums first (a walk over their groups), then all (a pass).
      if (verdict == Verdict::undecided && fast_ && in_play_ >= 2 && ends_error_grown()) {
        rebase_ends();
        verdict = bounded_decision(&c);
      }
      // A candidate the interval of the plain mean leaves open is tried again
      // with a fresh anchor for the plain sum.
      if (verdict == Verdict::undecided && fast_ && in_play_ >= 2 && tie_ && anchor_.valid && anchor_.taken > 0 &&
          !anchor_.measured && measure_shifts()) {
        verdict = bounded_decision(&c);
      }
      if (verdict == Verdict::undecided && fast_ && in_play_ >= 2 && tie_ && !(anchor_.valid && anchor_.taken == 0)) {
        real_anchor();
        verdict = bounded_decision(&c);
      }
      if (verdict == Verdict::undecided && fast_ && in_play_ >= 2 && inner_error_grown()) {
        rebase();
        verdict = bounded_decision(&c);
      }
      if (verdict == Verdict::regather) {
        regather();
        continue;
      }
      bool take;
      if (verdict != Verdict::undecided) {
        count(&GrubbsWork::bounded);
        take = verdict == Verdict::take;
      } else {
        take = exact_decision(&c);
        count(&GrubbsWork::exact);
      }
      iterations_++;
      if (!take) {
        if (trace_) trace_kept(c, verdict != Verdict::undecided);
        break;
      }
      if (trace_) note_taken(c.g_lo, c.g_hi);
      take_out(c);
    }
    // The summary and the result read neither end: their room is given back
    // before the result's is made.
    top_ = End{};
    bottom_ = End{};
  }

  // The positions out of play, ascending: the values that were never in play
  // (found by a last pass when there are any) merged with those taken out,
  // sorted, or marked when they are many.
  ivec result() {
    ivec r = ivec_new(bad_ + int(taken_.size()));
    const bool many = taken_.size() > size_t(length_ / 16);
    if (!many) grubbs::sort_positions(taken_.data(), taken_.size());
    if (bad_ == 0 && !many) {
      std::copy(taken_.begin(), taken_.end(), r);
      return r;
    }
    std::vector<unsigned char> marks;
    if (many) {
      marks.assign(size_t(length_), 0);
      for (int p : taken_) marks[size_t(p)] = 1;
      taken_.clear();
    }
    count(&GrubbsWork::passes);
    const int last = ivec_length(r) - 1;
    int k = 0;
    // [i0, i1) holds no position taken out but those marked; stop follows it.
    const unsigned char *mark = many ? marks.data() : nullptr;
    auto collect = [&](int i0, int i1, int stop) {
      for (int i = i0; i < i1; i++) {
        int out = int(!(std::fabs(values_[i]) <= DBL_MAX));
        if (mark) out |= mark[i];
        if (k < last) {
          r[k] = i; // kept only when out of play
          k += out;
        } else if (out) {
          r[k++] = i;
        }
      }
      if (stop < length_) r[k++] = stop;
    };
    int i = 0;
    for (int p : taken_) {
      collect(i, p, p);
      i = p + 1;
    }
    collect(i, length_, length_);
    return r;
  }

  void summarize(GrubbsSummary *s) {
    s->n = length_;
    s->g_crit = g_crit_;
    s->iterations = iterations_;
    s->last_mean = s->last_sd = not_a_number;
    if (iterations_ == 0) return;
    double mean = exact_mean();
    double v = squared_deviations(mean);
    s->last_mean = mean / scale_;
    s->last_sd = std::sqrt(v / (in_play_ - 1)) / scale_;
  }

 private:
  // What an iteration decided to take out: a position of a gathered group, or
  // the last position in play whose scaled value equals value. The bounds on
  // the plain G are kept for a trace (a stop from the bounds fills them, and
  // the candidate only where the bounds name it).
  struct Choice {
    End *end = nullptr;
    Group *group = nullptr;
    double value = 0; // scaled
    double g_lo = 0, g_hi = infinity;
  };

  // The workers a pass shared among the tool's threads uses: one per stretch
  // of the sequence, at most the tool's threads.
  int shared_workers() const { return workers_for(size_t(n_), size_t(stretch_)); }

  void count(int GrubbsWork::*field) {
    if (work_) work_->*field += 1;
  }

  double scaled(double x) const { return x * scale_; }

  // f(i0, i1) over the runs of positions in play (not taken out), in order.
  template <class F> void segments(F f) {
    sort_removed();
    runs_in(0, n_, f);
  }

  // The runs of positions in play within [first, last), one at a time and
  // in order: next() makes [i0, i1) the next one, false when none is left.
  // removed_ must be sorted.
  struct Runs {
    const int *r, *r_end; // the positions taken out from i on
    int i, last, i0 = 0, i1 = 0;
    bool next() {
      while (i < last) {
        const int stop = r != r_end && *r < last ? *r : last;
        i0 = i;
        i1 = stop;
        i = stop + 1;
        if (stop < last) ++r;
        if (i1 > i0) return true;
      }
      return false;
    }
  };
  Runs runs_from(int first, int last) const {
    const int *end = removed_.data() + removed_.size();
    return Runs{std::lower_bound(removed_.data(), end, first), end, first, last};
  }

  // f(i0, i1) over the runs of positions in play within [first, last), in
  // order; removed_ must be sorted.
  template <class F> void runs_in(int first, int last, F f) const {
    for (Runs h = runs_from(first, last); h.next();) f(h.i0, h.i1);
  }

  // A pass shared among the tool's threads: the sequence cut into one
  // stretch per part, and f(part, i0, i1) over the runs in play of each
  // stretch, in order, each stretch on a thread of its own.
  template <class Part, class F> void shared_pass(std::vector<Part> &parts, F f) {
    sort_removed();
    struct Job {
      const Sieve *sieve;
      std::vector<Part> *parts;
      const F *f;
    } job{this, &parts, &f};
    run_workers(int(parts.size()), [](void *p, int w) {
      const Job &j = *static_cast<const Job *>(p);
      const int64_t n = j.sieve->n_, workers = int64_t(j.parts->size());
      Part &part = (*j.parts)[size_t(w)];
      j.sieve->runs_in(int(n * w / workers), int(n * (w + 1) / workers), [&](int i0, int i1) { (*j.f)(part, i0, i1); });
    }, &job);
  }

  // The values in play, in position order, become the sequence the passes
  // read, so that they no longer step over the positions taken out; the
  // ends' entries follow them to their new places.
  void compact() {
    count(&GrubbsWork::passes);
    std::vector<double> xs;
    std::vector<int> ps, moved;
    xs.reserve(size_t(in_play_));
    ps.reserve(size_t(in_play_));
    if (fast_) moved.assign(size_t(n_), 0);
    segments([&](int i0, int i1) {
      for (int i = i0; i < i1; i++)
        if (finite(x_[i])) {
          if (fast_) moved[size_t(i)] = int(xs.size());
          xs.push_back(x_[i]);
          ps.push_back(positions_.empty() ? i : positions_[size_t(i)]);
        }
    });
    if (fast_)
      for (End *end : {&top_, &bottom_})
        for (grubbs::Entry &e : end->entries) e.pos = moved[size_t(e.pos)];
    compact_ = std::move(xs);
    positions_ = std::move(ps);
    x_ = compact_.data();
    n_ = int(compact_.size());
    removed_.clear();
    sorted_ = 0;
  }

  // One pass: the values out of play from the start (NaN and infinities), the
  // largest finite magnitude and, for long sequences, the two ends; then the
  // scale, the shift and the sums between the ends.
  void setup(int min_fast) {
    bool gather = n_ >= min_fast && n_ >= 4 * keep_;
    count(&GrubbsWork::passes);
    double top_above = -infinity, bottom_below = infinity;
    if (gather) widen_first_gathering(&top_above, &bottom_below);
    EndCollector ends(gather ? keep_ : 1, top_above, bottom_below);
    double largest = 0;
    if (gather) {
      gather_ends(&ends, true);
      // An end that kept nothing beyond its cut holds no value beyond it,
      // and the cut is a value of the sequence (from the sample).
      largest = std::max({ends.largest(), finite(top_above) ? std::fabs(top_above) : 0.0,
                          finite(bottom_below) ? std::fabs(bottom_below) : 0.0});
    } else {
      int bad = 0;
      for (int i = 0; i < n_; i++) {
        double a = std::fabs(x_[i]);
        bool ok = a <= DBL_MAX;
        bad += ok ? 0 : 1;
        if (ok) mags_.add(a);
      }
      bad_ = bad;
      largest = mags_.first;
    }
    in_play_ = n_ - bad_;
    scale_ = grubbs::scale_for(largest);
    fast_ = gather && in_play_ >= 4 * keep_;
    if (fast_) ends.finish(&top_, &bottom_);
    else if (gather) magnitude_pass();
    choose_shift();
    rebase();
  }

  // A heavy-tailed sequence gives up many more values at its ends than the
  // first gathering keeps: a rough run of the test on a sample of the finite
  // values says how many, and when the sample can place cuts for that many,
  // the first gathering keeps them from the start instead of the test
  // gathering again once the ends run out. The values in play are estimated
  // from the sample until the pass counts them.
  void widen_first_gathering(double *top_above, double *bottom_below) {
    int seen = 0;
    const std::vector<double> sample = spread_sample(1 << 13, finite, &seen);
    in_play_ = int(double(n_) * double(sample.size()) / double(seen));
    const double expected = expected_takes(sample);
    // at most a fifth of the values in play, so that the estimate of them may
    // be a little high
    const int keep = int(std::min(std::ceil(take_room * expected), double(in_play_ / 5)));
    if (keep <= keep_) return;
    const int keep_first = keep_;
    keep_ = keep;
    seed_cuts(sample, top_above, bottom_below);
    // an end without a cut would keep twice keep values in each buffer
    if (!(*top_above > -infinity && *bottom_below < infinity)) {
      keep_ = keep_first;
      *top_above = -infinity;
      *bottom_below = infinity;
      return;
    }
    taken_.reserve(2 * size_t(keep_));
    removed_.reserve(2 * size_t(keep_));
  }

  // The largest magnitudes in play from a pass of their own.
  void magnitude_pass() {
    count(&GrubbsWork::passes);
    Magnitudes m;
    segments([&](int i0, int i1) {
      for (int i = i0; i < i1; i++) {
        double a = std::fabs(x_[i]);
        if (a <= DBL_MAX) m.add(a);
      }
    });
    mags_ = m;
  }

  // The power of two for this iteration, from the largest finite magnitude in
  // play. With the ends gathered it lies between the largest magnitude of the
  // ends' outermost values in play and that of the outermost values that may
  // be in play (an end without groups stands in with its bound); only its
  // binade matters.
  void update_scale() {
    double largest = mags_.known ? mags_.first : -1;
    if (fast_) {
      Group *gt = top_.outermost(), *gb = bottom_.outermost();
      double lo = std::max(gt ? std::fabs(gt->value) : 0.0, gb ? std::fabs(gb->value) : 0.0);
      double hi = std::max(std::fabs(gt ? gt->value : top_.bound), std::fabs(gb ? gb->value : bottom_.bound));
      if (std::ilogb(lo) == std::ilogb(hi) || lo == hi) largest = lo;
      else if (!(largest >= lo && largest <= hi)) {
        magnitude_pass();
        largest = mags_.first;
      }
    } else if (largest < 0) {
      magnitude_pass();
      largest = mags_.first;
    }
    double s = grubbs::scale_for(largest);
    if (s != scale_) rescale(s);
  }

  // A new power of two, larger than the last (the largest magnitude in play
  // only falls). The real sums A and B and their error bounds scale exactly
  // by 2^k and 2^2k, and so does the shift; a value that underflowed at the
  // old scale may round differently at the new one, by at most 2^k 2^-1074 in
  // the new unit, which widens A by that much per value and B by that times
  // 2 sqrt(n B) + n 2^k 2^-1074.
  void rescale(double s) {
    const int k = std::ilogb(s) - std::ilogb(scale_);
    scale_ = s;
    if (k <= 0) anchor_.valid = false;
    if (!fast_) return;
    const double f = std::ldexp(1.0, k), f2 = std::ldexp(1.0, 2 * k);
    c_ *= f;
    for (Tracked *a : {&a_in_, &a_ends_}) {
      a->sum *= f;
      a->err *= f;
    }
    for (Tracked *b : {&b_in_, &b_ends_}) {
      b->sum *= f2;
      b->err *= f2;
    }
    if (anchor_.valid) anchor_.rescale(f);
    fresh_[0] *= f;
    fresh_[1] *= f2;
    fresh_[2] *= f;
    fresh_[3] *= f2;
    const double n = in_play_, d = 1.01 * f * underflow_eta;
    a_in_.err += 1.01 * n * d;
    abs_in_ = up(abs_in_ * f + 1.01 * n * d);
    abs_ends_ *= f;
    double b_hi = up(b_in_.hi() + b_ends_.hi());
    b_in_.err += 1.01 * d * (2 * std::sqrt(n * b_hi) + n * d);
    if (k <= 0 || !finite(c_) || !finite(a_in_.err) || !finite(b_in_.err) || !finite(a_ends_.err) ||
        !finite(b_ends_.err)) {
      if (!finite(c_)) c_ = 0;
      rebase();
    }
  }

  // Offers every finite value in play to ends; counts the others when asked.
  // The sequence is shared among the tool's threads, each worker gathering
  // its stretch in position order into a collector of its own with the same
  // keep and cuts; the collectors are then merged (what the ends hold does
  // not depend on the order values are offered in).
  void gather_ends(EndCollector *ends, bool count_bad) {
    struct Stretch {
      EndCollector ends;
      int bad;
    };
    const int workers = shared_workers();
    std::vector<Stretch> st;
    st.reserve(size_t(workers));
    // Cuts made from a sample leave about 1.25 keep values an end to gather,
    // shared among the workers: room for a little more each, so that the
    // buffers need not grow (and double) on the way.
    const bool seeded = ends->top_above() > -infinity || ends->bottom_below() < infinity;
    const size_t room = seeded ? size_t(1.45 * ends->keep() / workers) + 1024 : 0;
    grubbs::Arena *arena = room > 0 ? ends->arena(2 * size_t(workers) * room * sizeof(grubbs::Entry)) : nullptr;
    for (int w = 0; w < workers; w++) {
      st.push_back(Stretch{EndCollector(ends->keep(), ends->top_above(), ends->bottom_below(), arena), 0});
      st.back().ends.reserve(room);
    }
    const int *at = positions_.empty() ? nullptr : positions_.data();
    shared_pass(st, [this, at](Stretch &t, int i0, int i1) { offer_beyond(x_, at, i0, i1, &t.ends, &t.bad); });
    int bad = 0;
    for (Stretch &t : st) {
      ends->absorb(&t.ends);
      bad += t.bad;
    }
    if (count_bad) bad_ = bad;
  }

  // The shift c for the bounded sums, from an estimate of the mean and of
  // the variance. Any value serves; one near the mean keeps the squares of
  // the shifted values from cancelling, which matters only when the mean lies
  // outside the spread. Otherwise the shift is 0, which stays near the mean
  // through every change of scale (a shift of a mean near 0 grows with the
  // scale as the spread shrinks).
  static double shift_for(double mean, double variance) {
    return finite(mean) && !(mean * mean <= variance) ? mean : 0.0;
  }

  // The variance of the values in play as the bounded sums estimate it.
  double variance_estimate() const {
    const double n = in_play_, a = a_in_.sum + a_ends_.sum, b = b_in_.sum + b_ends_.sum;
    return (b - a / n * a) / n;
  }

  // The first shift: from the median and the quartiles of up to shift_sample
  // values spread over the sequence.
  void choose_shift() {
    std::vector<double> sample;
    int step = std::max(1, n_ / shift_sample);
    for (int i = 0; i < n_; i += step)
      if (finite(x_[i])) sample.push_back(scaled(x_[i]));
    c_ = 0.0;
    if (sample.empty()) return;
    std::sort(sample.begin(), sample.end());
    double median = sample[sample.size() / 2];
    double iqr = sample[sample.size() * 3 / 4] - sample[sample.size() / 4];
    c_ = shift_for(median, iqr * iqr);
  }

  // The cuts between the ends and the values inside them, in the values' own
  // unit (all finite values without ends).
  double inner_lo() const { return fast_ ? bottom_.bound : -DBL_MAX; }
  double inner_hi() const { return fast_ ? top_.bound : DBL_MAX; }

  // The bounded sums from the shift c_: one pass over the values between the
  // ends (all finite values in play without ends), then the ends' groups.
  void rebase() {
    count(&GrubbsWork::passes);
    ShiftedSums s = shifted_sums(inner_lo(), inner_hi());
    set_inner(s);
    rebase_ends();
  }

  // The real sums of the values between the ends from their computed sums
  // (any order). For n terms t_i = fl(y_i - c), q_i = fl(t_i^2): the computed
  // b is within gamma_n sum q of sum q, which is within 3.1 u sum q + n 2^-1074
  // of B; sum |t| <= sqrt(n sum t^2), sum t^2 <= (sum q + n 2^-1074)(1 + u), so
  // a is within (n + 1) u (with margin) sum |t| of A. A value that entered
  // as y = 0 for a y below DBL_MIN moves A by less than DBL_MIN and B by less
  // than DBL_MIN (2 |c| + DBL_MIN).
  void set_inner(const ShiftedSums &s) {
    double n = s.n;
    a_in_ = Tracked{};
    b_in_ = Tracked{};
    b_in_.sum = s.b;
    b_in_.err = 1.02 * ((n + 4) * unit_roundoff * s.b + n * underflow_eta + n * DBL_MIN * (2 * std::fabs(c_) + DBL_MIN));
    double abs_t = 1.01 * std::sqrt(n * (s.b * (1 + 1.02 * (n + 1) * unit_roundoff) + n * underflow_eta));
    a_in_.sum = s.a;
    a_in_.err = 1.02 * ((n + 1) * unit_roundoff * abs_t + n * DBL_MIN);
    // sum |y| of the values between the ends, bounded above: any order of
    // summation of non-negative terms, and DBL_MIN for each value entered as 0.
    abs_in_ = up(s.m * (1 + 1.02 * (n + 1) * unit_roundoff) + 1.01 * n * DBL_MIN);
    fresh_[0] = a_in_.err;
    fresh_[1] = b_in_.err;
  }

  // The sums of the groups from first on that are in play and that keep
  // accepts, at the current scale and shift: in stretches on the tool's
  // threads when there are many.
  template <class Keep> GroupSums group_sums(const grubbs::Groups &groups, size_t first, Keep keep) const {
    struct Job {
      const Sieve *sieve;
      const Group *g;
      size_t n;
      const Keep *keep;
      std::vector<GroupSums> parts;
    } job{this, groups.data() + first, groups.size() - std::min(first, groups.size()), &keep, {}};
    job.parts.resize(size_t(workers_for(job.n, size_t(1) << 16)));
    run_workers(int(job.parts.size()), [](void *c, int w) {
      Job &j = *static_cast<Job *>(c);
      const size_t parts = j.parts.size(), lo = j.n * size_t(w) / parts, hi = j.n * size_t(w + 1) / parts;
      const double s = j.sieve->scale_, shift = j.sieve->c_;
      GroupSums r;
      for (size_t i = lo; i < hi; i++) {
        const Group &g = j.g[i];
        if (g.in_play > 0 && (*j.keep)(g)) r.add(g.value * s, shift, g.in_play);
      }
      j.parts[size_t(w)] = r;
    }, &job);
    GroupSums r;
    for (const GroupSums &p : job.parts) r.add(p);
    return r;
  }

  void rebase_ends() {
    a_ends_ = b_ends_ = Tracked{};
    abs_ends_ = 0;
    if (!fast_) return;
    GroupSums gs;
    for (End *end : {&top_, &bottom_}) {
      end->outermost();
      gs.add(group_sums(end->groups, end->first_live, [](const Group &) { return true; }));
    }
    gs.into(&a_ends_, &b_ends_, false);
    abs_ends_ = gs.abs_hi();
    fresh_[2] = a_ends_.err;
    fresh_[3] = b_ends_.err;
  }

  // The error carried on the sums between the ends, or on the ends' sums,
  // has grown well past what summing them afresh would leave.
  // For the sums between the ends, summing afresh is measured at the current
  // scale: allowances made at a smaller one grow with every change of scale.
  bool inner_error_grown() const {
    const double n = in_play_, b = std::max(0.0, b_in_.sum + b_ends_.sum);
    double a_fresh = 1.02 * ((n + 1) * unit_roundoff * std::sqrt(n * b) + n * DBL_MIN);
    double b_fresh = 1.02 * ((n + 4) * unit_roundoff * b + n * underflow_eta + n * DBL_MIN * (2 * std::fabs(c_) + DBL_MIN));
    return a_in_.err > 16 * std::min(fresh_[0], a_fresh) || b_in_.err > 16 * std::min(fresh_[1], b_fresh);
  }
  // For the ends' sums it is measured at what the groups still in play hold:
  // the error carried from values taken out stays at their size.
  bool ends_error_grown() {
    top_.outermost();
    bottom_.outermost();
    const double groups = double(top_.groups.size() - top_.first_live + bottom_.groups.size() - bottom_.first_live);
    const double b = std::max(0.0, b_ends_.sum);
    double a_fresh = 1.05 * (groups + 3) * unit_roundoff * std::sqrt(double(in_play_) * b);
    double b_fresh = 1.05 * ((groups + 4) * unit_roundoff * b + groups * 2 * underflow_eta);
    return a_ends_.err > 4 * std::min(fresh_[2], a_fresh) || b_ends_.err > 4 * std::min(fresh_[3], b_fresh);
  }

  // Sums of t = y - c and t^2 over the finite values in play with lo <= x <=
  // hi. They may be formed in any order, so the pass is shared among the
  // tool's threads, a stretch each, and their sums added.
  ShiftedSums shifted_sums(double lo, double hi) {
    const double tiny = DBL_MIN / scale_;
    std::vector<ShiftedSums> st(static_cast<size_t>(shared_workers()));
    shared_pass(st, [&](ShiftedSums &t, int i0, int i1) {
      add_shifted_run(x_ + i0, i1 - i0, scale_, c_, lo, hi, tiny, &t);
    });
    ShiftedSums r;
    for (const ShiftedSums &t : st) {
      r.a += t.a;
      r.b += t.b;
      r.n += t.n;
      r.m += t.m;
    }
    return r;
  }

  // Sorts the positions taken out since the last call and merges them in.
  void sort_removed() {
    auto mid = removed_.begin() + std::ptrdiff_t(sorted_);
    if (sorted_ < removed_.size()) {
      grubbs::sort_positions(&*mid, size_t(removed_.end() - mid));
      std::inplace_merge(removed_.begin(), mid, removed_.end());
    }
    sorted_ = removed_.size();
  }

  // The ends are gathered again from the values in play, keeping four times
  // as many (at most a quarter of the values in play), or the gathering is
  // given up when the sequence has become too short for it. The values
  // between the new cuts are those between the old ones, less the new groups
  // that lay between the old cuts, plus the old groups now between the new
  // cuts: the inner sums follow one group at a time, without a second pass.
  //
  // A regathering that follows another without an iteration between them
  // (an end came back without groups) must keep more than the last, or the
  // gathering is given up, so the test always goes on.
  void regather() {
    count(&GrubbsWork::regathers);
    const std::vector<double> sample = sample_between();
    // four times as many as the last gathering kept, or as many as the test
    // looks set to take, with room
    const double expected = expected_takes(sample);
    int keep = int(std::min(std::max(4.0 * keep_, std::ceil(take_room * expected)), double(in_play_ / 4)));
    bool again = regathered_;
    regathered_ = true;
    if (keep < 1 || (again && keep <= keep_)) {
      fast_ = false;
      magnitude_pass();
      rebase();
      return;
    }
    keep_ = keep;
    // room for all the ends may give up, made once (growing by doubling
    // would copy them, into pages never touched before)
    taken_.reserve(taken_.size() + 2 * size_t(keep_));
    removed_.reserve(removed_.size() + 2 * size_t(keep_));
    count(&GrubbsWork::passes);
    const double old_top = top_.bound, old_bottom = bottom_.bound;
    double top_above, bottom_below;
    seed_cuts(sample, &top_above, &bottom_below);
    End old_ends[2] = {std::move(top_), std::move(bottom_)};
    EndCollector ends(keep_, top_above, bottom_below);
    top_ = End{};
    bottom_ = End{};
    gather_ends(&ends, false);
    ends.finish(&top_, &bottom_);
    GroupSums left, back;
    for (End *end : {&top_, &bottom_})
      left.add(group_sums(end->groups, 0, [&](const Group &g) { return g.value <= old_top && g.value >= old_bottom; }));
    for (End &end : old_ends)
      back.add(
          group_sums(end.groups, 0, [&](const Group &g) { return g.value <= top_.bound && g.value >= bottom_.bound; }));
    left.into(&a_in_, &b_in_, true);
    abs_in_ = up(abs_in_ - left.abs_lo());
    back.into(&a_in_, &b_in_, false);
    abs_in_ = up(abs_in_ + back.abs_hi());
    // The inner sums carry the error of values long gone; when it has grown
    // past a part in 2^20 of what remains, sum them afresh.
    if (!(b_in_.err <= 0x1p-20 * b_in_.sum)) {
      c_ = shift_for(c_ + (a_in_.sum + a_ends_.sum) / in_play_, variance_estimate());
      rebase();
      return;
    }
    rebase_ends();
  }

  // The values that keep accepts among about size values spread evenly over
  // the sequence; *seen, when given, counts the values looked at.
  template <class Keep> std::vector<double> spread_sample(int size, Keep keep, int *seen = nullptr) const {
    const int step = std::max(1, n_ / size);
    std::vector<double> sample;
    sample.reserve(size_t(n_ / step + 1));
    // Values this far apart each miss the caches: the read some steps
    // ahead is started early, so that the misses overlap.
    const int64_t ahead = int64_t(64) * step;
    int looked = 0;
    for (int i = 0; i < n_; i += step, looked++) {
      if (i + ahead < n_) __builtin_prefetch(x_ + i + ahead);
      if (keep(x_[i])) sample.push_back(x_[i]);
    }
    if (seen) *seen = looked;
    return sample;
  }

  // Values spread over the sequence, of those between the ends (values out
  // of play lie beyond them, or are NaN).
  std::vector<double> sample_between() const {
    return spread_sample(1 << 16, [this](double v) { return v <= top_.bound && v >= bottom_.bound; });
  }

  // How many values the test looks set to take out at the end that gives up
  // the most: a rough run of it on part of the sample of the values between
  // the ends, each sample value standing for its share of them, and the
  // mean and spread taken from the sample values left (heavy tails make the
  // sample's largest values stand for far too many, so they must not weigh
  // on the rest), the ends' groups in play counted as taken first. Only the
  // sizes of gatherings follow from it, never a decision.
  double expected_takes(const std::vector<double> &sample) const {
    const size_t m = std::min(sample.size(), size_t(1) << 13);
    const double inside = double(in_play_) - top_.live - bottom_.live;
    if (m < 64 || !(inside > 0)) return 0;
    // Most sequences give up little beyond their ends' groups: when no
    // sample value lies g_crit deviations from the sample's mean, the rough
    // run stops at its first step, and the sample need not be sorted (a
    // deviation whose square overflows says nothing: the rough run is made).
    {
      double least = infinity, most = -infinity, sum = 0, squares = 0;
      for (size_t i = 0; i < m; i++) {
        least = std::min(least, sample[i]);
        most = std::max(most, sample[i]);
        sum += sample[i];
      }
      const double mean = sum / double(m);
      for (size_t i = 0; i < m; i++) squares += (sample[i] - mean) * (sample[i] - mean);
      const double sd = std::sqrt(squares / double(m - 1));
      if (sd <= DBL_MAX && !(std::max(most - mean, mean - least) > g_crit_ * sd))
        return std::max(top_.live, bottom_.live);
    }
    std::vector<double> t(sample.begin(), sample.begin() + std::ptrdiff_t(m));
    std::sort(t.begin(), t.end());
    // prefix sums of the sample less its median, so that they do not cancel
    const double c = t[m / 2];
    std::vector<double> s1(m + 1, 0.0), s2(m + 1, 0.0);
    for (size_t i = 0; i < m; i++) {
      s1[i + 1] = s1[i] + (t[i] - c);
      s2[i + 1] = s2[i] + (t[i] - c) * (t[i] - c);
    }
    size_t lo = 0, hi = m - 1;
    while (hi > lo + 2) {
      const double k = double(hi - lo + 1), a = s1[hi + 1] - s1[lo], b = s2[hi + 1] - s2[lo];
      const double mean = a / k, sd = std::sqrt(std::max(0.0, (b - a * mean) / (k - 1)));
      const double up_dev = (t[hi] - c) - mean, down_dev = mean - (t[lo] - c);
      if (!(std::max(up_dev, down_dev) > g_crit_ * sd)) break;
      if (up_dev >= down_dev) hi--;
      else lo++;
    }
    const double w = inside / double(m);
    return std::max(top_.live + w * double(m - 1 - hi), bottom_.live + w * double(lo));
  }

  // Cuts to start a gathering of keep_ values an end with, from a sample of
  // the values in play between the ends: each where about 1.25 keep_ values
  // in play lie beyond it, so that the gathering offers few more values than
  // it keeps. A cut that comes out too far out only leaves fewer values
  // gathered (the test gathers again when they run out), one too far in only
  // costs time; an end the sample cannot place gets no cut.
  void seed_cuts(std::vector<double> sample, double *top_above, double *bottom_below) {
    *top_above = -infinity;
    *bottom_below = infinity;
    constexpr int least_beyond = 16;
    const double m = double(sample.size());
    const double live[2] = {top_.live, bottom_.live};
    // the values in play between the ends
    const double inside = double(in_play_) - live[0] - live[1];
    for (End *end : {&top_, &bottom_}) {
      const double want = 1.25 * keep_ - live[end == &top_ ? 0 : 1];
      if (!(inside > 0) || want <= 0) continue;
      const double r = std::floor(want / inside * m);
      if (r < least_beyond || r >= m) continue;
      auto nth = sample.begin() + std::ptrdiff_t(r);
      if (end == &top_) {
        std::nth_element(sample.begin(), nth, sample.end(), std::greater<double>());
        *top_above = *nth;
      } else {
        std::nth_element(sample.begin(), nth, sample.end());
        *bottom_below = *nth;
      }
    }
  }

  // Intervals holding the real sums A and B of the values in play.
  void real_sums(double *a_lo, double *a_hi, double *b_lo, double *b_hi) const {
    *a_lo = down(a_in_.lo() + a_ends_.lo());
    *a_hi = up(a_in_.hi() + a_ends_.hi());
    *b_lo = std::max(0.0, down(b_in_.lo() + b_ends_.lo()));
    *b_hi = up(b_in_.hi() + b_ends_.hi());
  }

  // Bounds on the real Q = sum (y - mu)^2 = B - A^2 / n and the real mean
  // mu = c + A / n of the values in play, from the intervals of A and B.
  void q_bounds(double a_lo, double a_hi, double b_lo, double b_hi, double *q_lo, double *q_hi, double *mu_lo,
                double *mu_hi) const {
    const double n = in_play_;
    *mu_lo = down(c_ + down(a_lo / n));
    *mu_hi = up(c_ + up(a_hi / n));
    double amin = (a_lo <= 0 && 0 <= a_hi) ? 0.0 : std::min(std::fabs(a_lo), std::fabs(a_hi));
    double amax = std::max(std::fabs(a_lo), std::fabs(a_hi));
    *q_lo = std::max(0.0, down(b_lo - up(up(amax * amax) / n)));
    *q_hi = up(b_hi - down(down(amin * amin) / n));
  }

  // Bounds on the plain standard deviation for a plain mean in [m_lo, m_hi],
  // from the intervals of the real sums A and B.
  void sd_bounds(double m_lo, double m_hi, double a_lo, double a_hi, double b_lo, double b_hi, double *sd_lo,
                 double *sd_hi) const {
    const double n = in_play_;
    double q_lo, q_hi, mu_lo, mu_hi;
    q_bounds(a_lo, a_hi, b_lo, b_hi, &q_lo, &q_hi, &mu_lo, &mu_hi);
    // T(m) = Q + n (m - mu)^2 over m in [m_lo, m_hi] and mu in [mu_lo, mu_hi].
    double gap = std::max({0.0, down(mu_lo - m_hi), down(m_lo - mu_hi)});
    double far = std::max({0.0, up(m_hi - mu_lo), up(mu_hi - m_lo)});
    double t_lo = down(q_lo + down(n * down(gap * gap)));
    double t_hi = up(q_hi + up(n * up(far * far)));
    // The plain V: within a relative (n + 3) u of T, plus n 2^-1074.
    double w = 1.02 * (n + 3) * unit_roundoff;
    double v_lo = std::max(0.0, down(down(t_lo * down(1 - w)) - 1.02 * n * underflow_eta));
    double v_hi = up(up(t_hi * up(1 + w)) + 1.02 * n * underflow_eta);
    *sd_lo = std::sqrt(v_lo / (n - 1));
    *sd_hi = std::sqrt(v_hi / (n - 1));
  }

  // The outermost values in play at each end (scaled) and the next inward,
  // an end without groups standing in with its bound.
  struct Sides {
    Group *gt, *gb;
    double vmax, vmin, inner_top, inner_bottom;
  };
  Sides sides() {
    Sides e;
    refresh_top(&e);
    refresh_bottom(&e);
    return e;
  }
  void refresh_top(Sides *e) {
    e->gt = top_.outermost();
    const Group *nt = e->gt ? top_.next_live(e->gt) : nullptr;
    e->vmax = scaled(e->gt ? e->gt->value : top_.bound);
    e->inner_top = scaled(nt ? nt->value : top_.bound);
  }
  void refresh_bottom(Sides *e) {
    e->gb = bottom_.outermost();
    const Group *nb = e->gb ? bottom_.next_live(e->gb) : nullptr;
    e->vmin = scaled(e->gb ? e->gb->value : bottom_.bound);
    e->inner_bottom = scaled(nb ? nb->value : bottom_.bound);
  }

  // The ends' deviations for a plain mean in [m_lo, m_hi], and whether one
  // end's value is the candidate for every such mean.
  //
  // The top value's deviation lies in [vmax - m_hi, vmax - m_lo] (rounded),
  // the bottom's in [m_lo - vmin, m_hi - vmin]. The deviation is
  // non-decreasing in y above the mean and non-increasing below it, so every
  // other value in play deviates no more than the next value inward at its
  // end (or that end's bound) or the other end's value.
  //
  // A group wins only when its scaled value lies strictly beyond that of
  // every other value in play at its end, so that it holds every position of
  // the candidate's scaled value (scaling merges values only where they
  // underflow). A value inward at the same end deviates less for every mean
  // in the interval when it lies below the extreme by more than an ulp of
  // the largest deviation: the two differences from one mean stay that far
  // apart, and rounding moves each by at most half an ulp of the larger.
  struct Deviations {
    double dt_lo, dt_hi, db_lo, db_hi;
    bool top_wins, bottom_wins;
  };
  static Deviations deviations(const Sides &e, double m_lo, double m_hi) {
    Deviations d;
    d.dt_lo = e.vmax - m_hi;
    d.dt_hi = e.vmax - m_lo;
    d.db_lo = m_lo - e.vmin;
    d.db_hi = m_hi - e.vmin;
    d.top_wins = e.gt && d.dt_lo > d.db_hi && e.inner_top < e.vmax &&
                 (e.inner_top - m_lo < d.dt_lo || down(e.vmax - e.inner_top) > 2 * ulp(d.dt_hi));
    d.bottom_wins = e.gb && d.db_lo > d.dt_hi && e.inner_bottom > e.vmin &&
                    (m_hi - e.inner_bottom < d.db_lo || down(e.inner_bottom - e.vmin) > 2 * ulp(d.db_hi));
    return d;
  }

  // Bounds on the plain sum of the values in play, with the intervals of the
  // real sums A and B and the allowance for the plain steps' rounding that
  // they were made with. False when a sum is not finite.
  struct SumBounds {
    double a_lo, a_hi, b_lo, b_hi, slack, lo, hi;
  };
  bool plain_sum_bounds(SumBounds *s) const {
    const double n = in_play_;
    real_sums(&s->a_lo, &s->a_hi, &s->b_lo, &s->b_hi);
    if (!(std::isfinite(s->a_lo) && std::isfinite(s->a_hi) && std::isfinite(s->b_hi))) return false;
    // The plain sum: the real sum n c + A, off by at most u n (1 + n u) sum |y|,
    // with sum |y| bounded by n |c| + sqrt(n B) or by its own bounded sum,
    // far smaller where the tails are heavy.
    double abs_sum = std::min(n * std::fabs(c_) + std::sqrt(n * s->b_hi), up(abs_in_ + abs_ends_));
    double nc = n * c_;
    s->slack = 1.02 * (unit_roundoff * n * (1 + 1.01 * n * unit_roundoff) * abs_sum + unit_roundoff * std::fabs(nc));
    s->lo = down(down(nc + s->a_lo) - s->slack);
    s->hi = up(up(nc + s->a_hi) + s->slack);
    if (anchor_.valid) {
      double p_lo, p_hi;
      anchor_.bounds(length_, &p_lo, &p_hi);
      s->lo = std::max(s->lo, p_lo);
      s->hi = std::min(s->hi, p_hi);
    }
    return true;
  }

  // The iteration decided from the bounded sums.
  //
  // An end whose groups are all out of play (a value held by many positions
  // sits at its cut, as zeros do in a count map) stands in with its bound:
  // every value in play at that end lies inside it, so the bound's deviation
  // bounds theirs, but that end cannot be shown to hold the candidate.
  Verdict bounded_decision(Choice *choice) {
    tie_ = false;
    const Sides e = sides();
    const double n = in_play_;
    SumBounds sb;
    if (!plain_sum_bounds(&sb)) return Verdict::undecided;
    double m_lo = sb.lo / n, m_hi = sb.hi / n;
    if (!(m_hi <= e.vmax && e.vmin <= m_lo)) {
      tie_ = true;
      return Verdict::undecided;
    }
    const Deviations d = deviations(e, m_lo, m_hi);

    double sd_lo, sd_hi;
    sd_bounds(m_lo, m_hi, sb.a_lo, sb.a_hi, sb.b_lo, sb.b_hi, &sd_lo, &sd_hi);

    // No deviation exceeds the larger of the ends' highest.
    double g_most = std::max(d.dt_hi, d.db_hi) / sd_lo;
    if (!(g_most > g_crit_)) {
      if (trace_) stop_bounds(e, d, sd_hi, g_most, choice);
      return Verdict::stop;
    }
    if (!d.top_wins && !d.bottom_wins) {
      tie_ = true;
      return (!e.gt && d.dt_hi >= d.db_lo) || (!e.gb && d.db_hi >= d.dt_lo) ? Verdict::regather : Verdict::undecided;
    }
    double d_lo = d.top_wins ? d.dt_lo : d.db_lo;
    if (d_lo / sd_hi > g_crit_) {
      choice->end = d.top_wins ? &top_ : &bottom_;
      choice->group = d.top_wins ? e.gt : e.gb;
      choice->value = d.top_wins ? e.vmax : e.vmin;
      if (trace_) {
        // The plain G is the rounded quotient of a deviation and a standard
        // deviation that lie in their intervals; rounding is monotone.
        choice->g_lo = d_lo / sd_hi;
        choice->g_hi = (d.top_wins ? d.dt_hi : d.db_hi) / sd_lo;
      }
      return Verdict::take;
    }
    return Verdict::undecided;
  }

  // What a stop from the bounds knows for a trace: the candidate when one
  // end's value wins for every mean in the interval, G at most g_most, and G
  // at least the deviation of either end's value in play over the highest
  // standard deviation (the candidate deviates no less than any value).
  void stop_bounds(const Sides &e, const Deviations &d, double sd_hi, double g_most, Choice *choice) {
    *choice = Choice{};
    if (d.top_wins || d.bottom_wins) {
      choice->end = d.top_wins ? &top_ : &bottom_;
      choice->group = d.top_wins ? e.gt : e.gb;
      choice->value = d.top_wins ? e.vmax : e.vmin;
    }
    choice->g_lo = std::max(e.gt ? d.dt_lo : 0.0, e.gb ? d.db_lo : 0.0) / sd_hi;
    choice->g_hi = g_most;
  }

  // A run of iterations that each take out an end's value, certified by
  // bounds made once for the whole run instead of once an iteration. Returns
  // how many it took out; it stops at the first iteration they leave open,
  // which the caller then decides as usual.
  //
  // Over up to run_length (at most an eighth of the values in play)
  // iterations that each take out a value y at an end
  // (|y| <= Y, the largest magnitude in play now, at an unchanged scale):
  // - The plain sum. Both of its intervals move with the real sum of the
  //   values taken out: the one from the real sums by exactly that (its
  //   allowance only shrinks as n and sum |y| do), the anchor's widens by at
  //   most what the values taken out add to its carried allowance. So the
  //   plain sum lies in today's interval less the running sum R of the values
  //   taken out, widened by that and by the rounding of R and of the moves.
  // - The plain standard deviation. Taking out a y with (y - mu)^2 >= Q / n
  //   leaves Q / (n - 1) no larger, and every value the run takes out
  //   deviates by more than twice the bound below (G > 2 and the plain and
  //   real means within half of it), so Q / (n - 1) stays below today's
  //   bound, and the plain V / (n - 1) below that plus the allowances for its
  //   rounding and for the plain mean's distance from the real one.
  // Each iteration then only needs its mean interval and the ends'
  // deviations: its G is above the critical value when its candidate's
  // lowest deviation exceeds the critical value times the deviation's bound,
  // with room for the division's rounding.
  int certified_run() {
    const int run_length = std::min(1024, in_play_ / 8);
    const double n0 = in_play_, n_min = n0 - run_length;
    if (!fast_ || run_length < 1 || !(g_crit_ > 2)) return 0;
    const Sides e0 = sides();
    if (!e0.gt || !e0.gb) return 0;
    SumBounds sb;
    if (!plain_sum_bounds(&sb)) return 0;
    const double u = unit_roundoff;
    const double ky = up(run_length * std::max(std::fabs(e0.vmax), std::fabs(e0.vmin)));
    double grow = 0; // the anchor's allowance, widened by the values taken out
    if (anchor_.valid) {
      const double un = 1.01 * u * length_;
      grow = up(1.03 * un * ky / (1 - un));
    }
    const double m_s = up(std::max(std::fabs(sb.lo), std::fabs(sb.hi)) + 1.01 * ky);
    const double h = up(1.05 * (grow + 1.02 * u * run_length * ky + 2 * u * m_s));
    // The plain and the real mean lie within far of each other all along.
    const double far = up(1.05 * ((sb.a_hi - sb.a_lo) + 2 * sb.slack + 4 * u * m_s) / n_min);
    double q_lo, q_hi, mu_lo, mu_hi;
    q_bounds(sb.a_lo, sb.a_hi, sb.b_lo, sb.b_hi, &q_lo, &q_hi, &mu_lo, &mu_hi);
    const double w = up(1 + 1.02 * (n0 + 3) * u);
    const double z = up(up(up(q_hi * w) / (n0 - 1)) +
                        up(up(up(n0 * up(far * far)) * w) + 1.02 * n0 * underflow_eta) / (n_min - 1));
    const double sd_max = up(std::sqrt(z));
    if (!(sd_max <= DBL_MAX) || !(far <= 0.5 * sd_max)) return 0;
    const double threshold = up(up(g_crit_ * sd_max) * (1 + 0x1p-50));
    // The scale holds while the largest magnitude stays in its binade (or,
    // below 2^-1023, where the scale stops growing, above 0).
    const double largest = std::max(std::fabs(e0.gt->value), std::fabs(e0.gb->value));
    if (!(largest > 0)) return 0;
    const double floor = largest < 0x1p-1023 ? underflow_eta : std::ldexp(1.0, std::ilogb(largest));

    count(&GrubbsWork::runs);
    double r = 0;
    int k = 0;
    Sides e = e0;
    for (; k < run_length; k++) {
      if (removed_.size() >= 4096 && 2 * removed_.size() > size_t(n_)) break;
      if (!e.gt || !e.gb || std::max(std::fabs(e.gt->value), std::fabs(e.gb->value)) < floor) break;
      const double n = in_play_;
      const double m_lo = ((sb.lo - r) - h) / n, m_hi = ((sb.hi - r) + h) / n;
      if (!(m_hi <= e.vmax && e.vmin <= m_lo)) break;
      const Deviations d = deviations(e, m_lo, m_hi);
      if (!(d.top_wins || d.bottom_wins)) break;
      if (!((d.top_wins ? d.dt_lo : d.db_lo) > threshold)) break;
      const double value = d.top_wins ? e.vmax : e.vmin;
      count(&GrubbsWork::bounded);
      iterations_++;
      if (trace_) {
        // The run bounds the plain standard deviation above by sd_max; the
        // real sums, carried through every value taken, bound it on both
        // sides for this iteration's mean interval.
        double a_lo, a_hi, b_lo, b_hi, sd_lo, sd_hi;
        real_sums(&a_lo, &a_hi, &b_lo, &b_hi);
        sd_bounds(m_lo, m_hi, a_lo, a_hi, b_lo, b_hi, &sd_lo, &sd_hi);
        note_taken((d.top_wins ? d.dt_lo : d.db_lo) / std::min(sd_hi, sd_max),
                   (d.top_wins ? d.dt_hi : d.db_hi) / sd_lo);
      }
      take_from_group(d.top_wins ? &top_ : &bottom_, d.top_wins ? e.gt : e.gb, value);
      r += value;
      // only the end a value left has moved
      if (d.top_wins) refresh_top(&e);
      else refresh_bottom(&e);
    }
    return k;
  }

  // The candidate from the gathered ends, with the exact mean: the groups at
  // each end whose deviation equals the largest, walked inward from the
  // extremes, the one holding the first position winning. False when a value
  // in play outside the groups could deviate as much (checked through the
  // ends' bounds, which the deviations of those values cannot exceed), or
  // when two groups at one end, or a group and its end's bound, hold the same
  // scaled value (both underflow).
  bool candidate_from_ends(double mean, Choice *choice) {
    Group *gt = top_.outermost(), *gb = bottom_.outermost();
    if (!gt || !gb) return false;
    double most = std::max(deviation(scaled(gt->value), mean), deviation(scaled(gb->value), mean));
    double top_bound = scaled(top_.bound), bottom_bound = scaled(bottom_.bound);
    if ((top_bound >= mean && deviation(top_bound, mean) >= most) ||
        (bottom_bound <= mean && deviation(bottom_bound, mean) >= most))
      return false;
    int first = INT_MAX;
    for (End *end : {&top_, &bottom_}) {
      double last = end == &top_ ? top_bound : bottom_bound;
      for (Group *g = end->outermost(); g && deviation(scaled(g->value), mean) == most; g = end->next_live(g)) {
        double v = scaled(g->value);
        if (v == last) return false;
        last = v;
        if (end->first_pos(*g) < first) {
          first = end->first_pos(*g);
          choice->end = end;
          choice->group = g;
          choice->value = v;
        }
      }
    }
    return true;
  }

  // The value at position p of the values as given, scaled; one below
  // DBL_MIN at this scale enters as 0.
  double taken_value(int p) const {
    const double v = values_[p];
    return std::fabs(v) >= DBL_MIN / scale_ ? v * scale_ : 0.0;
  }

  // Measures how far the values taken out since the anchor moved the partial
  // sums: the sum over all N of them of |R_i|, R_i the sum of those values at
  // positions up to i, walked in position order with its rounding bounded
  // (a value below DBL_MIN at this scale enters as 0, off by less than
  // DBL_MIN in each R_i). True when that is less than the anchor allowed
  // for, which it then allows instead.
  bool measure_shifts() {
    count(&GrubbsWork::measures);
    anchor_.measured = true;
    std::vector<int> at(taken_.begin() + std::ptrdiff_t(anchor_.first), taken_.end());
    grubbs::sort_positions(at.data(), at.size());
    // The walk is shared among the tool's threads: each stretch of the
    // sorted positions sums its values, and then walks from the sum of the
    // stretches before it.
    struct Stretch {
      double sum = 0, own = 0, offset = 0, walk = 0, r_abs = 0, last = 0;
    };
    struct Job {
      const Sieve *sieve;
      const std::vector<int> *at;
      std::vector<Stretch> parts;
      size_t from(int w) const { return at->size() * size_t(w) / parts.size(); }
    } job{this, &at, std::vector<Stretch>(size_t(workers_for(at.size(), size_t(1) << 14)))};
    constexpr size_t ahead = 16;
    run_workers(int(job.parts.size()), [](void *c, int w) {
      Job &j = *static_cast<Job *>(c);
      Stretch &t = j.parts[size_t(w)];
      const std::vector<int> &at = *j.at;
      for (size_t i = j.from(w), end = j.from(w + 1); i < end; i++) {
        if (i + ahead < end) __builtin_prefetch(j.sieve->values_ + at[i + ahead]);
        t.sum += j.sieve->taken_value(at[i]);
        t.own += std::fabs(t.sum);
      }
    }, &job);
    double offset = 0, offsets = 0, own = 0;
    for (Stretch &t : job.parts) {
      t.offset = offset;
      offset += t.sum;
      offsets += std::fabs(offset);
      own += t.own;
    }
    run_workers(int(job.parts.size()), [](void *c, int w) {
      Job &j = *static_cast<Job *>(c);
      Stretch &t = j.parts[size_t(w)];
      const std::vector<int> &at = *j.at;
      const size_t first = j.from(w), end = j.from(w + 1);
      double r = t.offset;
      int prev = first == 0 ? 0 : at[first - 1];
      for (size_t i = first; i < end; i++) {
        if (i + ahead < end) __builtin_prefetch(j.sieve->values_ + at[i + ahead]);
        t.walk += std::fabs(r) * double(at[i] - prev);
        r += j.sieve->taken_value(at[i]);
        t.r_abs += std::fabs(r);
        prev = at[i];
      }
      t.last = r;
    }, &job);
    double walk = 0, r_abs = 0;
    for (const Stretch &t : job.parts) {
      walk += t.walk;
      r_abs += t.r_abs;
    }
    walk += std::fabs(job.parts.back().last) * double(length_ - (at.empty() ? 0 : at.back()));
    // Each computed R_i is within u times the sum of the magnitudes of the
    // partial sums that made it (within its stretch, of the stretches' own
    // sums and of the offsets) of the real one; the products and the sums of
    // the walk round by a relative (k + 2) u.
    const double n = length_, k = double(at.size());
    const double measured = up(up(walk * (1 + 2.1 * (k + 2) * unit_roundoff) +
                                  n * 1.02 * unit_roundoff * (r_abs + own + offsets) + n * k * DBL_MIN) /
                               n);
    if (!(measured < anchor_.taken_abs)) return false;
    anchor_.taken_abs = measured;
    return true;
  }

  // The anchor's sums over the runs in play of [first, mid) and of
  // [mid, last), walked side by side (removed_ sorted): for each half the
  // compensated sum of its y, their magnitudes, the magnitudes of its own
  // partial sums from 0 (the plain running sum, which the compensated sum's
  // leading part is), its length in play, and whether a y fell below DBL_MIN.
  template <class Half> void anchor_halves(int first, int mid, int last, double s, double tiny, Half *ha,
                                           Half *hb) const {
    typedef double pair __attribute__((vector_size(16)));
    typedef int64_t mask __attribute__((vector_size(16)));
    const mask magnitude = {INT64_MAX, INT64_MAX};
    const pair vs = {s, s}, vtiny = {tiny, tiny}, vmax = {DBL_MAX, DBL_MAX}, zero = {0, 0};
    pair sum = zero, comp = zero, abs = zero, walk = zero;
    mask small = {0, 0};
    Runs a = runs_from(first, mid), b = runs_from(mid, last);
    bool more_a = a.next(), more_b = b.next();
    double both = 0; // the length in play walked side by side
    while (more_a && more_b) {
      const int k = std::min(a.i1 - a.i0, b.i1 - b.i0);
      const double *xa = x_ + a.i0, *xb = x_ + b.i0;
      for (int i = 0; i < k; i++) {
        const pair v = {xa[i], xb[i]};
        const pair m = (pair)((mask)v & magnitude);
        const pair y = (pair)((mask)(v * vs) & ((m >= vtiny) & (m <= vmax)));
        small |= (m < vtiny) & (m > zero);
        // the rounding error of sum + y, exactly, without a branch on which
        // of the two is larger
        const pair u = sum + y, y_part = u - sum;
        comp += (sum - (u - y_part)) + (y - y_part);
        sum = u;
        abs += (pair)((mask)y & magnitude);
        walk += (pair)((mask)u & magnitude);
      }
      a.i0 += k;
      b.i0 += k;
      both += k;
      if (a.i0 == a.i1) more_a = a.next();
      if (b.i0 == b.i1) more_b = b.next();
    }
    // what is left of one half, alone
    auto finish = [&](Runs &h, bool more, int lane, double length, Half *out) {
      double hs = sum[lane], hc = comp[lane], habs = abs[lane], hw = walk[lane];
      bool hsmall = small[lane] != 0;
      for (; more; more = h.next()) {
        for (int i = h.i0; i < h.i1; i++) {
          const double v = x_[i], m = std::fabs(v);
          const double y = only_if((m >= tiny) & (m <= DBL_MAX), v * s);
          hsmall |= (m < tiny) & (m > 0);
          const double u = hs + y, y_part = u - hs;
          hc += (hs - (u - y_part)) + (y - y_part);
          hs = u;
          habs += std::fabs(y);
          hw += std::fabs(u);
        }
        length += h.i1 - h.i0;
      }
      out->sum = hs;
      out->comp = hc;
      out->abs = habs;
      out->walk = hw;
      out->length = length;
      out->small = hsmall;
    };
    finish(a, more_a, 0, both, ha);
    finish(b, more_b, 1, both, hb);
  }

  // A real anchor from one pass shared among the tool's threads, each
  // worker taking two stretches of the sequence side by side: it sums the
  // values y of each stretch (compensated, so the real sum is known to a few
  // units of u sum |y|), their magnitudes, and the magnitudes of the
  // stretch's own partial sums from 0. A real partial sum is the offset of
  // its stretch (the sum of the stretches before it) plus the stretch's own,
  // so the sum of their magnitudes is at most the sum of the stretches' own
  // plus each stretch's length times its offset's magnitude, within the
  // rounding of both. A y below DBL_MIN enters as 0, which moves each real partial sum by
  // less than N DBL_MIN.
  void real_anchor() {
    count(&GrubbsWork::passes);
    count(&GrubbsWork::anchors);
    // Each worker's stretch is walked as two halves at once, one in each lane
    // of a pair of doubles: the sums of one value depend on those of the
    // value before, so a second, independent walk costs little more than one.
    struct Stretch {
      double sum = 0, comp = 0, abs = 0, walk = 0, length = 0;
      bool small = false;
    };
    struct Job {
      const Sieve *sieve;
      std::vector<Stretch> halves; // two a worker, in position order
      double s, tiny;
    } job{this, std::vector<Stretch>(2 * static_cast<size_t>(shared_workers())), scale_, DBL_MIN / scale_};
    sort_removed();
    run_workers(int(job.halves.size() / 2), [](void *c, int w) {
      Job &j = *static_cast<Job *>(c);
      const int64_t n = j.sieve->n_, workers = int64_t(j.halves.size() / 2);
      const int first = int(n * w / workers), last = int(n * (w + 1) / workers), mid = first + (last - first + 1) / 2;
      j.sieve->anchor_halves(first, mid, last, j.s, j.tiny, &j.halves[2 * size_t(w)], &j.halves[2 * size_t(w) + 1]);
    }, &job);
    const std::vector<Stretch> &st = job.halves;
    // Each stretch's compensated sum is within (2 u + 2 L u^2) sum |y| of its
    // real sum; adding the stretches rounds by u of each partial total. A
    // stretch's own partial sums are each within u times its walk of the
    // real ones, and the walk's own sum rounds by L u.
    double total = 0, err = 0, partials = 0;
    const double len = double(n_) / double(st.size()) + 1, u = unit_roundoff;
    bool small = false;
    for (const Stretch &t : st) {
      partials += t.walk * (1 + 2.2 * (len + 1) * u) + t.length * std::fabs(total) * (1 + 2 * u);
      const double ts = t.sum + t.comp;
      total += ts;
      err += 1.05 * ((2 * u + 2 * len * u * u) * t.abs + u * std::fabs(ts) + u * std::fabs(total));
      small |= t.small;
    }
    const double n = n_;
    const double tiny_shift = 1.01 * n * DBL_MIN;
    partials = up(partials * (1 + 1.05 * double(st.size() + 1) * u) + n * (err + tiny_shift));
    anchor_ = PlainAnchor{};
    anchor_.valid = true;
    anchor_.first = taken_.size();
    anchor_.scalable = !small;
    anchor_.sum.sum = total;
    anchor_.sum.err = up(err + tiny_shift);
    anchor_.e0 = up(unit_roundoff * partials);
  }

  // The plain mean: the sequential sum of the values in play in position
  // order (a value out of play adds +0, which leaves a sum that started at +0
  // unchanged), divided by their count.
  //
  // A value whose y lies below DBL_MIN leaves a partial sum of at least
  // 2^-960 unchanged (it is far below a quarter of its ulp), so it is added
  // as 0 rather than made, which on most machines costs many times an
  // ordinary product. A block in which a partial sum came below 2^-960 is
  // summed again with every y made.
  //
  // The pass also sums the partial sums' magnitudes, which bound the rounding
  // of its steps, and leaves the plain sum as the anchor for the bounded
  // decisions that follow.
  double exact_mean() {
    count(&GrubbsWork::passes);
    double s1 = 0, partials = 0;
    bool small = false;
    const double s = scale_, tiny = DBL_MIN / s;
    segments([&](int i0, int i1) {
      for (int b0 = i0; b0 < i1; b0 += 64) {
        const int b1 = std::min(i1, b0 + 64);
        double t = s1, least = infinity, p = 0;
        for (int i = b0; i < b1; i++) {
          double v = x_[i];
          least = std::min(least, std::fabs(t));
          small |= std::fabs(v) < tiny && v != 0;
          double y = (std::fabs(v) >= tiny ? v : 0.0) * s;
          t += finite(v) ? y : 0.0;
          p += std::fabs(t);
        }
        if (least < 0x1p-960) {
          t = s1;
          p = 0;
          for (int i = b0; i < b1; i++) {
            double y = x_[i] * s;
            t += finite(y) ? y : 0.0;
            p += std::fabs(t);
          }
        }
        s1 = t;
        partials += p;
      }
    });
    anchor_ = PlainAnchor{};
    anchor_.valid = anchor_.exact = true;
    anchor_.first = taken_.size();
    anchor_.scalable = !small;
    anchor_.sum.sum = s1;
    // the computed sum of n_ magnitudes, rounded up to a bound on the real one
    anchor_.e0 = up(unit_roundoff * up(partials * (1 + 1.02 * (n_ + 1) * unit_roundoff)));
    return s1 / in_play_;
  }

  // The plain V for mean: the sequential sum of the squared deviations of the
  // values in play; the first largest deviation's value into choice when
  // find is set. The bounded sums start again from the shift for mean, the
  // values between the ends summed in the same pass, and the largest
  // magnitudes are counted again. With a mean of at least 2^-960, a y below
  // DBL_MIN gives the same deviation, -mean exactly, as y = 0 does, so such a
  // y is not made (as in exact_mean) unless it may be the candidate.
  double exact_deviations(double mean, Choice *choice, bool find) {
    count(&GrubbsWork::passes);
    const double s = scale_;
    const double tiny = std::fabs(mean) >= 0x1p-960 ? DBL_MIN / s : 0.0;
    const double lo = inner_lo(), hi = inner_hi();
    const double c = shift_for(mean, variance_estimate());
    double v = 0, best = -infinity, cand = 0;
    ShiftedSums inner;
    Magnitudes mags;
    segments([&](int i0, int i1) {
      double tv = v, ta = inner.a, tb = inner.b, tn = inner.n, tm = inner.m;
      for (int i = i0; i < i1; i++) {
        double v0 = x_[i];
        double y = (std::fabs(v0) >= tiny ? v0 : 0.0) * s;
        bool ok = finite(v0);
        double d = deviation(y, mean);
        tv += ok ? d * d : 0.0;
        if (ok && d > best) {
          best = d;
          cand = v0 * s;
        }
        if (ok && std::fabs(x_[i]) >= mags.second) mags.add(std::fabs(x_[i]));
        bool in = x_[i] >= lo && x_[i] <= hi;
        double t = in ? y - c : 0.0;
        ta += t;
        tb += t * t;
        tm += in ? std::fabs(y) : 0.0;
        tn += in ? 1.0 : 0.0;
      }
      v = tv;
      inner.a = ta;
      inner.b = tb;
      inner.n = tn;
      inner.m = tm;
    });
    if (find) choice->value = cand;
    mags_ = mags;
    c_ = c;
    set_inner(inner);
    rebase_ends();
    return v;
  }

  // The plain sum of the squared deviations from mean over the values in
  // play, as exact_deviations forms it, and nothing else: the summary's pass.
  double squared_deviations(double mean) {
    count(&GrubbsWork::passes);
    const double s = scale_;
    const double tiny = std::fabs(mean) >= 0x1p-960 ? DBL_MIN / s : 0.0;
    double v = 0;
    segments([&](int i0, int i1) {
      double tv = v;
      for (int i = i0; i < i1; i++) {
        double v0 = x_[i];
        double d = deviation((std::fabs(v0) >= tiny ? v0 : 0.0) * s, mean);
        tv += finite(v0) ? d * d : 0.0;
      }
      v = tv;
    });
    return v;
  }

  // The iteration decided as the plain iteration decides it: true when the
  // candidate is an outlier.
  bool exact_decision(Choice *choice) {
    const double n = in_play_;
    double mean = exact_mean();
    *choice = Choice{};
    bool from_ends = fast_ && candidate_from_ends(mean, choice);
    if (!from_ends) *choice = Choice{};
    if (from_ends) {
      // The candidate is known; the bounded sums may still decide G.
      double a_lo, a_hi, b_lo, b_hi, sd_lo, sd_hi;
      real_sums(&a_lo, &a_hi, &b_lo, &b_hi);
      sd_bounds(mean, mean, a_lo, a_hi, b_lo, b_hi, &sd_lo, &sd_hi);
      double d = deviation(choice->value, mean);
      choice->g_lo = d / sd_hi;
      choice->g_hi = d / sd_lo;
      if (d / sd_hi > g_crit_) return true;
      if (sd_lo > 0 && !(d / sd_lo > g_crit_)) return false;
    }
    double v = exact_deviations(mean, choice, !from_ends);
    double sd = std::sqrt(v / (n - 1));
    double g = std::fabs((choice->value - mean) / sd);
    choice->g_lo = choice->g_hi = g;
    return g > g_crit_;
  }

  // For a trace: the iteration just counted takes out its candidate, with G
  // in [g_lo, g_hi]; taken() completes the entry with the position.
  void note_taken(double g_lo, double g_hi) {
    pending_ = GrubbsDecision{iterations_, in_play_, -1, 0, g_lo, g_hi, g_crit_, true};
  }

  // For a trace: the iteration just counted keeps its candidate, which c
  // names with the bounds on G. A stop from the bounds (bounded) that leaves
  // the candidate open is decided again exactly; it is the last iteration,
  // so that costs the test its passes once. (Where the bounds name the
  // candidate, its deviation is above 0, so the plain G is not NaN and lies
  // within them, +inf included.)
  void trace_kept(Choice c, bool bounded) {
    if (bounded && !c.group) exact_decision(&c);
    const int at = position_of(c);
    trace_->push_back(GrubbsDecision{iterations_, in_play_, at, values_[at], c.g_lo, c.g_hi, g_crit_, false});
  }

  // Where the candidate's value is held: the last position in play whose
  // scaled value equals it, a group's last position or (group null) pos in
  // the sequence the passes read. Without a group, a normal scaled value
  // comes from one value of the values' own unit, found among the ends when
  // it lies beyond a cut; a value that underflows may stand for several, and
  // the positions are searched from the last.
  struct Place {
    End *end;
    Group *group;
    int pos;
  };
  Place locate(Choice c) {
    if (!c.group && fast_ && std::fabs(c.value) >= DBL_MIN) {
      double x = c.value / scale_;
      c.end = x > top_.bound ? &top_ : (x < bottom_.bound ? &bottom_ : nullptr);
      if (c.end) c.group = c.end->find(x);
    }
    if (c.group) return Place{c.end, c.group, -1};
    sort_removed();
    int pos = -1;
    auto r = removed_.rbegin();
    for (int i = n_ - 1; i >= 0 && pos < 0; i--) {
      if (r != removed_.rend() && *r == i) {
        ++r;
        continue;
      }
      if (scaled(x_[i]) == c.value) pos = i;
    }
    // The position found is the last in play of its own value too, so a
    // group of that value holds it.
    const double x = x_[pos];
    End *end = !fast_ ? nullptr : (x > top_.bound ? &top_ : (x < bottom_.bound ? &bottom_ : nullptr));
    if (end) return Place{end, end->find(x), -1};
    return Place{nullptr, nullptr, pos};
  }

  // The candidate's position in the values as given.
  int position_of(const Choice &c) {
    const Place p = locate(c);
    if (p.group) return p.end->last_in_play(*p.group).at;
    return positions_.empty() ? p.pos : positions_[size_t(p.pos)];
  }

  // Takes out the last position in play whose scaled value equals the
  // candidate's.
  void take_out(Choice c) {
    const Place p = locate(c);
    if (p.group) {
      take_from_group(p.end, p.group, c.value);
      return;
    }
    const int pos = p.pos;
    const double x = x_[pos];
    add_shifted(&a_in_, &b_in_, c.value, c_, -1.0);
    abs_in_ = up(abs_in_ - std::fabs(c.value));
    taken(pos, positions_.empty() ? pos : positions_[size_t(pos)], x, c.value);
  }

  // Takes out the last position in play of group, at end, of scaled value.
  void take_from_group(End *end, Group *group, double value) {
    const grubbs::Entry &e = end->take_last(*group);
    add_shifted(&a_ends_, &b_ends_, value, c_, -1.0);
    abs_ends_ = up(abs_ends_ - std::fabs(value));
    taken(e.pos, e.at, group->value, value);
  }

  // What every value taken out changes besides its own sums: pos in the
  // sequence read, at in the values as given, x in their unit, y scaled.
  void taken(int pos, int at, double x, double y) {
    mags_.take(std::fabs(x));
    if (anchor_.valid) anchor_.take(y, up(double(length_ - at) * inverse_length_));
    removed_.push_back(pos);
    taken_.push_back(at);
    if (order_) order_->push_back(at);
    if (trace_) {
      // x is the value as given but for the sign of a zero (a group holds
      // -0 and 0 as one value); reading it back would miss the caches.
      pending_.position = at;
      pending_.value = x == 0 ? values_[at] : x;
      trace_->push_back(pending_);
    }
    in_play_--;
    regathered_ = false;
  }

  const double *values_; // the values, as given
  int length_;
  double inverse_length_ = 0; // 1 / length_, rounded up
  // The sequence the passes read: the values as given, or the values in play
  // at the last compaction with their positions; indices into it below.
  const double *x_;
  int n_;
  std::vector<double> compact_;
  std::vector<int> positions_;
  std::vector<int> taken_; // the positions taken out
  int keep_;
  int stretch_; // the least values a worker of a shared pass takes
  std::vector<int> *order_;
  GrubbsWork *work_;
  std::vector<GrubbsDecision> *trace_;
  GrubbsDecision pending_{}; // the trace's entry for the value being taken out
  double g_crit_ = 0;
  double scale_ = 1;
  bool fast_ = false;
  bool regathered_ = false; // no position taken out since the last regathering
  int in_play_ = 0;
  int bad_ = 0; // positions out of play from the start
  int iterations_ = 0;
  Magnitudes mags_;
  std::vector<int> removed_; // taken out since the last compaction
  size_t sorted_ = 0;        // removed_ is ascending up to here
  End top_, bottom_;
  // The shift and the bounded real sums of t = y - c and t^2: the values
  // between the ends and the ends' values in play; the errors on A and B just
  // after the last fresh sum.
  double c_ = 0;
  Tracked a_in_, b_in_, a_ends_, b_ends_;
  PlainAnchor anchor_;
  bool tie_ = false; // the last bounded decision was left open by the interval of the plain mean
  int run_wait_ = 0; // iterations to decide one by one before trying a certified run again
  double fresh_[4] = {};
  // Upper bounds on sum |y| between the ends and at the ends.
  double abs_in_ = 0, abs_ends_ = 0; // the errors of a_in_, b_in_, a_ends_, b_ends_ when last summed afresh
};

ivec run_sieve(vec values, double alpha, int min_fast, int ends, int stretch, std::vector<int> *order,
               GrubbsSummary *summary, GrubbsWork *work, std::vector<GrubbsDecision> *trace = nullptr) {
  const int n = vec_length(values);
  if (n < 3) {
    // Fewer than three values leave no degrees of freedom: no test is made.
    int count = 0;
    for (int i = 0; i < n; i++) count += finite(values[i]) ? 0 : 1;
    ivec r = ivec_new(count);
    for (int i = 0, k = 0; i < n; i++)
      if (!finite(values[i])) r[k++] = i;
    if (summary) *summary = GrubbsSummary{n, not_a_number, 0, not_a_number, not_a_number};
    return r;
  }
  Sieve sieve(values, n, alpha, min_fast, ends < 1 ? 1 : ends, stretch < 1 ? 1 : stretch, order, work, trace);
  sieve.run();
  if (summary) sieve.summarize(summary);
  return sieve.result();
}

// run_sieve for the entry points: the standard containers of the test (and
// the caller's order) end the program with the out-of-memory message when
// the heap cannot supply them.
ivec guarded_sieve(vec values, double alpha, int min_fast, int ends, int stretch, std::vector<int> *order,
                   GrubbsSummary *summary, GrubbsWork *work) {
  return or_out_of_memory("the Grubbs test's working storage",
                          [&] { return run_sieve(values, alpha, min_fast, ends, stretch, order, summary, work); });
}

} // namespace

ivec outlier_sieve_counted(vec values, double alpha, int min_fast, int ends, std::vector<int> *order,
                           GrubbsWork *work, int stretch) {
  return guarded_sieve(values, alpha, min_fast, ends, stretch, order, nullptr, work);
}

ivec outlier_sieve_tuned(vec values, double alpha, int min_fast, int ends, std::vector<int> *order, int stretch) {
  return guarded_sieve(values, alpha, min_fast, ends, stretch, order, nullptr, nullptr);
}

ivec outlier_sieve_summary(vec values, double alpha, GrubbsSummary *summary) {
  return guarded_sieve(values, alpha, min_fast_default, ends_default, grubbs_stretch_default, nullptr, summary, nullptr);
}

ivec outlier_sieve_fn(vec values, double alpha) {
  return guarded_sieve(values, alpha, min_fast_default, ends_default, grubbs_stretch_default, nullptr, nullptr, nullptr);
}

ivec outlier_sieve_traced(vec values, double alpha, GrubbsSummary *summary, std::vector<GrubbsDecision> *trace) {
  return run_sieve(values, alpha, min_fast_default, ends_default, grubbs_stretch_default, nullptr, summary, nullptr,
                   trace);
}

ivec outlier_sieve_traced_tuned(vec values, double alpha, int min_fast, int ends, std::vector<GrubbsDecision> *trace,
                                int stretch) {
  return run_sieve(values, alpha, min_fast, ends, stretch, nullptr, nullptr, nullptr, trace);
}
