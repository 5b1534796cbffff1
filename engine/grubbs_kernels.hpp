// The loops of the fast Grubbs test that read every value, internal to the
// engine, each with its plain twin: SSE2 (every x86-64 has it) where the
// machine has it; the lanes only change the order of sums that are bounded
// whatever their order (Lemmas 4 and 5 of docs/grubbs_proof.md), and the
// plain twins give the same counts and ends and sums within those bounds.
#ifndef VEXARO_ENGINE_GRUBBS_KERNELS_HPP
#define VEXARO_ENGINE_GRUBBS_KERNELS_HPP

#include "engine/grubbs_anchor.hpp"
#include "engine/grubbs_bounds.hpp"
#include "engine/grubbs_ends.hpp"
#include "engine/grubbs_positions.hpp"

namespace grubbs {

// Offers x[i] at position i (at[i] in the values as given, or i when at is
// null) to ends for every finite value beyond its cuts, and counts the
// values that are not finite into *nonfinite. Most values lie inside both
// cuts, so four at a time are compared with them; the cuts move outward only
// as values are offered.
void offer_beyond(const double *x, const int *at, int i0, int i1, EndCollector *ends, int *nonfinite);
void offer_beyond_plain(const double *x, const int *at, int i0, int i1, EndCollector *ends, int *nonfinite);

// Adds t = y - c and t^2 for y = flushed(x, s, tiny) with lo <= x <= hi
// (never NaN or infinite when lo and hi are finite) to r, for the n values
// of x. The values are told apart from the ends in their own unit: scaling
// may merge neighbours that underflow, and the ends hold values by their own
// unit too.
void add_shifted_run(const double *x, int n, double s, double c, double lo, double hi, double tiny, ShiftedSums *r);
void add_shifted_run_plain(const double *x, int n, double s, double c, double lo, double hi, double tiny,
                           ShiftedSums *r);

// How deep one call of add_shifted_run over n values sums (Lemma 15 of
// docs/grubbs_proof.md): the most additions a term passes through before
// the call adds into r (its accumulator lane and the lanes' combination),
// and the additions the call makes into r.
struct ShiftedDepth {
  double lane, into;
};
ShiftedDepth add_shifted_depth(int n);

// A real anchor's sums over the runs a and b of x, walked side by side, one
// in each lane of a pair of doubles (the sums of one value depend on those
// of the value before, so a second, independent walk costs little more than
// one): for each, the compensated sum of its y = flushed(x, s, tiny), their
// magnitudes, the magnitudes of its own partial sums from 0 (the plain
// running sum, which the compensated sum's leading part is), its length in
// play, and whether a y fell below DBL_MIN.
void anchor_halves(const double *x, Runs a, Runs b, double s, double tiny, AnchorStretch *ha, AnchorStretch *hb);
void anchor_halves_plain(const double *x, Runs a, Runs b, double s, double tiny, AnchorStretch *ha, AnchorStretch *hb);

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_KERNELS_HPP
