// The fast Grubbs test's state, internal to the engine: class Sieve, whose
// driver (the main loop and its ladder of refinements) is in grubbs.cpp and
// whose other parts each have a source of their own, named below beside
// their members, each headed by the invariant it keeps. How the test reaches
// the plain iteration's decisions is said at the head of grubbs.cpp.
//
// Invariant, between any two iterations: the values in play are the finite
// values of the sequence the passes read, less the positions in removed_;
// in_play_ counts them; every one of them that is in no group of an end lies
// between the ends' bounds (bottom_.bound <= x <= top_.bound, every finite
// value when the ends are not gathered); the Tracked sums a_in_, b_in_ (the
// values between the bounds) and a_ends_, b_ends_ (the ends' groups in play)
// contain the real sums of t = y - c_ and t^2 at the current scale_; taken_
// holds the field position of every value taken out, in the order taken.
#ifndef VEXARO_ENGINE_GRUBBS_SIEVE_HPP
#define VEXARO_ENGINE_GRUBBS_SIEVE_HPP

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "engine/grubbs_anchor.hpp"
#include "engine/grubbs_bounds.hpp"
#include "engine/grubbs_check.hpp"
#include "engine/grubbs_choices.hpp"
#include "engine/grubbs_decide.hpp"
#include "engine/grubbs_depth.hpp"
#include "engine/grubbs_ends.hpp"
#include "engine/grubbs_plan.hpp"
#include "engine/grubbs_positions.hpp"
#include "engine/grubbs_tuned.hpp"
#include "engine/threads.hpp"

namespace grubbs {

class Sieve {
 public:
  // The test on x[0, n) at alpha; its setup pass is made here. ends values
  // are kept at each end at first (when the sequence has at least min_fast
  // values), and a shared pass gives each worker at least stretch values.
  // order, work and trace, when not null, receive the positions in the
  // order taken, the work counted and each iteration's decision. choices
  // name the side, the cap and the critical value.
  Sieve(const double *x, int n, double alpha, int min_fast, int ends, int stretch, std::vector<int> *order,
        GrubbsWork *work, std::vector<GrubbsDecision> *trace, const GrubbsChoices &choices);

  // The iterations, to the first that keeps its candidate (or the cap).
  void run();
  bool capped() const { return capped_; }
  // The making of the result (grubbs_result.cpp): the positions out of play,
  // ascending (a new ivec, the caller's), and the test's summary (its length,
  // critical value, iterations and the last iteration's mean and standard
  // deviation).
  ivec result();
  void summarize(GrubbsSummary *s);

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

  // Bounds on the plain sum of the values in play, with the intervals of the
  // real sums A and B and the allowance for the plain steps' rounding that
  // they were made with.
  struct SumBounds {
    RealSums r;
    double slack, lo, hi;
  };

  // What a stretch of exact_deviations' shared work found: the sums between
  // the ends (added up by pass_sums), the first largest deviation and its
  // value, the largest magnitudes.
  struct DeviationStretch {
    StretchSums inner;
    double best = -infinity, cand = 0;
    Magnitudes mags;
    // t's candidate and magnitudes after this one's, as if one stretch had
    // read both.
    void add(const DeviationStretch &t);
  };

  // Where the candidate's value is held: a group's last position in play
  // (group not null), or pos in the sequence the passes read.
  struct Place {
    End *end;
    Group *group;
    SeqIndex pos;
  };

  // The critical value of the finite values in play, for a test that counts
  // them afresh each iteration; none (NaN) below three (grubbs.cpp).
  void update_critical();

  // The plain G of value at the plain iteration's mean and standard
  // deviation, measured toward the side's end: the candidate's G when value
  // is the candidate.
  double plain_g(const PlainState &p, double value) const {
    return ends_ == Ends::both ? p.g : ends_ == Ends::top ? (value - p.mean) / p.sd : (p.mean - value) / p.sd;
  }

  // A pair of ends taken out before their order is known: the top group's
  // kt positions taken first in every record for now, then the bottom
  // group's kb. k is where they stand in taken_, order in the caller's
  // order, trace in the trace; n and scale those of the values in play
  // they were taken from, top and bottom their scaled values, top_at and
  // bottom_at the first position of each group. The trace's bounds on G,
  // step by step, for the top group first and for the bottom group first.
  struct PendingPair {
    size_t k, order, trace;
    int n, kt, kb;
    double scale, top, bottom;
    int top_at, bottom_at;
    double g_top_first[pair_most_values][2], g_bottom_first[pair_most_values][2];
    int plain_first; // with the certificate checks: 1 the plain iteration takes the top first, 0 the bottom
  };
  // The driver: the ladder, the setup pass and the scale (grubbs.cpp).
  bool refine(Refinement step);
  Verdict decide_from_bounds(Choice *c);
  void setup(int min_fast);
  void magnitude_pass();
  void update_scale();

  // The bounded real sums (grubbs_sums.cpp).
  static double shift_for(double mean, double variance);
  double variance_estimate() const;
  void rescale(double s);
  void choose_shift();
  void rebase();
  void set_inner(const PassSums &p);
  void rebase_ends();
  bool inner_error_grown() const;
  bool ends_error_grown();
  PassSums shifted_sums(double lo, double hi);
  RealSums real_sums() const;
  SdBounds sd_bounds(double m_lo, double m_hi, const RealSums &r) const;
  bool plain_sum_bounds(SumBounds *s) const;

