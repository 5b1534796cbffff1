// The margins of the fast Grubbs test's certificates, each with the lemma of
// docs/grubbs_proof.md it comes from. A factor above 1 covers the rounding of
// the allowance's own computation in double (its lemma says how much is
// needed); a count of rounding terms is the lemma's bound itself. Every one
// is checked by the certificate checks (VEXARO_CHECK_CERTIFICATES): removing
// one makes a test fail, or the proof note's table says why no field can.
#ifndef VEXARO_ENGINE_GRUBBS_MARGINS_HPP
#define VEXARO_ENGINE_GRUBBS_MARGINS_HPP

namespace grubbs {

// Lemma 1: round to nearest puts every result within a relative u of the
// real one, or within 2^-1074 where it underflows.
constexpr double unit_roundoff = 0x1p-53;
constexpr double underflow_eta = 0x1p-1074;

// Lemma 2: a tracked sum's error, itself summed in double over fewer than
// 2^31 steps, rounds by far less than 1%.
constexpr double tracked_margin = 1.01;

// Lemma 3: one shifted term k (y - c), k (y - c)^2. t = fl(y - c) is within
// u |t| (1 + u) of y - c; q = fl(t t) within 3.02 u q plus square_underflow
// 2^-1074 of (y - c)^2, the relative part allowed for where the term enters
// a sum (Lemmas 4 and 5), never where it leaves.
constexpr double shifted_margin = 1.01;
constexpr double square_underflow = 2;

// Lemma 4: m terms summed in any order round by (m - 1) u times the sum of
// their magnitudes; the count m + 2 also covers each square's own 3.02 u
// (group_count_margin covers the product's rounding); the terms' other own
// errors, summed in double, carry group_margin.
constexpr double group_margin = 1.02;
constexpr double group_count_margin = 1.03;

// Lemma 5: the sums of one pass between the ends: B within (n + 4) u B and A
// within (n + 1) u sum |t|, plus the values flushed to 0 below DBL_MIN.
constexpr double inner_margin = 1.02;
constexpr double inner_b_terms = 4;
constexpr double inner_a_terms = 1;
constexpr double inner_abs_margin = 1.01;

// Lemma 6: a change of scale by 2^k moves a value flushed at the old scale by
// at most 2^k 2^-1074 in the new unit.
constexpr double rescale_margin = 1.01;

// Lemma 7: the plain sum lies within u n (1 + n u) sum |y| of the real one.
constexpr double plain_sum_margin = 1.02;
constexpr double plain_sum_steps_margin = 1.01;

// Lemma 8: an anchor's bound on the plain sum, carried through the values
// taken out since: E' <= E0 + u N (P + E0 + E'), solved for E'.
constexpr double anchor_margin = 1.01;      // its 1% also covers a real anchor's compensation rounding (Lemma 10)
constexpr double anchor_rounding = 2;       // the final sum of the allowances, in units of u
constexpr double anchor_walk_margin = 1.02; // an exact anchor's sum of |partial sums|

// Lemma 9: the measured shifts of the partial sums by the values taken out.
constexpr double measure_walk_margin = 2.1;
constexpr double measure_partials_margin = 1.02;

// Lemma 10: a real anchor from compensated sums over stretches: the rounding
// of each stretch's sum and of the total (the compensation is exact but for
// its own rounding, which anchor_margin covers).
constexpr double real_walk_margin = 2.2;
constexpr double real_sum_margin = 1.05;
constexpr double real_offset_rounding = 2; // each length times |offset|, in units of u
constexpr double real_tiny_margin = 1.01;

// Lemma 11: the plain V lies within a relative (n + 3) u of the real T(m).
constexpr double variance_margin = 1.02;
constexpr double variance_terms = 3;

// Lemma 12: a value inward at an end deviates less than the extreme for
// every mean in the interval when the two lie more than inward_ulps ulps of
// the largest deviation apart.
constexpr double inward_ulps = 2;

// Lemma 13: a certified run. Its allowances on the plain sum and the real
// mean carry run_margin; G above run_least_g makes every value the run takes
// out deviate from the real mean by more than the deviation's bound (which
// is at least the distance of the plain and real means); the threshold on
// the deviation is widened by run_g_margin for the division's rounding.
constexpr double run_margin = 1.05;
constexpr double run_grow_margin = 1.03;
constexpr double run_step_margin = 1.02;
constexpr double run_sum_margin = 1.01;
constexpr double run_least_g = 2;
constexpr double run_g_margin = 0x1p-50;

// Lemma 14: a partial sum of at least this magnitude is left unchanged by
// adding any y below DBL_MIN, so the exact passes need not make such a y.
constexpr double exact_flush_floor = 0x1p-960;

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_MARGINS_HPP
