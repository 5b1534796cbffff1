// The fast Grubbs test's decisions from the bounds (class Sieve,
// grubbs_sieve.hpp): one iteration from the intervals of the bounded sums,
// a certified run of iterations from bounds made once for the whole run, and
// the certificate checks' view of the plain iteration. Invariant: a verdict
// other than undecided (and every iteration a run takes) is the plain
// iteration's own: the candidate named is the plain candidate and the plain
// G lies on the side of the critical value decided (Lemmas 11 to 13 of
// docs/grubbs_proof.md); what the bounds leave open is handed back undecided,
// for the ladder of refinements and then the exact passes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/grubbs_sieve.hpp"

namespace grubbs {

// The outermost values in play at each end (scaled) and the next inward,
// an end without groups standing in with its bound.
Sides Sieve::sides() {
  Sides e;
  refresh_top(&e);
  refresh_bottom(&e);
  return e;
}

void Sieve::refresh_top(Sides *e) {
  e->gt = top_.outermost();
  const Group *nt = e->gt ? top_.next_live(e->gt) : nullptr;
  e->vmax = scaled(e->gt ? e->gt->value : top_.bound);
  e->inner_top = scaled(nt ? nt->value : top_.bound);
}

void Sieve::refresh_bottom(Sides *e) {
  e->gb = bottom_.outermost();
  const Group *nb = e->gb ? bottom_.next_live(e->gb) : nullptr;
  e->vmin = scaled(e->gb ? e->gb->value : bottom_.bound);
  e->inner_bottom = scaled(nb ? nb->value : bottom_.bound);
}

// The iteration decided from the bounded sums.
//
// An end whose groups are all out of play (a value held by many positions
// sits at its cut, as zeros do in a count map) stands in with its bound:
// every value in play at that end lies inside it, so the bound's deviation
// bounds theirs, but that end cannot be shown to hold the candidate.
Verdict Sieve::bounded_decision(Choice *choice) {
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
  const Deviations d = deviations(e, m_lo, m_hi, ends_);
  const SdBounds sd = sd_bounds(m_lo, m_hi, sb.r);
  const Verdict verdict = verdict_from(e, d, sd, choice);
  if (checking()) certify_decision(e, m_lo, m_hi, d, verdict);
  return verdict;
}

// The verdict from the ends' deviations and the standard deviation's
// bounds (Lemmas 11 and 12).
Verdict Sieve::verdict_from(const Sides &e, const Deviations &d, const SdBounds &sd, Choice *choice) {
  const double sd_lo = sd.lo, sd_hi = sd.hi;

  // No deviation exceeds the larger of the ends' highest.
  double g_most = most_deviation(d, ends_) / sd_lo;
  if (!(g_most > g_crit_)) {
    if (trace_) stop_bounds(e, d, sd_hi, g_most, choice);
    return Verdict::stop;
  }
  if (!d.top_wins && !d.bottom_wins) {
    tie_ = true;
    const bool open_end = ends_ == Ends::both  ? (!e.gt && d.dt_hi >= d.db_lo) || (!e.gb && d.db_hi >= d.dt_lo)
                          : ends_ == Ends::top ? !e.gt
                                               : !e.gb;
    return open_end ? Verdict::regather : Verdict::undecided;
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
void Sieve::stop_bounds(const Sides &e, const Deviations &d, double sd_hi, double g_most, Choice *choice) {
  *choice = Choice{};
  if (d.top_wins || d.bottom_wins) {
    choice->end = d.top_wins ? &top_ : &bottom_;
    choice->group = d.top_wins ? e.gt : e.gb;
    choice->value = d.top_wins ? e.vmax : e.vmin;
  }
  choice->g_lo =
      std::max(e.gt && ends_ != Ends::bottom ? d.dt_lo : 0.0, e.gb && ends_ != Ends::top ? d.db_lo : 0.0) / sd_hi;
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
//   deviates from the real mean by more than the bound below (G > 2, and
//   the plain and real means lie within far <= the bound), so Q / (n - 1)
//   stays below today's bound, and the plain V / (n - 1) below that plus
//   the allowances for its rounding and for the plain mean's distance from
//   the real one.
// Each iteration then only needs its mean interval and the ends'
// deviations: its G is above the critical value when its candidate's
// lowest deviation exceeds the critical value times the deviation's bound,
// with room for the division's rounding.
int Sieve::certified_run() {
  // A run stops short of a cap. Its bounds hold one critical value, g_run,
  // the one at its start; where the critical value counts the values in
  // play, each iteration's own is made and the run stops at one above
  // g_run, so that every G the run certifies above g_run is above it.
  int run_length = std::min(1024, in_play_ / 8);
  if (cap_ > 0) run_length = std::min(run_length, cap_ - int(taken_.size()));
  const double n0 = in_play_, g_run = g_crit_;
  if (!fast_ || run_length < 1 || !(g_crit_ > run_least_g)) return 0;
  const Sides e0 = sides();
  if (!e0.gt || !e0.gb) return 0;
  SumBounds sb;
  if (!plain_sum_bounds(&sb)) return 0;
  const RunBounds rb = run_bounds(run_length, n0, std::max(std::fabs(e0.vmax), std::fabs(e0.vmin)), sb.lo, sb.hi,
                                  sb.slack, sb.r, c_, g_crit_, anchor_.valid, length_);
  if (!rb.valid) return 0;
  const double h = rb.h, sd_max = rb.sd_max, threshold = rb.threshold;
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
    if (in_play_critical_ && !critical_shortcut_) {
      update_critical();
      if (!(g_crit_ <= g_run)) break;
    }
    if (removed_.size() >= 4096 && 2 * removed_.size() > size_t(n_)) break;
    if (!e.gt || !e.gb || std::max(std::fabs(e.gt->value), std::fabs(e.gb->value)) < floor) break;
    const double n = in_play_;
    const double m_lo = ((sb.lo - r) - h) / n, m_hi = ((sb.hi - r) + h) / n;
    if (!(m_hi <= e.vmax && e.vmin <= m_lo)) break;
    const Deviations d = deviations(e, m_lo, m_hi, ends_);
    if (!(d.top_wins || d.bottom_wins)) break;
    if (!((d.top_wins ? d.dt_lo : d.db_lo) > threshold)) break;
    const double value = d.top_wins ? e.vmax : e.vmin;
    if (checking()) {
      const PlainState &p = plain_now();
      certify(m_lo, p.mean, m_hi, "Lemma 13", "the plain mean in a certified run");
      certify(0, p.sd, sd_max, "Lemma 13", "the plain standard deviation in a certified run");
      if (ends_ == Ends::both) certify(p.candidate == value, "Lemma 12", "the run's value is the candidate");
      certify(plain_g(p, value) > g_crit_, "Lemma 13", "the run's candidate is an outlier");
    }
    count(&GrubbsWork::bounded);
    iterations_++;
    if (trace_) {
      // The run bounds the plain standard deviation above by sd_max; the
      // real sums, carried through every value taken, bound it on both
      // sides for this iteration's mean interval.
      const SdBounds sd = sd_bounds(m_lo, m_hi, real_sums());
      note_taken((d.top_wins ? d.dt_lo : d.db_lo) / std::min(sd.hi, sd_max), (d.top_wins ? d.dt_hi : d.db_hi) / sd.lo);
    }
    take_from_group(d.top_wins ? &top_ : &bottom_, d.top_wins ? e.gt : e.gb, value);
    r += value;
    // only the end a value left has moved
    if (d.top_wins) refresh_top(&e);
    else refresh_bottom(&e);
  }
  return k;
}

const PlainState &Sieve::plain_now() const {
  if (!(plain_.n == in_play_ && plain_scale_ == scale_ && plain_shift_ == c_ && plain_taken_ == taken_.size())) {
    plain_read_ += double(n_);
    plain_ = plain_state(x_, sorted_removed(), n_, scale_, c_);
    plain_scale_ = scale_;
    plain_shift_ = c_;
    plain_taken_ = taken_.size();
  }
  return plain_;
}

std::vector<int> Sieve::sorted_removed() const {
  std::vector<int> r(removed_);
  std::sort(r.begin(), r.end());
  return r;
}

// The claims of a bounded decision against the plain iteration's own
// quantities: the mean in its interval, the ends' deviations in theirs, no
// deviation above the larger of the ends' highest, a winning end holding
// the candidate, and the verdict the plain iteration's.
void Sieve::certify_decision(const Sides &e, double m_lo, double m_hi, const Deviations &d, Verdict verdict) const {
  const PlainState &p = plain_now();
  certify(m_lo, p.mean, m_hi, "Lemma 7", "the plain mean");
  if (e.gt) certify(d.dt_lo, deviation(e.vmax, p.mean), d.dt_hi, "Lemma 12", "the top value's deviation");
  if (e.gb) certify(d.db_lo, deviation(e.vmin, p.mean), d.db_hi, "Lemma 12", "the bottom value's deviation");
  if (ends_ == Ends::both) {
    certify(deviation(p.candidate, p.mean) <= std::max(d.dt_hi, d.db_hi), "Lemma 12", "no deviation beyond the ends'");
    if (d.top_wins) certify(p.candidate == e.vmax, "Lemma 12", "the top value is the candidate");
    if (d.bottom_wins) certify(p.candidate == e.vmin, "Lemma 12", "the bottom value is the candidate");
  }
  // One side: the side's end (its value, or its bound) deviates toward it
  // no less than any value in play.
  const double side_end = ends_ == Ends::bottom ? e.vmin : e.vmax;
  if (verdict == Verdict::take)
    certify(plain_g(p, d.top_wins ? e.vmax : e.vmin) > g_crit_, "Lemma 11", "the candidate is an outlier");
  if (verdict == Verdict::stop) certify(!(plain_g(p, side_end) > g_crit_), "Lemma 11", "the candidate is no outlier");
}

} // namespace grubbs
