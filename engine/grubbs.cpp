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
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "engine/grubbs_anchor.hpp"
#include "engine/grubbs_bounds.hpp"
#include "engine/grubbs_check.hpp"
#include "engine/grubbs_choices.hpp"
#include "engine/grubbs_decide.hpp"
#include "engine/grubbs_ends.hpp"
#include "engine/grubbs_kernels.hpp"
#include "engine/grubbs_plan.hpp"
#include "engine/grubbs_positions.hpp"
#include "engine/grubbs_tuned.hpp"
#include "engine/out_of_memory.hpp"
#include "engine/threads.hpp"
#include "toolkit/vec.h"

namespace {

using namespace grubbs;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr int min_fast_default = 1 << 14;
constexpr int ends_default = 1024;
constexpr int shift_sample = 1024;
// The least tail probability alpha / (2N) at which the in-play test lets a
// larger n's critical value stand in for an iteration's own: above it the
// quantile is finite at every n (tests/engine/grubbs_critical_test.cpp);
// below, it fails at scattered n, and a NaN critical value stops the test.
constexpr double critical_shortcut_least_p = 1e-40;

class Sieve {
 public:
  Sieve(const double *x, int n, double alpha, int min_fast, int ends, int stretch, std::vector<int> *order,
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
    // quantile is finite for every n up to the whole length (Lemma 16 of
    // docs/grubbs_proof.md): a larger n's value then stands in for an
    // iteration's own wherever G is above it. A trace records each
    // iteration's own.
    critical_shortcut_ = in_play_critical_ && !trace && alpha / (2.0 * n) >= critical_shortcut_least_p;
    inverse_length_ = up(1.0 / n);
    setup(min_fast);
  }

