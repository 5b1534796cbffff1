// The depth of the shared passes' sums between the ends, internal to the
// engine: how many roundings any term of a pass's sums can pass through,
// counted as the kernels and the stretches add them, and the bounds on the
// real sums that depth gives (Lemma 15 of docs/grubbs_proof.md). Invariant:
// the depth is at least the most additions on the way of any term into the
// pass's sums, so the bounds contain the real sums A and B of the values
// summed, as those of Lemma 5 do for a sum of any order.
#ifndef VEXARO_ENGINE_GRUBBS_DEPTH_HPP
#define VEXARO_ENGINE_GRUBBS_DEPTH_HPP

#include <cfloat>
#include <cmath>

#include "engine/grubbs_bounds.hpp"
#include "engine/grubbs_kernels.hpp"
#include "engine/grubbs_margins.hpp"

namespace grubbs {

// A pass's sums between the ends as a stretch of it formed them, with how
// deep its sums went: the deepest lane of its calls and all their additions
// into the stretch's sums.
struct StretchSums {
  ShiftedSums sums;
  double lane = 0, into = 0;
  // add_shifted_run over the n values of x, counted.
  void add_run(const double *x, int n, double s, double c, double lo, double hi, double tiny) {
    add_shifted_run(x, n, s, c, lo, hi, tiny, &sums);
    const ShiftedDepth d = add_shifted_depth(n);
    lane = lane > d.lane ? lane : d.lane;
    into += d.into;
  }
};

// The sums of the stretches, added in order, with the depth of the whole:
// at most the deepest stretch's lane and additions into its sums, then one
// addition per stretch; never more than the values summed (an addition
// of zeros is exact).
struct PassSums {
  ShiftedSums sums;
  double depth;
};
template <class Stretches, class Get> PassSums pass_sums(const Stretches &parts, Get get) {
  PassSums r{ShiftedSums{}, 0};
  for (const auto &part : parts) {
    const StretchSums &t = get(part);
    r.sums.a += t.sums.a;
    r.sums.b += t.sums.b;
    r.sums.n += t.sums.n;
    r.sums.m += t.sums.m;
    r.depth = r.depth > t.lane + t.into ? r.depth : t.lane + t.into;
  }
  r.depth += double(parts.size());
  if (r.depth > r.sums.n) r.depth = r.sums.n;
  return r;
}

// The bounds of Lemma 5 on the real sums of a pass's sums between the
// ends, with the pass's depth in place of the count of values wherever it
// counts additions (Lemma 15); the allowances per value (its own rounding,
// the values flushed to 0) keep the count.
inline InnerBounds inner_bounds_at_depth(const PassSums &p, double c) {
  const ShiftedSums &s = p.sums;
  const double n = s.n, h = p.depth;
  InnerBounds r;
  r.b_err = inner_margin * ((h + inner_b_terms) * unit_roundoff * s.b + n * underflow_eta +
                            n * DBL_MIN * (2 * std::fabs(c) + DBL_MIN));
  const double abs_t =
      inner_abs_margin * std::sqrt(n * (s.b * (1 + inner_margin * (h + 1) * unit_roundoff) + n * underflow_eta));
  r.a_err = inner_margin * ((h + inner_a_terms) * unit_roundoff * abs_t + n * DBL_MIN);
  r.abs_hi = up(s.m * (1 + inner_margin * (h + 1) * unit_roundoff) + inner_abs_margin * n * DBL_MIN);
  return r;
}

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_DEPTH_HPP
