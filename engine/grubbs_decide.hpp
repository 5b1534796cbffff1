// The decisions of the fast Grubbs test as pure functions, internal to the
// engine: bounds in, bounds or a verdict out, no state. Invariant: given
// intervals that contain the real sums A and B and the plain sum of the
// values in play, every interval they return contains the plain iteration's
// own quantity (its mean, standard deviation, deviations and G), and a
// verdict other than undecided is the plain iteration's (Lemmas 7, 11-13 of
// docs/grubbs_proof.md).
#ifndef VEXARO_ENGINE_GRUBBS_DECIDE_HPP
#define VEXARO_ENGINE_GRUBBS_DECIDE_HPP

#include <algorithm>
#include <cmath>

#include "engine/grubbs_bounds.hpp"
#include "engine/grubbs_ends.hpp"

namespace grubbs {

// How an iteration was decided from the bounded sums.
enum class Verdict {
  stop,      // the candidate is no outlier: the test ends
  take,      // the candidate is an outlier
  undecided, // the bounds do not decide: decide exactly
  regather,  // an end without groups may hold the candidate: gather again
};

// Intervals holding the real sums A and B of the values in play.
struct RealSums {
  double a_lo, a_hi, b_lo, b_hi;
};
inline RealSums real_sums(const Tracked &a_in, const Tracked &a_ends, const Tracked &b_in, const Tracked &b_ends) {
  return RealSums{down(a_in.lo() + a_ends.lo()), up(a_in.hi() + a_ends.hi()),
                  std::max(0.0, down(b_in.lo() + b_ends.lo())), up(b_in.hi() + b_ends.hi())};
}

// Bounds on the real Q = sum (y - mu)^2 = B - A^2 / n and the real mean
// mu = c + A / n of n values in play at shift c, from the intervals of A and B.
struct QBounds {
  double q_lo, q_hi, mu_lo, mu_hi;
};
inline QBounds q_bounds(const RealSums &r, double n, double c) {
  QBounds q;
  q.mu_lo = down(c + down(r.a_lo / n));
  q.mu_hi = up(c + up(r.a_hi / n));
  double amin = (r.a_lo <= 0 && 0 <= r.a_hi) ? 0.0 : std::min(std::fabs(r.a_lo), std::fabs(r.a_hi));
  double amax = std::max(std::fabs(r.a_lo), std::fabs(r.a_hi));
  q.q_lo = std::max(0.0, down(r.b_lo - up(up(amax * amax) / n)));
  q.q_hi = up(r.b_hi - down(down(amin * amin) / n));
  return q;
}

// The relative allowance of the plain V over the real T(m) (Lemma 11).
inline double variance_allowance(double n) { return variance_margin * (n + variance_terms) * unit_roundoff; }

// Bounds on the plain standard deviation of n values for a plain mean in
// [m_lo, m_hi], from the intervals of the real sums A and B (Lemma 11):
// T(m) = Q + n (m - mu)^2 over m in [m_lo, m_hi] and mu in [mu_lo, mu_hi],
// and the plain V within a relative (n + 3) u of T, plus n 2^-1074.
struct SdBounds {
  double lo, hi;
};
inline SdBounds sd_bounds(double m_lo, double m_hi, const RealSums &r, double n, double c) {
  const QBounds q = q_bounds(r, n, c);
  double gap = std::max({0.0, down(q.mu_lo - m_hi), down(m_lo - q.mu_hi)});
  double far = std::max({0.0, up(m_hi - q.mu_lo), up(q.mu_hi - m_lo)});
  double t_lo = down(q.q_lo + down(n * down(gap * gap)));
  double t_hi = up(q.q_hi + up(n * up(far * far)));
  double w = variance_allowance(n);
  double v_lo = std::max(0.0, down(down(t_lo * down(1 - w)) - variance_margin * n * underflow_eta));
  double v_hi = up(up(t_hi * up(1 + w)) + variance_margin * n * underflow_eta);
  return SdBounds{std::sqrt(v_lo / (n - 1)), std::sqrt(v_hi / (n - 1))};
}

// The allowance between the plain sum of n values and their real sum
// n c + A (Lemma 7): u n (1 + n u) sum |y|, sum |y| bounded by abs_sum, and
// the rounding of n c.
inline double plain_sum_slack(double n, double abs_sum, double nc) {
  return plain_sum_margin * (unit_roundoff * n * (1 + plain_sum_steps_margin * n * unit_roundoff) * abs_sum +
                             unit_roundoff * std::fabs(nc));
}

// The outermost values in play at each end (scaled) and the next inward,
// an end without groups standing in with its bound.
struct Sides {
  Group *gt, *gb;
  double vmax, vmin, inner_top, inner_bottom;
};

// The ends' deviations for a plain mean in [m_lo, m_hi], and whether one
// end's value is the candidate for every such mean (Lemma 12).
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
inline Deviations deviations(const Sides &e, double m_lo, double m_hi) {
  Deviations d;
  d.dt_lo = e.vmax - m_hi;
  d.dt_hi = e.vmax - m_lo;
  d.db_lo = m_lo - e.vmin;
  d.db_hi = m_hi - e.vmin;
  d.top_wins = e.gt && d.dt_lo > d.db_hi && e.inner_top < e.vmax &&
               (e.inner_top - m_lo < d.dt_lo || down(e.vmax - e.inner_top) > inward_ulps * ulp(d.dt_hi));
  d.bottom_wins = e.gb && d.db_lo > d.dt_hi && e.inner_bottom > e.vmin &&
                  (m_hi - e.inner_bottom < d.db_lo || down(e.inner_bottom - e.vmin) > inward_ulps * ulp(d.db_hi));
  return d;
}

// The ends a candidate may come from: both, or only the top (a test of the
// high side) or only the bottom (the low side).
enum class Ends { both, top, bottom };

// deviations for a test of one side: only that end's value can be the
// candidate. Its G is the signed deviation (y - mean at the top, mean - y at
// the bottom) over the standard deviation, the same as the magnitude's for a
// mean between the ends. Every other value in play deviates toward that end
// no more than the next value inward at it (or its bound), whatever the
// other end holds, so the other end takes no part: the winning end's tests
// are those above without the comparison with the other end.
inline Deviations deviations(const Sides &e, double m_lo, double m_hi, Ends ends) {
  Deviations d = deviations(e, m_lo, m_hi);
  if (ends == Ends::top) {
    d.bottom_wins = false;
    d.top_wins = e.gt && e.inner_top < e.vmax &&
                 (e.inner_top - m_lo < d.dt_lo || down(e.vmax - e.inner_top) > inward_ulps * ulp(d.dt_hi));
  } else if (ends == Ends::bottom) {
    d.top_wins = false;
    d.bottom_wins = e.gb && e.inner_bottom > e.vmin &&
                    (m_hi - e.inner_bottom < d.db_lo || down(e.inner_bottom - e.vmin) > inward_ulps * ulp(d.db_hi));
  }
  return d;
}

// The highest deviation toward the side's end(s): no value in play deviates
// more (Lemma 12).
inline double most_deviation(const Deviations &d, Ends ends) {
  return ends == Ends::top ? d.dt_hi : ends == Ends::bottom ? d.db_hi : std::max(d.dt_hi, d.db_hi);
}

// What a certified run holds for all its iterations (Lemma 13): the plain
// sum stays within h of the bounds made at its start less the values taken
// out, and the plain standard deviation below sd_max; a candidate whose
// lowest deviation exceeds threshold is an outlier. valid is false when the
// run cannot be certified.
struct RunBounds {
  bool valid;
  double h, sd_max, threshold;
};

// For a run of up to run_length iterations from n0 values in play, each
// taking out a value of magnitude at most y_max, with the plain sum in
// [sum_lo, sum_hi] (its allowance from the real sums slack), the real sums
// r at shift c, the critical value g_crit, and (anchored) an anchor over
// length steps among the plain sum's bounds.
inline RunBounds run_bounds(int run_length, double n0, double y_max, double sum_lo, double sum_hi, double slack,
                            const RealSums &r, double c, double g_crit, bool anchored, double length) {
  const double u = unit_roundoff, n_min = n0 - run_length;
  const double ky = up(run_length * y_max);
  double grow = 0; // the anchor's allowance, widened by the values taken out
  if (anchored) {
    const double un = anchor_margin * u * length;
    grow = up(run_grow_margin * un * ky / (1 - un));
  }
  const double m_s = up(std::max(std::fabs(sum_lo), std::fabs(sum_hi)) + run_sum_margin * ky);
  RunBounds b;
  b.h = up(run_margin * (grow + run_step_margin * u * run_length * ky + 2 * u * m_s));
  // The plain and the real mean lie within far of each other all along.
  const double far = up(run_margin * ((r.a_hi - r.a_lo) + 2 * slack + 4 * u * m_s) / n_min);
  const QBounds q = q_bounds(r, n0, c);
  const double w = up(1 + variance_allowance(n0));
  const double z = up(up(up(q.q_hi * w) / (n0 - 1)) +
                      up(up(up(n0 * up(far * far)) * w) + variance_margin * n0 * underflow_eta) / (n_min - 1));
  b.sd_max = up(std::sqrt(z));
  // sd_max^2 holds n0 far^2 / (n_min - 1) > far^2, so sd_max >= far: a
  // value deviating by more than 2 sd_max from the plain mean deviates by
  // more than sd_max from the real one (Lemma 13), and no condition on far
  // is needed.
  b.valid = b.sd_max <= DBL_MAX;
  b.threshold = up(up(g_crit * b.sd_max) * (1 + run_g_margin));
  return b;
}

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_DECIDE_HPP