  void run() {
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
      for (;;) {
        c = Choice{};
        verdict = decide_from_bounds(&c);
        if (verdict == Verdict::regather) break;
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
    const int total = bad_ + int(taken_.size());
    const bool many = taken_.size() > size_t(length_ / 16);
    if (!many) grubbs::sort_positions(taken_.data(), taken_.size());
    std::vector<unsigned char> marks;
    if (many) {
      marks.assign(size_t(length_), 0);
      for (int p : taken_) marks[size_t(p)] = 1;
      taken_.clear();
    }
    // The result is made after the sort's and the marks' storage: when one of
    // those allocations unwinds, nothing is left to free.
    ivec r = ivec_new(total);
    if (bad_ == 0 && !many) {
      std::copy(taken_.begin(), taken_.end(), r);
      return r;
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

  bool capped() const { return capped_; }

  void summarize(GrubbsSummary *s) {
    s->n = length_;
    s->g_crit = g_crit_;
    // Where a larger n's critical value stood in, the last iteration (a
    // value taken out: a stop makes its own) compared with that of the
    // values in play then.
    if (critical_shortcut_ && iterations_ > 0 && critical_for_ != in_play_)
      s->g_crit =
          in_play_ + 1 >= 3 ? grubbs::critical_value_sided(in_play_ + 1, alpha_, ends_ != Ends::both) : not_a_number;
    s->iterations = iterations_;
    s->last_mean = s->last_sd = not_a_number;
    if (iterations_ == 0) return;
    double mean = exact_mean();
    double v = squared_deviations(mean);
    s->last_mean = mean / scale_;
    s->last_sd = std::sqrt(v / (in_play_ - 1)) / scale_;
  }

 private:
  // The critical value of the finite values in play, for a test that counts
  // them afresh each iteration; none (NaN) below three.
  void update_critical() {
    if (critical_for_ == in_play_) return;
    critical_for_ = in_play_;
    g_crit_ = in_play_ >= 3 ? grubbs::critical_value_sided(in_play_, alpha_, ends_ != Ends::both) : not_a_number;
  }

  // The plain G of value at the plain iteration's mean and standard
  // deviation, measured toward the side's end: the candidate's G when value
  // is the candidate.
  double plain_g(const PlainState &p, double value) const {
    return ends_ == Ends::both ? p.g : ends_ == Ends::top ? (value - p.mean) / p.sd : (p.mean - value) / p.sd;
  }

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

  // The refinements tried, in this order, while the bounds leave an
  // iteration undecided: each applies only in its own case, makes some
  // bound tighter, and is followed by another bounded decision. What none of
  // them decides is decided exactly.
  enum class Refinement {
    fresh_ends,     // the error carried on the ends' sums has grown: sum their groups again
    measured_shift, // the mean's interval left it open: measure the anchor's shifts
    real_anchor,    // still open on the mean: a new anchor from the real partial sums
    fresh_sums,     // the error carried between the ends has grown: a pass sums all again
  };
  static constexpr Refinement ladder[] = {Refinement::fresh_ends, Refinement::measured_shift, Refinement::real_anchor,
                                          Refinement::fresh_sums};

  // Applies refinement when its case holds; true when it made a bound tighter.
  bool refine(Refinement step) {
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
  Verdict decide_from_bounds(Choice *c) {
    if (!(fast_ && in_play_ >= 2)) return Verdict::undecided;
    Verdict verdict = bounded_decision(c);
    for (Refinement step : ladder) {
      if (verdict != Verdict::undecided) break;
      if (refine(step)) verdict = bounded_decision(c);
    }
    return verdict;
  }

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

  // f(i0, i1) over the runs of positions in play within [first, last), in
  // order; removed_ must be sorted.
  template <class F> void runs_in(int first, int last, F f) const {
    for (Runs h = runs_from(removed_, first, last); h.next();) f(h.i0, h.i1);
  }

  // A pass shared among the tool's threads: the sequence cut into one
  // stretch per part, and f(part, i0, i1) over the runs in play of each
  // stretch, in order, each stretch on a thread of its own.
  template <class Part, class F> void shared_pass(std::vector<Part> &parts, F f) {
    sort_removed();
    const int64_t n = n_, workers = int64_t(parts.size());
    parallel_for(int(parts.size()), [&](int w) {
      Part &part = parts[size_t(w)];
      runs_in(int(n * w / workers), int(n * (w + 1) / workers), [&](int i0, int i1) { f(part, i0, i1); });
    });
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
        if (finite_value(x_[i])) {
          if (fast_) moved[size_t(i)] = int(xs.size());
          xs.push_back(x_[i]);
          ps.push_back(positions_.at(SeqIndex{i}).p);
        }
    });
    if (fast_)
      for (End *end : {&top_, &bottom_})
        for (grubbs::Entry &e : end->entries) e.pos = moved[size_t(e.pos)];
    compact_ = std::move(xs);
    positions_.assign(std::move(ps));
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

  // A heavy-tailed sequence gives up many more values at its ends than the
  // first gathering keeps: a rough run of the test on a sample of the finite
  // values says how many, and when the sample can place cuts for that many,
  // the first gathering keeps them from the start instead of the test
  // gathering again once the ends run out. The values in play are estimated
  // from the sample until the pass counts them.
  void widen_first_gathering(double *top_above, double *bottom_below) {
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
    // Lemma 6: the values flushed at the old scale.
    const double n = in_play_, d = rescale_margin * f * underflow_eta;
    a_in_.err += rescale_margin * n * d;
    abs_in_ = up(abs_in_ * f + rescale_margin * n * d);
    abs_ends_ *= f;
    double b_hi = up(b_in_.hi() + b_ends_.hi());
    b_in_.err += rescale_margin * d * (2 * std::sqrt(n * b_hi) + n * d);
    if (k <= 0 || !finite_value(c_) || !finite_value(a_in_.err) || !finite_value(b_in_.err) ||
        !finite_value(a_ends_.err) || !finite_value(b_ends_.err)) {
      if (!finite_value(c_)) c_ = 0;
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
    const int *at = positions_.data();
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
    return finite_value(mean) && !(mean * mean <= variance) ? mean : 0.0;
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
      if (finite_value(x_[i])) sample.push_back(scaled(x_[i]));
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

  // The real sums of the values between the ends from their sums computed
  // in one pass, in any order (Lemma 5).
  void set_inner(const ShiftedSums &s) {
    const InnerBounds ib = inner_bounds(s, c_);
    a_in_ = Tracked{};
    b_in_ = Tracked{};
    b_in_.sum = s.b;
    b_in_.err = ib.b_err;
    a_in_.sum = s.a;
    a_in_.err = ib.a_err;
    abs_in_ = ib.abs_hi;
    fresh_[0] = a_in_.err;
    fresh_[1] = b_in_.err;
  }

  // The sums of the groups from first on that are in play and that keep
  // accepts, at the current scale and shift: in stretches on the tool's
  // threads when there are many.
  template <class Keep> GroupSums group_sums(const grubbs::Groups &groups, size_t first, Keep keep) const {
    const Group *gs = groups.data() + first;
    const size_t n = groups.size() - std::min(first, groups.size());
    std::vector<GroupSums> parts(size_t(workers_for(n, size_t(1) << 16)));
    parallel_for(int(parts.size()), [&](int w) {
      const size_t lo = n * size_t(w) / parts.size(), hi = n * size_t(w + 1) / parts.size();
      const double s = scale_, shift = c_;
      GroupSums r;
      for (size_t i = lo; i < hi; i++) {
        const Group &g = gs[i];
        if (g.in_play > 0 && keep(g)) r.add(g.value * s, shift, g.in_play);
      }
      parts[size_t(w)] = r;
    });
    GroupSums r;
    for (const GroupSums &p : parts) r.add(p);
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
    double a_fresh = inner_a_error(n, std::sqrt(n * b));
    double b_fresh = inner_b_error(n, b, c_);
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
    shared_pass(
        st, [&](ShiftedSums &t, int i0, int i1) { add_shifted_run(x_ + i0, i1 - i0, scale_, c_, lo, hi, tiny, &t); });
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

  // What the gathering plan knows of the values in play.
  InPlay in_play() const { return InPlay{double(in_play_), top_.live, bottom_.live}; }

  // Values spread over the sequence, of those between the ends (values out
  // of play lie beyond them, or are NaN).
  std::vector<double> sample_between() const {
    return spread_sample(x_, n_, 1 << 16, [this](double v) { return v <= top_.bound && v >= bottom_.bound; });
  }

  // Intervals holding the real sums A and B of the values in play.
  RealSums real_sums() const {
    const RealSums r = grubbs::real_sums(a_in_, a_ends_, b_in_, b_ends_);
    if (checking()) {
      const PlainState &p = plain_now();
      certify(r.a_lo, r.a_hi, p.a_hi, p.a_lo, p.a_tol, "Lemmas 2-6", "the real sum A");
      certify(r.b_lo, r.b_hi, p.b_hi, p.b_lo, p.b_tol, "Lemmas 2-6", "the real sum B");
    }
    return r;
  }

  // Bounds on the plain standard deviation for a plain mean in [m_lo, m_hi].
  SdBounds sd_bounds(double m_lo, double m_hi, const RealSums &r) const {
    const SdBounds sd = grubbs::sd_bounds(m_lo, m_hi, r, in_play_, c_);
    if (checking()) {
      const PlainState &p = plain_now();
      if (m_lo <= p.mean && p.mean <= m_hi) certify(sd.lo, p.sd, sd.hi, "Lemma 11", "the plain standard deviation");
    }
    return sd;
  }

  // The plain iteration's quantities on the values in play now, formed
  // afresh the plain way for the certificate checks (once for each set in
  // play, scale and shift).
  // Checks are made while the plain passes they cost have read fewer than
  // check_budget values in all, and after that at the iterations whose
  // count is a power of two, so that a test of millions of values that
  // takes out thousands still ends.
  static constexpr double check_budget = 0x1p26;
  bool checking() const {
    if constexpr (!check_certificates) return false;
    return plain_read_ < check_budget || (iterations_ & (iterations_ - 1)) == 0;
  }
  const PlainState &plain_now() const {
    if (!(plain_.n == in_play_ && plain_scale_ == scale_ && plain_shift_ == c_ && plain_taken_ == taken_.size())) {
      plain_read_ += double(n_);
      plain_ = plain_state(x_, sorted_removed(), n_, scale_, c_);
      plain_scale_ = scale_;
      plain_shift_ = c_;
      plain_taken_ = taken_.size();
    }
    return plain_;
  }
  std::vector<int> sorted_removed() const {
    std::vector<int> r(removed_);
    std::sort(r.begin(), r.end());
    return r;
  }

  // The outermost values in play at each end (scaled) and the next inward,
  // an end without groups standing in with its bound.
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

  // Bounds on the plain sum of the values in play, with the intervals of the
  // real sums A and B and the allowance for the plain steps' rounding that
  // they were made with. False when a sum is not finite.
  struct SumBounds {
    RealSums r;
    double slack, lo, hi;
  };
  bool plain_sum_bounds(SumBounds *s) const {
    const double n = in_play_;
    s->r = real_sums();
    if (!(std::isfinite(s->r.a_lo) && std::isfinite(s->r.a_hi) && std::isfinite(s->r.b_hi))) return false;
    // The plain sum: the real sum n c + A, off by at most u n (1 + n u) sum |y|,
    // with sum |y| bounded by n |c| + sqrt(n B) or by its own bounded sum,
    // far smaller where the tails are heavy.
    double abs_sum = std::min(n * std::fabs(c_) + std::sqrt(n * s->r.b_hi), up(abs_in_ + abs_ends_));
    double nc = n * c_;
    s->slack = plain_sum_slack(n, abs_sum, nc);
    s->lo = down(down(nc + s->r.a_lo) - s->slack);
    s->hi = up(up(nc + s->r.a_hi) + s->slack);
    if (checking()) certify(s->lo, plain_now().sum, s->hi, "Lemma 7", "the plain sum from A");
    if (anchor_.valid) {
      double p_lo, p_hi;
      anchor_.bounds(length_, &p_lo, &p_hi);
      if (checking()) certify(p_lo, plain_now().sum, p_hi, "Lemmas 8-10", "the plain sum from the anchor");
      s->lo = std::max(s->lo, p_lo);
      s->hi = std::min(s->hi, p_hi);
    }
    return true;
  }

  // The claims of a bounded decision against the plain iteration's own
  // quantities: the mean in its interval, the ends' deviations in theirs, no
  // deviation above the larger of the ends' highest, a winning end holding
  // the candidate, and the verdict the plain iteration's.
  void certify_decision(const Sides &e, double m_lo, double m_hi, const Deviations &d, Verdict verdict) const {
    const PlainState &p = plain_now();
    certify(m_lo, p.mean, m_hi, "Lemma 7", "the plain mean");
    if (e.gt) certify(d.dt_lo, deviation(e.vmax, p.mean), d.dt_hi, "Lemma 12", "the top value's deviation");
    if (e.gb) certify(d.db_lo, deviation(e.vmin, p.mean), d.db_hi, "Lemma 12", "the bottom value's deviation");
    if (ends_ == Ends::both) {
      certify(deviation(p.candidate, p.mean) <= std::max(d.dt_hi, d.db_hi), "Lemma 12",
              "no deviation beyond the ends'");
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
    const Deviations d = deviations(e, m_lo, m_hi, ends_);
    const SdBounds sd = sd_bounds(m_lo, m_hi, sb.r);
    const Verdict verdict = verdict_from(e, d, sd, choice);
    if (checking()) certify_decision(e, m_lo, m_hi, d, verdict);
    return verdict;
  }

  // The verdict from the ends' deviations and the standard deviation's
  // bounds (Lemmas 11 and 12).
  Verdict verdict_from(const Sides &e, const Deviations &d, const SdBounds &sd, Choice *choice) {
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
  void stop_bounds(const Sides &e, const Deviations &d, double sd_hi, double g_most, Choice *choice) {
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
  //   deviates by more than twice the bound below (G > 2 and the plain and
  //   real means within half of it), so Q / (n - 1) stays below today's
  //   bound, and the plain V / (n - 1) below that plus the allowances for its
  //   rounding and for the plain mean's distance from the real one.
  // Each iteration then only needs its mean interval and the ends'
  // deviations: its G is above the critical value when its candidate's
  // lowest deviation exceeds the critical value times the deviation's bound,
  // with room for the division's rounding.
  int certified_run() {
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
        note_taken((d.top_wins ? d.dt_lo : d.db_lo) / std::min(sd.hi, sd_max),
                   (d.top_wins ? d.dt_hi : d.db_hi) / sd.lo);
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
  double taken_value(int p) const { return flushed(values_[p], scale_, DBL_MIN / scale_); }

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
    std::vector<ShiftStretch> parts(size_t(workers_for(at.size(), size_t(1) << 14)));
    auto from = [&](int w) { return at.size() * size_t(w) / parts.size(); };
    constexpr size_t ahead = 16;
    parallel_for(int(parts.size()), [&](int w) {
      ShiftStretch &t = parts[size_t(w)];
      for (size_t i = from(w), end = from(w + 1); i < end; i++) {
        if (i + ahead < end) __builtin_prefetch(values_ + at[i + ahead]);
        t.sum += taken_value(at[i]);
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
      int prev = first == 0 ? 0 : at[first - 1];
      for (size_t i = first; i < end; i++) {
        if (i + ahead < end) __builtin_prefetch(values_ + at[i + ahead]);
        t.walk += std::fabs(r) * double(at[i] - prev);
        r += taken_value(at[i]);
        t.r_abs += std::fabs(r);
        prev = at[i];
      }
      t.last = r;
    });
    double walk = 0, r_abs = 0;
    for (const ShiftStretch &t : parts) {
      walk += t.walk;
      r_abs += t.r_abs;
    }
    walk += std::fabs(parts.back().last) * double(length_ - (at.empty() ? 0 : at.back()));
    const double measured = measured_shift(walk, r_abs, own, offsets, length_, double(at.size()));
    if (!(measured < anchor_.taken_abs)) return false;
    anchor_.taken_abs = measured;
    return true;
  }

  // A real anchor from one pass shared among the tool's threads, each
  // worker taking two stretches of the sequence side by side (Lemma 10).
  void real_anchor() {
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
      anchor_halves(x_, runs_from(removed_, first, mid), runs_from(removed_, mid, last), s, tiny,
                    &halves[2 * size_t(w)], &halves[2 * size_t(w) + 1]);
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
  // magnitudes are counted again. With a mean of at least 2^-960, a y below
  // DBL_MIN gives the same deviation, -mean exactly, as y = 0 does, so such a
  // y is not made (as in exact_mean) unless it may be the candidate.
  double exact_deviations(double mean, Choice *choice, bool find) {
    count(&GrubbsWork::passes);
    const double s = scale_;
    const double tiny = std::fabs(mean) >= exact_flush_floor ? DBL_MIN / s : 0.0;
    const double lo = inner_lo(), hi = inner_hi();
    const double c = shift_for(mean, variance_estimate());
    double v = 0, best = -infinity, cand = 0;
    const Ends side = ends_;
    ShiftedSums inner;
    Magnitudes mags;
    segments([&](int i0, int i1) {
      double tv = v, ta = inner.a, tb = inner.b, tn = inner.n, tm = inner.m;
      for (int i = i0; i < i1; i++) {
        double v0 = x_[i];
        double y = flushed(v0, s, tiny);
        bool ok = finite_value(v0);
        double d = deviation(y, mean);
        tv += ok ? d * d : 0.0;
        // toward the side's end: the first largest signed deviation for one side
        const double key = side == Ends::both ? d : side == Ends::top ? y - mean : mean - y;
        if (ok && key > best) {
          best = key;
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
    const double tiny = std::fabs(mean) >= exact_flush_floor ? DBL_MIN / s : 0.0;
    double v = 0;
    segments([&](int i0, int i1) {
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

  // The iteration decided as the plain iteration decides it: true when the
  // candidate is an outlier.
  bool exact_decision(Choice *choice) {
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
    return positions_.at(SeqIndex{p.pos}).p;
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
    taken(SeqIndex{pos}, positions_.at(SeqIndex{pos}), x, c.value);
  }

  // Takes out the last position in play of group, at end, of scaled value.
  void take_from_group(End *end, Group *group, double value) {
    const grubbs::Entry &e = end->take_last(*group);
    add_shifted(&a_ends_, &b_ends_, value, c_, -1.0);
    abs_ends_ = up(abs_ends_ - std::fabs(value));
    taken(SeqIndex{e.pos}, FieldPos{e.at}, group->value, value);
  }

  // What every value taken out changes besides its own sums: pos in the
  // sequence read, at in the values as given, x in their unit, y scaled.
  void taken(SeqIndex pos, FieldPos field, double x, double y) {
    const int at = field.p;
    mags_.take(std::fabs(x));
    if (anchor_.valid) anchor_.take(y, up(double(length_ - at) * inverse_length_));
    removed_.push_back(pos.i);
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
  Compaction positions_;
  std::vector<int> taken_; // the positions taken out
  int keep_;
  int stretch_; // the least values a worker of a shared pass takes
  std::vector<int> *order_;
  GrubbsWork *work_;
  std::vector<GrubbsDecision> *trace_;
  GrubbsDecision pending_{}; // the trace's entry for the value being taken out
  double alpha_;
  Ends ends_;             // the ends a candidate may come from
  int cap_;               // the most values taken out, 0 for no cap
  bool in_play_critical_; // the critical value counts the values in play each iteration
  // g_crit_ may be the critical value of more values than are in play
  // (larger), made afresh only where a verdict needs the iteration's own
  bool critical_shortcut_ = false;
  int critical_for_ = -1; // the values in play g_crit_ was made for, when it counts them
  bool capped_ = false;   // the cap stopped the test
  // The plain iteration's quantities for the certificate checks, and the
  // scale, shift and count taken out they were formed for.
  mutable PlainState plain_;
  mutable double plain_scale_ = 0, plain_shift_ = 0;
  mutable size_t plain_taken_ = size_t(-1);
  mutable double plain_read_ = 0;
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
