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
// - The choices of grubbs_choices.hpp: a test of one side names its candidate
//   from that end alone (the bounded decisions compare that end's value with
//   the next one inward, never with the other end) and decides exactly with
//   the signed deviation toward it; a cap ends the loop, and a certified run,
//   at the K-th value taken out, which changes nothing before it; a critical
//   value that counts the values in play never grows as they get fewer, so
//   the last one made (at first the whole length's) decides every G above
//   it, and an iteration's own is made only for a stop, which is then
//   decided again, and below three values (a trace, or a level too small for
//   the quantile at every n, makes every iteration's own, and a certified
//   run then stops at an iteration whose own is above its start's).
// - A trace (outlier_sieve_traced) records each iteration from what decided
//   it: the position and value taken out, or kept, and bounds on the plain
//   G from the intervals that decided (G itself where decided exactly). A
//   stop needs no candidate, but the trace names it: where the bounds leave
//   it open, the last iteration is decided again exactly.
//
// The test's state and its parts are class Sieve (grubbs_sieve.hpp, which
// names the source of each part). This file holds its driver: the main loop,
// the ladder of refinements an undecided iteration climbs, the setup pass
// and the scale; and the exact passes, the anchor walks, the trace and the
// entry points.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/grubbs_choices.hpp"
#include "engine/grubbs_depth.hpp"
#include "engine/grubbs_kernels.hpp"
#include "engine/grubbs_sieve.hpp"
#include "engine/out_of_memory.hpp"
#include "engine/threads.hpp"
#include "toolkit/vec.h"

namespace {

using namespace grubbs;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr int min_fast_default = 1 << 14;
constexpr int ends_default = 1024;
// The least tail probability alpha / (2N) at which the in-play test lets a
// larger n's critical value stand in for an iteration's own: above it the
// quantile is finite at every n (tests/engine/grubbs_critical_test.cpp);
// below, it fails at scattered n, and a NaN critical value stops the test.
constexpr double critical_shortcut_least_p = 1e-40;

} // namespace

