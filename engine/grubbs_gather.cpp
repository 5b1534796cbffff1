// The gathering of the fast Grubbs test's ends (class Sieve,
// grubbs_sieve.hpp): how many values the first gathering keeps, the
// gathering pass shared among the tool's threads, and the regathering once
// the ends run out. Invariant: after a gathering each end holds, grouped by
// value, every position in play of every value beyond its cut, so every
// value in play in no group lies between the bounds; across a regathering
// the sums between the ends follow the change of cuts one group at a time
// (the new groups that lay between the old cuts out, the old groups now
// between the new cuts in), so they go on containing the real sums of the
// values between the bounds. The plan (grubbs_plan.hpp) only sizes the work:
// what the ends hold does not depend on it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/grubbs_kernels.hpp"
#include "engine/grubbs_sieve.hpp"

namespace grubbs {

// A heavy-tailed sequence gives up many more values at its ends than the
// first gathering keeps: a rough run of the test on a sample of the finite
// values says how many, and when the sample can place cuts for that many,
// the first gathering keeps them from the start instead of the test
// gathering again once the ends run out. The values in play are estimated
// from the sample until the pass counts them.
void Sieve::widen_first_gathering(double *top_above, double *bottom_below) {
  int seen = 0;
  const std::vector<double> sample = spread_sample(x_, n_, 1 << 13, finite_value, &seen);
  in_play_ = int(double(n_) * double(sample.size()) / double(seen));
  const double expected = expected_takes(sample, in_play(), g_crit_);
  // at most a fifth of the values in play, so that the estimate of them may
  // be a little high
  const int keep = int(std::min(std::ceil(take_room * expected), double(in_play_ / 5)));
  if (keep <= keep_) return;
  const int keep_first = keep_;
  keep_ = keep;
  seed_cuts(sample, keep_, in_play(), top_above, bottom_below);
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

// Offers every finite value in play to ends; counts the others when asked.
// The sequence is shared among the tool's threads, each worker gathering
// its stretch in position order into a collector of its own with the same
// keep and cuts; the collectors are then merged (what the ends hold does
// not depend on the order values are offered in).
void Sieve::gather_ends(EndCollector *ends, bool count_bad) {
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
  const int *at = positions_.data();
  shared_pass(st, [this, at](Stretch &t, int i0, int i1) { offer_beyond(x_, at, i0, i1, &t.ends, &t.bad); });
  int bad = 0;
  for (Stretch &t : st) {
    ends->absorb(&t.ends);
    bad += t.bad;
  }
  if (count_bad) bad_ = bad;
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
void Sieve::regather() {
  count(&GrubbsWork::regathers);
  const std::vector<double> sample = sample_between();
  // four times as many as the last gathering kept, or as many as the test
  // looks set to take, with room
  const double expected = expected_takes(sample, in_play(), g_crit_);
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
  seed_cuts(sample, keep_, in_play(), &top_above, &bottom_below);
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

// Values spread over the sequence, of those between the ends (values out
// of play lie beyond them, or are NaN).
std::vector<double> Sieve::sample_between() const {
  return spread_sample(x_, n_, 1 << 16, [this](double v) { return v <= top_.bound && v >= bottom_.bound; });
}

} // namespace grubbs
