// Pairs of outliers at both ends in the fast Grubbs test (class Sieve,
// grubbs_sieve.hpp). Where the interval of the plain mean cannot say which
// of the top and the bottom value deviates more (their deviations equal to
// a part in 10^13, say) but both are outliers for every mean in it, and once
// one end's value is out its other positions and then the other end's follow
// as candidates, the plain iteration takes out all of those positions in its
// next iterations in one of two orders that only the plain mean decides, and
// leaves the same values in play either way. Such a pair of ends is taken
// out at once (the top's positions first in every record for now), and its
// order is settled after the iterations from the plain sums of the sets the
// pairs were taken from, formed side by side in one pass over the values as
// given (Lemma 16 of docs/grubbs_proof.md).
//
// Invariant: every pending pair's positions stand together in taken_, the
// caller's order and the trace, the top's first; after settle_pairs each
// pair stands in the plain iteration's order, with the trace's bounds on G
// for that order.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/grubbs_sieve.hpp"

namespace grubbs {

namespace {

// The ends after the outermost group of one end has no position left in
// play: its next group inward (or its bound) becomes the end's value.
void without_top(Sides *e, End *top, double scale) {
  Group *g = top->next_live(e->gt);
  const Group *next = g ? top->next_live(g) : nullptr;
  e->gt = g;
  e->vmax = (g ? g->value : top->bound) * scale;
  e->inner_top = (next ? next->value : top->bound) * scale;
}

void without_bottom(Sides *e, End *bottom, double scale) {
  Group *g = bottom->next_live(e->gb);
  const Group *next = g ? bottom->next_live(g) : nullptr;
  e->gb = g;
  e->vmin = (g ? g->value : bottom->bound) * scale;
  e->inner_bottom = (next ? next->value : bottom->bound) * scale;
}

} // namespace

// The steps of a certified run (Lemma 13) from now that takes out the top
// group's kt positions and the bottom group's kb, the top's first when
// top_first: the first step's candidate is the top or the bottom value
// (each end's outermost group holds its end's value alone) and both deviate
// beyond the threshold for every mean in its interval; every later step's
// candidate is the value the order names, beyond the threshold, at the same
// scale.
bool Sieve::pair_order(const Sides &e0, bool top_first, int kt, int kb, const SumBounds &sb, const RunBounds &rb,
                       double floor, double (*g)[2]) {
  Sides e = e0;
  int ct = kt, cb = kb;
  double r = 0;
  Tracked a = a_ends_, b = b_ends_;
  for (int i = 0; i < kt + kb; i++) {
    const double n = double(in_play_ - i);
    const double m_lo = ((sb.lo - r) - rb.h) / n, m_hi = ((sb.hi - r) + rb.h) / n;
    if (!(m_hi <= e.vmax && e.vmin <= m_lo)) return false;
    const Deviations d = deviations(e, m_lo, m_hi);
    const bool top = top_first ? ct > 0 : cb == 0;
    if (i == 0) {
      if (!(d.dt_lo > rb.threshold && d.db_lo > rb.threshold)) return false;
    } else {
      // An end whose groups are out of play stands in with its bound (it
      // cannot win); the groups' values bound the largest magnitude below.
      if (!(top ? d.top_wins && d.dt_lo > rb.threshold : d.bottom_wins && d.db_lo > rb.threshold)) return false;
      if (!(std::max(e.gt ? std::fabs(e.gt->value) : 0.0, e.gb ? std::fabs(e.gb->value) : 0.0) >= floor)) return false;
    }
    const double value = top ? e.vmax : e.vmin;
    if (g) {
      // As in a certified run: the plain standard deviation lies below
      // sd_max, and within the bounds from the real sums of the values in
      // play at the step's mean interval.
      const SdBounds sd = grubbs::sd_bounds(m_lo, m_hi, grubbs::real_sums(a_in_, a, b_in_, b), n, c_);
      g[i][0] = (top ? d.dt_lo : d.db_lo) / std::min(sd.hi, rb.sd_max);
      g[i][1] = (top ? d.dt_hi : d.db_hi) / sd.lo;
      add_shifted(&a, &b, value, c_, -1.0);
    }
    r += value;
    if (top && --ct == 0) without_top(&e, &top_, scale_);
    if (!top && --cb == 0) without_bottom(&e, &bottom_, scale_);
  }
  return true;
}

// Takes out the top and the bottom groups' positions together when the
// bounds show that the plain iteration takes out all of them in its next
// iterations whichever end comes first (Lemma 16); true when it did.
bool Sieve::take_pair() {
  if (!fast_ || !(g_crit_ > run_least_g)) return false;
  const Sides e = sides();
  if (!e.gt || !e.gb || !(e.inner_top < e.vmax && e.inner_bottom > e.vmin)) return false;
  const int kt = e.gt->in_play, kb = e.gb->in_play;
  if (kt + kb > pair_most_values || in_play_ < 8 * (kt + kb)) return false;
  SumBounds sb;
  if (!plain_sum_bounds(&sb)) return false;
  const RunBounds rb = run_bounds(kt + kb, in_play_, std::max(std::fabs(e.vmax), std::fabs(e.vmin)), sb.lo, sb.hi,
                                  sb.slack, sb.r, c_, g_crit_, anchor_.valid, length_);
  if (!rb.valid) return false;
  const double largest = std::max(std::fabs(e.gt->value), std::fabs(e.gb->value));
  if (!(largest > 0)) return false;
  const double floor = largest < 0x1p-1023 ? underflow_eta : std::ldexp(1.0, std::ilogb(largest));

  PendingPair p{};
  if (!pair_order(e, true, kt, kb, sb, rb, floor, trace_ ? p.g_top_first : nullptr) ||
      !pair_order(e, false, kt, kb, sb, rb, floor, trace_ ? p.g_bottom_first : nullptr))
    return false;
  p.k = taken_.size();
  p.order = order_ ? order_->size() : 0;
  p.trace = trace_ ? trace_->size() : 0;
  p.n = in_play_;
  p.kt = kt;
  p.kb = kb;
  p.scale = scale_;
  p.top = e.vmax;
  p.bottom = e.vmin;
  p.top_at = top_.entries[size_t(e.gt->first)].at.p;
  p.bottom_at = bottom_.entries[size_t(e.gb->first)].at.p;
  p.plain_first = -1;
  if (checking()) certify_pair(e, kt, kb, sb, rb, &p);

  count(&GrubbsWork::pairs);
  for (int i = 0; i < kt + kb; i++) {
    count(&GrubbsWork::bounded);
    iterations_++;
    if (trace_) note_taken(p.g_top_first[i][0], p.g_top_first[i][1]);
    if (i < kt) take_from_group(&top_, e.gt, e.vmax);
    else take_from_group(&bottom_, e.gb, e.vmin);
  }
  pairs_.push_back(p);
  return true;
}

// The claims of a pair against the plain iteration, in both orders: its
// candidate now is the top or the bottom value, and every step after it
// takes the value the order names, an outlier, its mean in the step's
// interval. Notes which end the plain iteration takes first.
void Sieve::certify_pair(const Sides &e, int kt, int kb, const SumBounds &sb, const RunBounds &rb, PendingPair *p) {
  const PlainState &now = plain_now();
  certify(now.candidate == e.vmax || now.candidate == e.vmin, "Lemma 16", "the pair's first is the plain candidate");
  certify(now.g > g_crit_, "Lemma 16", "the pair's first is an outlier");
  p->plain_first = now.candidate == e.vmax ? 1 : 0;
  for (int top_first = 0; top_first < 2; top_first++) {
    std::vector<int> removed = sorted_removed();
    double r = 0;
    for (int i = 0; i < kt + kb; i++) {
      const bool top = top_first ? i < kt : i >= kb;
      const End &end = top ? top_ : bottom_;
      const Group &g = top ? *e.gt : *e.gb;
      const int j = top ? (top_first ? i : i - kb) : (top_first ? i - kt : i);
      const PlainState s = plain_state(x_, removed, n_, scale_, c_);
      plain_read_ += double(n_);
      const double n = double(in_play_ - i);
      certify(((sb.lo - r) - rb.h) / n, s.mean, ((sb.hi - r) + rb.h) / n, "Lemma 16", "the plain mean in a pair");
      if (i > 0) certify(s.candidate == (top ? e.vmax : e.vmin), "Lemma 16", "the pair's value is the plain candidate");
      certify(s.g > g_crit_, "Lemma 16", "the pair's value is an outlier");
      removed.push_back(end.entries[size_t(g.first + g.in_play - 1 - j)].pos.i);
      std::sort(removed.begin(), removed.end());
      r += top ? e.vmax : e.vmin;
    }
  }
}

// Settles the order of every pending pair, pair_lanes pairs a pass.
void Sieve::settle_pairs() {
  for (size_t first = 0; first < pairs_.size(); first += size_t(pair_lanes))
    settle_lanes(first, std::min(pairs_.size() - first, size_t(pair_lanes)), nullptr);
  pairs_.clear();
}

// The plain sum of the values in play now, formed in the pass that settles
// the pending pairs, which it leaves settled: false when they are too many
// for one pass or the sequence has been compacted (the pass reads the
// values as given).
bool Sieve::settled_with_now(NowLane *now) {
  if (pairs_.empty() || pairs_.size() >= size_t(pair_lanes) || x_ != values_) return false;
  settle_lanes(0, pairs_.size(), now);
  pairs_.clear();
  return true;
}

// The order of the pending pairs [first, first + lanes): one pass over the
// values as given, in position order, forms the plain sum of each pair's
// set side by side (each in a lane of its own, at its own scale, as the
// plain iteration forms it), and the plain mean from it says which of the
// pair's values deviates more, the first position winning a tie. With now,
// the last lane forms the plain sum of the values in play now, with the
// magnitudes of its partial sums, as exact_mean does (every y made).
//
// A position taken out at index r of taken_ belongs to the sets of the
// pairs taken at or before r; the others' sets hold every finite value
// never taken out or taken out after them. held counts the lanes whose
// sets hold a position, lane l holding it when the count exceeds l.
void Sieve::settle_lanes(size_t first, size_t lanes, NowLane *now) {
  count(&GrubbsWork::passes);
  static_assert(pair_lanes == 4, "the pass below sums four lanes");
  const PendingPair *p = pairs_.data() + first;
  std::vector<unsigned char> held(size_t(length_), static_cast<unsigned char>(now ? pair_lanes : int(lanes)));
  const size_t marked = now ? taken_.size() : p[lanes - 1].k;
  size_t j = 0;
  for (size_t r = 0; r < marked; r++) {
    while (j < lanes && p[j].k <= r) j++;
    held[size_t(taken_[r])] = static_cast<unsigned char>(j);
  }
  double sc[pair_lanes] = {};
  for (size_t l = 0; l < lanes; l++) sc[l] = p[l].scale;
  if (now) sc[pair_lanes - 1] = scale_;
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0, partials = 0;
  bool small = false;
  const double *x = values_;
  const unsigned char *in = held.data();
  auto pass = [&](auto with_now) {
    const double tiny = DBL_MIN / scale_;
    for (int i = 0; i < length_; i++) {
      const double v = x[i];
      const int k = finite_value(v) ? in[i] : 0;
      s0 += k > 0 ? v * sc[0] : 0.0;
      s1 += k > 1 ? v * sc[1] : 0.0;
      s2 += k > 2 ? v * sc[2] : 0.0;
      s3 += k > 3 ? v * sc[3] : 0.0;
      if constexpr (with_now) {
        partials += std::fabs(s3);
        small |= k > 3 && std::fabs(v) < tiny && v != 0;
      }
    }
  };
  if (now) pass(std::true_type{});
  else pass(std::false_type{});
  if (now) *now = NowLane{s3, partials, small};
  const double sums[pair_lanes] = {s0, s1, s2, s3};
  for (size_t l = 0; l < lanes; l++) {
    const PendingPair &q = p[l];
    const double mean = sums[l] / q.n;
    const double dt = deviation(q.top, mean), db = deviation(q.bottom, mean);
    const bool top_first = dt > db || (dt == db && q.top_at < q.bottom_at);
    if (q.plain_first >= 0)
      certify(top_first == (q.plain_first == 1), "Lemma 16", "the pair's order is the plain order");
    if (top_first) continue;
    const auto k = std::ptrdiff_t(q.k), o = std::ptrdiff_t(q.order), t = std::ptrdiff_t(q.trace);
    const int m = q.kt + q.kb;
    std::rotate(taken_.begin() + k, taken_.begin() + k + q.kt, taken_.begin() + k + m);
    if (order_) std::rotate(order_->begin() + o, order_->begin() + o + q.kt, order_->begin() + o + m);
    if (trace_) {
      // The entries keep their iterations and counts; the positions, the
      // values and the bounds on G follow the plain order.
      std::vector<GrubbsDecision> moved(trace_->begin() + t, trace_->begin() + t + m);
      std::rotate(moved.begin(), moved.begin() + q.kt, moved.end());
      for (int i = 0; i < m; i++) {
        GrubbsDecision &d = (*trace_)[size_t(t + i)];
        d.position = moved[size_t(i)].position;
        d.value = moved[size_t(i)].value;
        d.g_low = q.g_bottom_first[i][0];
        d.g_high = q.g_bottom_first[i][1];
      }
    }
  }
}

} // namespace grubbs