  // The decisions from the bounds and the certified runs, and the
  // certificate checks' view of the plain iteration (grubbs_bounded.cpp).
  Sides sides();
  void refresh_top(Sides *e);
  void refresh_bottom(Sides *e);
  Verdict bounded_decision(Choice *choice);
  Verdict verdict_from(const Sides &e, const Deviations &d, const SdBounds &sd, Choice *choice);
  void stop_bounds(const Sides &e, const Deviations &d, double sd_hi, double g_most, Choice *choice);
  int certified_run();
  const PlainState &plain_now() const;
  std::vector<int> sorted_removed() const;
  void certify_decision(const Sides &e, double m_lo, double m_hi, const Deviations &d, Verdict verdict) const;

  // The exact passes and the anchor walks (grubbs.cpp).
  bool candidate_from_ends(double mean, Choice *choice);
  bool measure_shifts();
  void real_anchor();
  double exact_mean();
  double exact_deviations(double mean, Choice *choice, bool find);
  static Magnitudes merged(const Magnitudes &a, const Magnitudes &b);
  void deviation_run(int i0, int i1, double mean, double c, double lo, double hi, bool find, DeviationStretch *t) const;
  double plain_variance_sum(double mean) const;
  double squared_deviations(double mean);
  bool exact_decision(Choice *choice);

  // Pairs of outliers at both ends taken out together, their order settled
  // later from the plain sums of the sets they were taken from
  // (grubbs_pairs.cpp).
  // Whether the plain iteration, taking first from the top (top_first) or
  // from the bottom, takes out all kt and kb values of the ends' outermost
  // groups, one end's then the other's, in the iterations from now; the
  // bounds on G of each step into g when g is not null.
  bool pair_order(const Sides &e, bool top_first, int kt, int kb, const SumBounds &sb, const RunBounds &rb,
                  double floor, double (*g)[2]);
  bool take_pair();
  void certify_pair(const Sides &e, int kt, int kb, const SumBounds &sb, const RunBounds &rb, PendingPair *p);
  // The plain sum of the values in play, the sum of its partial sums'
  // magnitudes, and whether a y below DBL_MIN (but not 0) is among them.
  struct NowLane {
    double sum, partials;
    bool small;
  };
  void settle_pairs();
  bool settled_with_now(NowLane *now);
  void settle_lanes(size_t first, size_t lanes, NowLane *now);

  // The trace's entries (grubbs.cpp).
  void note_taken(double g_lo, double g_hi);
  void trace_kept(Choice c, bool bounded);

  // The gathering of the ends (grubbs_gather.cpp).
  void widen_first_gathering(double *top_above, double *bottom_below);
  void gather_ends(EndCollector *ends, bool count_bad);
  void regather();
  std::vector<double> sample_between() const;

  // Locating and taking out values, and the compaction (grubbs_take.cpp).
  Place locate(Choice c);
  FieldPos position_of(const Choice &c);
  void take_out(Choice c);
  void take_from_group(End *end, Group *group, double value);
  void taken(SeqIndex pos, FieldPos field, double x, double y);
  void sort_removed();
  void compact();

  // The workers a pass shared among the tool's threads uses: one per stretch
  // of the sequence, at most the tool's threads.
  int shared_workers() const { return workers_for(size_t(n_), size_t(stretch_)); }

  void count(int GrubbsWork::*field) {
    if (work_) work_->*field += 1;
  }

  double scaled(double x) const { return x * scale_; }

  // The cuts between the ends and the values inside them, in the values' own
  // unit (all finite values without ends).
  double inner_lo() const { return fast_ ? bottom_.bound : -DBL_MAX; }
  double inner_hi() const { return fast_ ? top_.bound : DBL_MAX; }

  // What the gathering plan knows of the values in play.
  InPlay in_play() const { return InPlay{double(in_play_), top_.live, bottom_.live}; }

  // Checks are made while the plain passes they cost have read fewer than
  // check_budget values in all, and after that at the iterations whose
  // count is a power of two, so that a test of millions of values that
  // takes out thousands still ends.
  static constexpr double check_budget = 0x1p26;
  bool checking() const {
    if constexpr (!check_certificates) return false;
    return plain_read_ < check_budget || (iterations_ & (iterations_ - 1)) == 0;
  }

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

  // The sums of the groups from first on that are in play and that keep
  // accepts, at the current scale and shift: in stretches on the tool's
  // threads when there are many.
  template <class Keep> GroupSums group_sums(const Groups &groups, size_t first, Keep keep) const {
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
  // between the ends and the ends' values in play.
  double c_ = 0;
  Tracked a_in_, b_in_, a_ends_, b_ends_;
  PlainAnchor anchor_;
  TakenSince since_;               // the values taken out since the anchor, for measure_shifts
  bool tie_ = false;               // the last bounded decision was left open by the interval of the plain mean
  int run_wait_ = 0;               // iterations to decide one by one before trying a certified run again
  std::vector<PendingPair> pairs_; // in the order taken
  double fresh_[4] = {};           // the errors of a_in_, b_in_, a_ends_, b_ends_ when last summed afresh
  // Upper bounds on sum |y| between the ends and at the ends.
  double abs_in_ = 0, abs_ends_ = 0;
};

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_SIEVE_HPP