namespace grubbs {

Sieve::Sieve(const double *x, int n, double alpha, int min_fast, int ends, int stretch, std::vector<int> *order,
             GrubbsWork *work, std::vector<GrubbsDecision> *trace, const GrubbsChoices &choices)
    : values_(x),
      length_(n),
      x_(x),
      n_(n),
      keep_(ends),
      stretch_(stretch),
      order_(order),
      work_(work),
      trace_(trace),
      alpha_(alpha),
      ends_(choices.side == GrubbsSide::high  ? Ends::top
            : choices.side == GrubbsSide::low ? Ends::bottom
                                              : Ends::both),
      cap_(choices.max_outliers),
      in_play_critical_(choices.critical == GrubbsCritical::in_play) {
  g_crit_ = grubbs::critical_value_sided(n, alpha, ends_ != Ends::both);
  // The in-play critical value never grows as values go, where the
  // quantile is finite for every n up to the whole length (Lemma 18 of
  // docs/grubbs_proof.md): a larger n's value then stands in for an
  // iteration's own wherever G is above it. A trace records each
  // iteration's own.
  critical_shortcut_ = in_play_critical_ && !trace && alpha / (2.0 * n) >= critical_shortcut_least_p;
  inverse_length_ = up(1.0 / n);
  setup(min_fast);
}

void Sieve::run() {
  while (in_play_ > 0) {
    // A cap stops the test before the iteration after its K-th value.
    if (cap_ > 0 && taken_.size() == size_t(cap_)) {
      capped_ = true;
      break;
    }
    if (in_play_critical_ && (!critical_shortcut_ || in_play_ < 3)) update_critical();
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
    Verdict verdict;
    bool take;
    bool paired = false;
    for (;;) {
      c = Choice{};
      verdict = decide_from_bounds(&c);
      if (verdict == Verdict::regather) break;
      // Left open only by which end deviates more: both may be outliers
      // whichever it is, their order settled after the iterations. Only in
      // the two-sided test against a fixed critical value without a cap: one
      // side has no tie between the ends, a critical value counting the
      // values in play moves between the two takes, and a cap may fall
      // between them.
      if (verdict == Verdict::undecided && tie_ && ends_ == Ends::both && cap_ == 0 && !in_play_critical_ &&
          take_pair()) {
        paired = true;
        break;
      }
      if (verdict != Verdict::undecided) {
        count(&GrubbsWork::bounded);
        take = verdict == Verdict::take;
      } else {
        take = exact_decision(&c);
        count(&GrubbsWork::exact);
      }
      // A stop against a larger n's critical value is decided again
      // against the iteration's own.
      if (take || !critical_shortcut_ || critical_for_ == in_play_) break;
      update_critical();
    }
    if (verdict == Verdict::regather) {
      regather();
      continue;
    }
    if (paired) continue;
    iterations_++;
    if (!take) {
      if (trace_) trace_kept(c, verdict != Verdict::undecided);
      break;
    }
    if (trace_) note_taken(c.g_lo, c.g_hi);
    take_out(c);
  }
  settle_pairs();
  // The summary and the result read neither end: their room is given back
  // before the result's is made.
  top_ = End{};
  bottom_ = End{};
}

void Sieve::update_critical() {
  if (critical_for_ == in_play_) return;
  critical_for_ = in_play_;
  g_crit_ = in_play_ >= 3 ? grubbs::critical_value_sided(in_play_, alpha_, ends_ != Ends::both) : not_a_number;
}

// Applies refinement when its case holds; true when it made a bound tighter.
bool Sieve::refine(Refinement step) {
  switch (step) {
  case Refinement::fresh_ends:
    if (!ends_error_grown()) return false;
    rebase_ends();
    return true;
  case Refinement::measured_shift:
    return tie_ && anchor_.valid && anchor_.taken > 0 && !anchor_.measured && measure_shifts();
  case Refinement::real_anchor:
    if (!tie_ || (anchor_.valid && anchor_.taken == 0)) return false;
    real_anchor();
    return true;
  case Refinement::fresh_sums:
    if (!inner_error_grown()) return false;
    rebase();
    return true;
  }
  return false;
}

// The iteration decided from the bounds, climbing the ladder of
// refinements while they leave it undecided.
Verdict Sieve::decide_from_bounds(Choice *c) {
  if (!(fast_ && in_play_ >= 2)) return Verdict::undecided;
  Verdict verdict = bounded_decision(c);
  for (Refinement step : ladder) {
    if (verdict != Verdict::undecided) break;
    if (refine(step)) verdict = bounded_decision(c);
  }
  return verdict;
}

// One pass: the values out of play from the start (NaN and infinities), the
// largest finite magnitude and, for long sequences, the two ends; then the
// scale, the shift and the sums between the ends.
void Sieve::setup(int min_fast) {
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
    largest = std::max({ends.largest(), finite_value(top_above) ? std::fabs(top_above) : 0.0,
                        finite_value(bottom_below) ? std::fabs(bottom_below) : 0.0});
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

// The largest magnitudes in play from a pass of their own.
void Sieve::magnitude_pass() {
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
void Sieve::update_scale() {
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

// The candidate from the gathered ends, with the exact mean: the groups at
// each end whose deviation equals the largest, walked inward from the
// extremes, the one holding the first position winning. False when a value
// in play outside the groups could deviate as much (checked through the
// ends' bounds, which the deviations of those values cannot exceed), or
// when two groups at one end, or a group and its end's bound, hold the same
// scaled value (both underflow).
bool Sieve::candidate_from_ends(double mean, Choice *choice) {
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

// Measures how far the values taken out since the anchor moved the partial
// sums: the sum over all N of them of |R_i|, R_i the sum of those values at
// positions up to i, walked in position order with its rounding bounded
// (a value below DBL_MIN at this scale enters as 0, off by less than
// DBL_MIN in each R_i). True when that is less than the anchor allowed
// for, which it then allows instead.
bool Sieve::measure_shifts() {
  count(&GrubbsWork::measures);
  anchor_.measured = true;
  since_.update(taken_, anchor_.first, values_);
  const std::vector<TakenSince::Entry> &at = since_.entries;
  const double s = scale_, tiny = DBL_MIN / scale_;
  auto y_of = [s, tiny](const TakenSince::Entry &e) { return flushed(e.x, s, tiny); };
  // The walk is shared among the tool's threads: each stretch of the
  // sorted positions sums its values, and then walks from the sum of the
  // stretches before it.
  std::vector<ShiftStretch> parts(size_t(workers_for(at.size(), size_t(1) << 14)));
  auto from = [&](int w) { return at.size() * size_t(w) / parts.size(); };
  parallel_for(int(parts.size()), [&](int w) {
    ShiftStretch &t = parts[size_t(w)];
    for (size_t i = from(w), end = from(w + 1); i < end; i++) {
      t.sum += y_of(at[i]);
      t.own += std::fabs(t.sum);
    }
  });
  double offset = 0, offsets = 0, own = 0;
  for (ShiftStretch &t : parts) {
    t.offset = offset;
    offset += t.sum;
    offsets += std::fabs(offset);
    own += t.own;
  }
  parallel_for(int(parts.size()), [&](int w) {
    ShiftStretch &t = parts[size_t(w)];
    const size_t first = from(w), end = from(w + 1);
    double r = t.offset;
    int prev = first == 0 ? 0 : at[first - 1].at;
    for (size_t i = first; i < end; i++) {
      t.walk += std::fabs(r) * double(at[i].at - prev);
      r += y_of(at[i]);
      t.r_abs += std::fabs(r);
      prev = at[i].at;
    }
    t.last = r;
  });
  double walk = 0, r_abs = 0;
  for (const ShiftStretch &t : parts) {
    walk += t.walk;
    r_abs += t.r_abs;
  }
  walk += std::fabs(parts.back().last) * double(length_ - (at.empty() ? 0 : at.back().at));
  const double measured = measured_shift(walk, r_abs, own, offsets, length_, double(at.size()));
  if (!(measured < anchor_.taken_abs)) return false;
  anchor_.taken_abs = measured;
  return true;
}

// A real anchor from one pass shared among the tool's threads, each
// worker taking two stretches of the sequence side by side (Lemma 10).
void Sieve::real_anchor() {
  count(&GrubbsWork::passes);
  count(&GrubbsWork::anchors);
  // Each worker's stretch is walked as two halves at once, one in each lane
  // of a pair of doubles.
  std::vector<AnchorStretch> halves(2 * static_cast<size_t>(shared_workers())); // two a worker, in position order
  const double s = scale_, tiny = DBL_MIN / scale_;
  sort_removed();
  const int64_t n = n_, workers = int64_t(halves.size() / 2);
  parallel_for(int(workers), [&](int w) {
    const int first = int(n * w / workers), last = int(n * (w + 1) / workers), mid = first + (last - first + 1) / 2;
    anchor_halves(x_, runs_from(removed_, first, mid), runs_from(removed_, mid, last), s, tiny, &halves[2 * size_t(w)],
                  &halves[2 * size_t(w) + 1]);
  });
  anchor_ = real_anchor_from(halves, double(n_), taken_.size());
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
// decisions that follow. While pairs of ends wait for their order, the pass
// that settles them forms this sum too, in a lane of its own.
double Sieve::exact_mean() {
  NowLane now;
  if (settled_with_now(&now)) {
    // The same sum in the pass that settles the pending pairs (the plain
    // form: every y made).
    anchor_ = exact_anchor(now.sum, now.partials, n_, now.small, taken_.size());
    if (checking()) certify(now.sum == plain_now().sum, "Lemma 16", "the settling pass's sum is the plain sum");
    return now.sum / in_play_;
  }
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
        double y = flushed(v, s, tiny);
        t += finite_value(v) ? y : 0.0;
        p += std::fabs(t);
      }
      if (least < exact_flush_floor) {
        t = s1;
        p = 0;
        for (int i = b0; i < b1; i++) {
          double y = x_[i] * s;
          t += finite_value(y) ? y : 0.0;
          p += std::fabs(t);
        }
      }
      s1 = t;
      partials += p;
    }
  });
  anchor_ = exact_anchor(s1, partials, n_, small, taken_.size());
  if (checking()) certify(s1 == plain_now().sum, "Lemma 14", "the exact pass's sum is the plain sum");
  return s1 / in_play_;
}

// The plain V for mean: the sequential sum of the squared deviations of the
// values in play; the first largest deviation's value into choice when
// find is set. The bounded sums start again from the shift for mean, the
// values between the ends summed in the same pass, and the largest
// magnitudes are counted again.
//
// Only V is sequential: it runs on the calling thread while the other
// workers share the rest among stretches of the sequence (the sums between
// the ends may be formed in any order, Lemma 5; the first largest
// deviation is the first of the stretches' own, taken in order; the
// largest magnitudes merge). On one thread the two run one after the
// other.
double Sieve::exact_deviations(double mean, Choice *choice, bool find) {
  count(&GrubbsWork::passes);
  const double lo = inner_lo(), hi = inner_hi();
  const double c = shift_for(mean, variance_estimate());
  const int threads = tool_threads();
  std::vector<DeviationStretch> parts(size_t(threads > 1 ? std::min(threads - 1, shared_workers()) : 1));
  sort_removed();
  double v = 0;
  const int64_t n = n_, stretches = int64_t(parts.size());
  auto stretch = [&](int k) {
    runs_in(int(n * k / stretches), int(n * (k + 1) / stretches),
            [&](int i0, int i1) { deviation_run(i0, i1, mean, c, lo, hi, find, &parts[size_t(k)]); });
  };
  if (threads > 1) {
    parallel_for(int(parts.size()) + 1, [&](int w) {
      if (w == 0) v = plain_variance_sum(mean);
      else stretch(w - 1);
    });
  } else {
    v = plain_variance_sum(mean);
    stretch(0);
  }
  DeviationStretch all;
  for (const DeviationStretch &t : parts) all.add(t);
  if (find) choice->value = all.cand;
  mags_ = all.mags;
  c_ = c;
  set_inner(pass_sums(parts, [](const DeviationStretch &t) -> const StretchSums & { return t.inner; }));
  rebase_ends();
  return v;
}

// The largest magnitudes of a stretch followed by those of the next, as if
// one pass had looked at both: the largest of the two, how many of either
// hold it, and the largest of the rest below it.
Magnitudes Sieve::merged(const Magnitudes &a, const Magnitudes &b) {
  Magnitudes m;
  m.known = a.known || b.known;
  m.first = std::max(a.first, b.first);
  m.count = (a.first == m.first ? a.count : 0) + (b.first == m.first ? b.count : 0);
  m.second = std::max({a.first < m.first ? a.first : 0.0, a.second, b.first < m.first ? b.first : 0.0, b.second});
  return m;
}

void Sieve::DeviationStretch::add(const DeviationStretch &t) {
  if (t.best > best) {
    best = t.best;
    cand = t.cand;
  }
  mags = merged(mags, t.mags);
}

// exact_deviations' shared work over [i0, i1), all in play.
void Sieve::deviation_run(int i0, int i1, double mean, double c, double lo, double hi, bool find,
                          DeviationStretch *t) const {
  const double s = scale_;
  const double tiny = std::fabs(mean) >= exact_flush_floor ? DBL_MIN / s : 0.0;
  t->inner.add_run(x_ + i0, i1 - i0, s, c, lo, hi, DBL_MIN / s);
  double best = t->best, cand = t->cand;
  Magnitudes mags = t->mags;
  const Ends side = ends_;
  for (int i = i0; i < i1; i++) {
    const double v0 = x_[i];
    if (!finite_value(v0)) continue;
    if (find) {
      const double y = flushed(v0, s, tiny);
      const double d = deviation(y, mean);
      // toward the side's end: the first largest signed deviation for one side
      const double key = side == Ends::both ? d : side == Ends::top ? y - mean : mean - y;
      if (key > best) {
        best = key;
        cand = v0 * s;
      }
    }
    if (std::fabs(v0) >= mags.second) mags.add(std::fabs(v0));
  }
  t->best = best;
  t->cand = cand;
  t->mags = mags;
}

// The plain V for mean over the values in play, in position order. With a
// mean of at least 2^-960, a y below DBL_MIN gives the same deviation,
// -mean exactly, as y = 0 does, so such a y is not made (as in
// exact_mean).
double Sieve::plain_variance_sum(double mean) const {
  const double s = scale_;
  const double tiny = std::fabs(mean) >= exact_flush_floor ? DBL_MIN / s : 0.0;
  double v = 0;
  runs_in(0, n_, [&](int i0, int i1) {
    double tv = v;
    for (int i = i0; i < i1; i++) {
      double v0 = x_[i];
      double d = deviation(flushed(v0, s, tiny), mean);
      tv += finite_value(v0) ? d * d : 0.0;
    }
    v = tv;
  });
  return v;
}

// The plain sum of the squared deviations from mean over the values in
// play, as exact_deviations forms it, and nothing else: the summary's pass.
double Sieve::squared_deviations(double mean) {
  count(&GrubbsWork::passes);
  sort_removed();
  return plain_variance_sum(mean);
}

// The iteration decided as the plain iteration decides it: true when the
// candidate is an outlier.
bool Sieve::exact_decision(Choice *choice) {
  const double n = in_play_;
  double mean = exact_mean();
  *choice = Choice{};
  bool from_ends = fast_ && ends_ == Ends::both && candidate_from_ends(mean, choice);
  if (!from_ends) *choice = Choice{};
  if (from_ends) {
    // The candidate is known; the bounded sums may still decide G.
    const SdBounds sd = sd_bounds(mean, mean, real_sums());
    const double sd_lo = sd.lo, sd_hi = sd.hi;
    double d = deviation(choice->value, mean);
    choice->g_lo = d / sd_hi;
    choice->g_hi = d / sd_lo;
    if (checking()) {
      const PlainState &p = plain_now();
      certify(p.candidate == choice->value, "Lemma 12", "the ends' candidate is the plain candidate");
      certify(sd_lo, p.sd, sd_hi, "Lemma 11", "the plain standard deviation at the exact mean");
    }
    if (d / sd_hi > g_crit_) return true;
    if (sd_lo > 0 && !(d / sd_lo > g_crit_)) return false;
  }
  double v = exact_deviations(mean, choice, !from_ends);
  double sd = std::sqrt(v / (n - 1));
  double g = ends_ == Ends::both  ? std::fabs((choice->value - mean) / sd)
             : ends_ == Ends::top ? (choice->value - mean) / sd
                                  : (mean - choice->value) / sd;
  choice->g_lo = choice->g_hi = g;
  return g > g_crit_;
}

// For a trace: the iteration just counted takes out its candidate, with G
// in [g_lo, g_hi]; taken() completes the entry with the position.
void Sieve::note_taken(double g_lo, double g_hi) {
  pending_ = GrubbsDecision{iterations_, in_play_, -1, 0, g_lo, g_hi, g_crit_, true};
}

// For a trace: the iteration just counted keeps its candidate, which c
// names with the bounds on G. A stop from the bounds (bounded) that leaves
// the candidate open is decided again exactly; it is the last iteration,
// so that costs the test its passes once. (Where the bounds name the
// candidate, its deviation is above 0, so the plain G is not NaN and lies
// within them, +inf included.)
void Sieve::trace_kept(Choice c, bool bounded) {
  if (bounded && !c.group) exact_decision(&c);
  const int at = position_of(c).p;
  trace_->push_back(GrubbsDecision{iterations_, in_play_, at, values_[at], c.g_lo, c.g_hi, g_crit_, false});
}

} // namespace grubbs

namespace {

ivec run_sieve(const double *values, int n, double alpha, int min_fast, int ends, int stretch, std::vector<int> *order,
               GrubbsSummary *summary, GrubbsWork *work, std::vector<GrubbsDecision> *trace = nullptr,
               const GrubbsChoices &choices = GrubbsChoices{}, bool *capped = nullptr) {
  if (n < 3) {
    // Fewer than three values leave no degrees of freedom: no test is made.
    int count = 0;
    for (int i = 0; i < n; i++) count += finite_value(values[i]) ? 0 : 1;
    ivec r = ivec_new(count);
    for (int i = 0, k = 0; i < n; i++)
      if (!finite_value(values[i])) r[k++] = i;
    if (summary) *summary = GrubbsSummary{n, not_a_number, 0, not_a_number, not_a_number};
    return r;
  }
  Sieve sieve(values, n, alpha, min_fast, ends < 1 ? 1 : ends, stretch < 1 ? 1 : stretch, order, work, trace, choices);
  sieve.run();
  if (capped) *capped = sieve.capped();
  if (summary) sieve.summarize(summary);
  return sieve.result();
}

// run_sieve for the entry points: the standard containers of the test (and
// the caller's order) end the program with the out-of-memory message when
// the heap cannot supply them.
ivec guarded_sieve(vec values, double alpha, int min_fast, int ends, int stretch, std::vector<int> *order,
                   GrubbsSummary *summary, GrubbsWork *work) {
  return or_out_of_memory("the Grubbs test's working storage", [&] {
    return run_sieve(values, vec_length(values), alpha, min_fast, ends, stretch, order, summary, work);
  });
}

} // namespace

ivec outlier_sieve_counted(vec values, double alpha, int min_fast, int ends, std::vector<int> *order, GrubbsWork *work,
                           int stretch) {
  return guarded_sieve(values, alpha, min_fast, ends, stretch, order, nullptr, work);
}

ivec outlier_sieve_tuned(vec values, double alpha, int min_fast, int ends, std::vector<int> *order, int stretch) {
  return guarded_sieve(values, alpha, min_fast, ends, stretch, order, nullptr, nullptr);
}

ivec outlier_sieve_summary(vec values, double alpha, GrubbsSummary *summary) {
  return guarded_sieve(values, alpha, min_fast_default, ends_default, grubbs_stretch_default, nullptr, summary,
                       nullptr);
}

ivec outlier_sieve_fn(vec values, double alpha) {
  return guarded_sieve(values, alpha, min_fast_default, ends_default, grubbs_stretch_default, nullptr, nullptr,
                       nullptr);
}

ivec outlier_sieve_traced(vec values, double alpha, GrubbsSummary *summary, std::vector<GrubbsDecision> *trace) {
  return outlier_sieve_values(values, vec_length(values), alpha, summary, trace);
}

ivec outlier_sieve_values(const double *values, int n, double alpha, GrubbsSummary *summary,
                          std::vector<GrubbsDecision> *trace) {
  return run_sieve(values, n, alpha, min_fast_default, ends_default, grubbs_stretch_default, nullptr, summary, nullptr,
                   trace);
}

ivec outlier_sieve_traced_tuned(vec values, double alpha, int min_fast, int ends, std::vector<GrubbsDecision> *trace,
                                int stretch) {
  return run_sieve(values, vec_length(values), alpha, min_fast, ends, stretch, nullptr, nullptr, nullptr, trace);
}

ivec outlier_sieve_fast_choices(const double *values, int n, double alpha, const GrubbsChoices &choices,
                                GrubbsSummary *summary, std::vector<GrubbsDecision> *trace, std::vector<int> *order,
                                bool *capped, int min_fast, int ends, int stretch) {
  if (capped) *capped = false;
  return run_sieve(values, n, alpha, min_fast < 0 ? min_fast_default : min_fast, ends < 0 ? ends_default : ends,
                   stretch < 0 ? grubbs_stretch_default : stretch, order, summary, nullptr, trace, choices, capped);
}
