// The iterative two-sided Grubbs outlier test: the value farthest from the
// mean of the values still in play is tested against the critical value for
// the whole sequence's length; an outlier is taken out of play and the test
// repeats, otherwise it ends.
//
// Every decision is the one the plain iteration makes: the mean is the
// sequential sum of the values in play, in position order, divided by their
// count; the deviations are |v - mean|, the first largest one wins; the
// variance is (S2 - S1*S1/n)/(n - 1) from sequential sums. What is computed
// differently is how those decisions are reached:
//
// - The candidate is always the largest or the smallest value in play, so the
//   values at both ends are gathered once (grubbs_ends.hpp) and the candidate
//   and the position taken out are found there.
// - The sequential sums are known exactly only for the sequence they were
//   computed on. After a value is taken out they are bounded instead: the
//   exact sums follow each removal, and the rounding of the sequential sums of
//   the new sequence is bounded from the partial sums of the last sequence
//   summed exactly. Every step of the decision (mean, deviations, variance,
//   G against the critical value) is a rounded operation that is monotone in
//   its arguments, so evaluating it at the ends of the intervals bounds what
//   the sequential sums would give. When the bounds decide, the decision is
//   taken; when they do not, the sums are computed sequentially over the
//   values in play and the iteration is decided exactly.
// - Sequences that are short, hold infinite or huge values, or whose ends
//   cannot be gathered compactly are decided exactly every iteration, still
//   without rebuilding any work vector.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>

#include "grubbs_ends.hpp"
#include "tool.h"
#include "toolkit/vec.h"

namespace {

using grubbs::End;
using grubbs::EndCollector;
using grubbs::Group;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUnit = 0x1p-53; // unit roundoff of round to nearest
// Values up to this magnitude keep every sum, square and bound of a sequence
// of up to INT_MAX values far from overflow.
constexpr double kMaxMagnitude = 0x1p400;
constexpr int kMinFast = 1 << 14;
constexpr int kEnds = 1024;

// Gcrit = ((N - 1) / sqrt(N)) * sqrt(t^2 / (nu + t^2)), t the lower-tail
// Student-t quantile of alpha / (2N) with N - 2 degrees of freedom. It depends
// on N only, so one evaluation serves every iteration.
double grubbs_critical(int n, double alpha) {
  double p = alpha / (2.0 * n);
  double nu = n - 2;
  double t = gsl_cdf_tdist_Pinv(p, nu);
  return (double(n - 1) / std::sqrt(double(n))) * std::sqrt(t * t / (nu + t * t));
}

// The deviation as the plain iteration forms it: v - mean, negated when below 0.
double deviation(double v, double mean) {
  double d = v - mean;
  return d < 0 ? -d : d;
}

double down(double x) { return std::nextafter(x, -kInf); }
double up(double x) { return std::nextafter(x, kInf); }

// The sequential sums of values and of their squares, as the plain iteration
// forms them, with the sums of the magnitudes of their partial sums (which
// bound their rounding) and the largest magnitude.
struct Sums {
  double s1 = 0.0, s2 = 0.0, p1 = 0.0, p2 = 0.0, largest = 0.0;
  void add(double v) {
    s1 += v;
    p1 += std::fabs(s1);
    s2 += v * v;
    p2 += s2;
    largest = std::max(largest, std::fabs(v));
  }
  // Adds x[i], x[i + 1], ... before stop while they lie strictly between lo
  // and hi (so NaN stops it) and returns the position where it stopped. Kept
  // out of line, the loop holds the sums in registers.
  [[gnu::noinline]] int add_between(const double *x, int i, int stop, double lo, double hi) {
    Sums t = *this;
    for (; i < stop; i++) {
      double v = x[i];
      if (!(v > lo && v < hi)) break;
      t.add(v);
    }
    *this = t;
    return i;
  }
};

// What an iteration decided to take out: a position of a gathered group, or
// the last position in play holding value.
struct Choice {
  End *end = nullptr;
  Group *group = nullptr;
  double value = 0;
};

class Sieve {
 public:
  Sieve(const double *x, int n, double alpha, int min_fast, int ends, std::vector<int> *order)
      : x_(x), n_(n), keep_(ends), order_(order) {
    // GSL's default handler aborts; the arguments here are always inside its
    // domain (0 < P < 1/2, nu >= 1), and a failure would show as a NaN that
    // ends the test.
    gsl_error_handler_t *old_handler = gsl_set_error_handler_off();
    g_crit_ = grubbs_critical(n, alpha);
    gsl_set_error_handler(old_handler);
    setup(min_fast);
  }

  void run() {
    while (in_play_ > 0) {
      if (fast_ && (!top_.outermost() || !bottom_.outermost())) {
        regather();
        continue;
      }
      Choice c;
      int verdict = fast_ ? bounded_decision(&c) : -1;
      if (verdict < 0) verdict = exact_decision(&c);
      if (verdict == 0) break;
      take_out(c);
    }
  }

  ivec result() {
    sort_removed();
    ivec r = ivec_new(int(nan_pos_.size() + removed_.size()));
    std::merge(nan_pos_.begin(), nan_pos_.end(), removed_.begin(), removed_.end(), r);
    return r;
  }

 private:
  // One pass: the NaN positions, the sequential sums of the values, the
  // largest magnitude and, for long sequences, the two ends.
  void setup(int min_fast) {
    bool gather = n_ >= min_fast && n_ >= 4 * keep_;
    EndCollector ends(gather ? keep_ : 1);
    Sums sums = sum_in_play(gather ? &ends : nullptr, true);
    in_play_ = n_ - int(nan_pos_.size());
    rebase(sums);
    fast_ = gather && in_play_ >= min_fast && in_play_ >= 4 * keep_ && sums.largest <= kMaxMagnitude;
    if (fast_) ends.finish(&top_, &bottom_);
  }

  // The sums of the values in play, in position order, each value also
  // offered to ends when given, and the NaN positions recorded when asked.
  // The sums run in an inner loop of their own while the values are neither
  // NaN nor at or beyond a cut of the ends (without ends, only NaN and
  // infinities stop it) up to the next position taken out; the rare values
  // that stop it are handled here.
  Sums sum_in_play(EndCollector *ends, bool record_nan) {
    sort_removed();
    Sums sums;
    double top_cut = ends ? ends->top_cut() : kInf, bottom_cut = ends ? ends->bottom_cut() : -kInf;
    size_t next = 0;
    for (int i = 0; i < n_; i++) {
      int stop = next < removed_.size() ? removed_[next] : n_;
      i = sums.add_between(x_, i, stop, bottom_cut, top_cut);
      if (i == stop) {
        if (stop == n_) break;
        next++; // stop is out of play
        continue;
      }
      double v = x_[i];
      if (std::isnan(v)) {
        if (record_nan) nan_pos_.push_back(i);
        continue;
      }
      sums.add(v);
      if (ends) {
        ends->offer(v, i);
        top_cut = ends->top_cut();
        bottom_cut = ends->bottom_cut();
      }
    }
    return sums;
  }

  // The sums of the sequence now in play are these exactly (as the plain
  // iteration forms them); p1 and p2, the sums of the magnitudes of their
  // partial sums, bound their rounding.
  void rebase(const Sums &sums) {
    s1_ = sums.s1;
    s2_ = sums.s2;
    p1_ = sums.p1;
    p2_ = sums.p2;
    taken_ = 0;
    r1_ = r_abs_ = r2_ = 0.0;
  }

  void sort_removed() {
    if (!removed_sorted_) std::sort(removed_.begin(), removed_.end());
    removed_sorted_ = true;
  }

  // f(position, value) for every value in play, in position order.
  template <class F> void each_in_play(F f) {
    sort_removed();
    int i = 0;
    for (int r : removed_) {
      for (; i < r; i++)
        if (!std::isnan(x_[i])) f(i, x_[i]);
      i = r + 1;
    }
    for (; i < n_; i++)
      if (!std::isnan(x_[i])) f(i, x_[i]);
  }

  void exact_sums() { rebase(sum_in_play(nullptr, false)); }

  // One end has no gathered value left in play: gather both again from the
  // values in play, keeping twice as many, or give the gathering up when the
  // sequence has become too short for it.
  void regather() {
    keep_ *= 2;
    if (in_play_ < 4 * keep_) {
      fast_ = false;
      return;
    }
    EndCollector ends(keep_);
    rebase(sum_in_play(&ends, false));
    ends.finish(&top_, &bottom_);
  }

  // Intervals holding the sequential sums S1 and S2 of the values in play.
  //
  // Summing y_1..y_n sequentially, step k rounds by at most u|S^_k| (S^_k the
  // rounded partial sum), so the sum is off the exact one by at most
  // u * sum_k |S^_k|. For the sequence last summed that bound is p1 (p2 for
  // the squares). A sequence with values taken out since has exact partial
  // sums that differ from the old ones by at most R = sum of |taken out|, so
  // the sum of their magnitudes is at most (1 + n u)(p1 + n R) and its rounding
  // at most u times that over (1 - n u); the squares' partial sums only
  // shrink. The exact sums themselves are s1 - sum of taken out, known to the
  // rounding of that subtraction and of the k-term sum of what was taken out.
  // With n u < 2^-22 the factor 1.01 covers every (1 + n u) and the rounding
  // of the bounds' own arithmetic; the ends are rounded outward.
  void sum_intervals(double *a_lo, double *a_hi, double *b_lo, double *b_hi) const {
    if (taken_ == 0) {
      *a_lo = *a_hi = s1_;
      *b_lo = *b_hi = s2_;
      return;
    }
    double k = taken_, n = in_play_;
    double c1 = s1_ - r1_;
    double w1 = 1.01 * kUnit * (std::fabs(c1) + 2.0 * p1_ + (k + n) * r_abs_);
    *a_lo = down(c1 - w1);
    *a_hi = up(c1 + w1);
    double c2 = s2_ - r2_;
    double w2 = 1.01 * kUnit * (std::fabs(c2) + 2.0 * p2_ + k * r2_);
    *b_lo = down(c2 - w2);
    *b_hi = up(c2 + w2);
  }

  // The iteration decided from the bounded sums: 1 when the candidate is an
  // outlier, 0 when it is not, -1 when the bounds do not decide.
  //
  // With the mean in [m_lo, m_hi], the top value's deviation lies in
  // [vmax - m_hi, vmax - m_lo] (rounded), the bottom's in [m_lo - vmin,
  // m_hi - vmin]. The deviation is non-decreasing in v above the mean and
  // non-increasing below it, so every other value in play deviates no more
  // than the next value inward at its end (or that end's bound) or the other
  // end's value. The top value is the candidate for sure when its lowest
  // deviation beats the bottom's highest and the highest deviation of the
  // next value inward; then its value is the candidate whichever of its
  // positions comes first.
  int bounded_decision(Choice *choice) {
    Group *gt = top_.outermost(), *gb = bottom_.outermost();
    const Group *nt = top_.next_live(gt), *nb = bottom_.next_live(gb);
    double vmax = gt->value, vmin = gb->value;
    double inner_top = nt ? nt->value : top_.bound;
    double inner_bottom = nb ? nb->value : bottom_.bound;
    double n = in_play_;
    double a_lo, a_hi, b_lo, b_hi;
    sum_intervals(&a_lo, &a_hi, &b_lo, &b_hi);
    double m_lo = a_lo / n, m_hi = a_hi / n;
    if (!(m_hi <= vmax && vmin <= m_lo)) return -1;
    double dt_lo = vmax - m_hi, dt_hi = vmax - m_lo;
    double db_lo = m_lo - vmin, db_hi = m_hi - vmin;
    bool top_wins = dt_lo > db_hi && inner_top - m_lo < dt_lo;
    bool bottom_wins = db_lo > dt_hi && m_hi - inner_bottom < db_lo;
    if (!top_wins && !bottom_wins) return -1;
    double d_lo = top_wins ? dt_lo : db_lo, d_hi = top_wins ? dt_hi : db_hi;

    // S1*S1 is monotone in |S1|, the variance decreasing in it, increasing in S2.
    double mag_lo = (a_lo <= 0 && 0 <= a_hi) ? 0.0 : std::min(std::fabs(a_lo), std::fabs(a_hi));
    double mag_hi = std::max(std::fabs(a_lo), std::fabs(a_hi));
    double var_lo = (b_lo - mag_hi * mag_hi / n) / (n - 1);
    double var_hi = (b_hi - mag_lo * mag_lo / n) / (n - 1);
    if (!(var_lo > 0)) return -1;
    double g_lo = d_lo / std::sqrt(var_hi), g_hi = d_hi / std::sqrt(var_lo);
    if (g_lo > g_crit_) {
      choice->end = top_wins ? &top_ : &bottom_;
      choice->group = top_wins ? gt : gb;
      choice->value = choice->group->value;
      return 1;
    }
    if (!(g_hi > g_crit_)) return 0;
    return -1;
  }

  // The candidate from the gathered ends, with the exact mean: the groups at
  // each end whose deviation equals the largest, walked inward from the
  // extremes, the one holding the first position winning. False when a value
  // in play outside the groups could deviate as much (checked through the
  // ends' bounds, which the deviations of those values cannot exceed).
  bool candidate_from_ends(double mean, Choice *choice) {
    Group *gt = top_.outermost(), *gb = bottom_.outermost();
    double most = std::max(deviation(gt->value, mean), deviation(gb->value, mean));
    if ((top_.bound >= mean && deviation(top_.bound, mean) >= most) ||
        (bottom_.bound <= mean && deviation(bottom_.bound, mean) >= most))
      return false;
    int first = INT_MAX;
    for (End *end : {&top_, &bottom_})
      for (Group *g = end->outermost(); g && deviation(g->value, mean) == most; g = end->next_live(g))
        if (end->first_pos(*g) < first) {
          first = end->first_pos(*g);
          choice->end = end;
          choice->group = g;
          choice->value = g->value;
        }
    return true;
  }

  // The iteration decided from the sequential sums, as the plain iteration
  // decides it: 1 when the candidate is an outlier, 0 otherwise.
  int exact_decision(Choice *choice) {
    if (taken_ > 0) exact_sums();
    double n = in_play_;
    double mean = s1_ / n;
    *choice = Choice{};
    if (!(fast_ && std::isfinite(mean) && candidate_from_ends(mean, choice))) {
      // The first largest deviation over the values in play.
      double best = -kInf;
      bool found = false;
      each_in_play([&](int, double v) {
        double d = deviation(v, mean);
        if (d > best) {
          best = d;
          choice->value = v;
          found = true;
        }
      });
      if (!found) return 0; // every deviation NaN: no candidate
      if (fast_) {
        if (choice->value > top_.bound) choice->end = &top_;
        else if (choice->value < bottom_.bound) choice->end = &bottom_;
        if (choice->end) choice->group = choice->end->find(choice->value);
      }
    }
    double s = std::sqrt((s2_ - s1_ * s1_ / n) / (n - 1));
    double g = std::fabs((choice->value - mean) / s);
    return g > g_crit_ ? 1 : 0;
  }

  // Takes out the last position in play whose value equals the candidate.
  void take_out(const Choice &c) {
    int pos = -1;
    if (c.group) {
      pos = c.end->take_last(*c.group);
    } else {
      sort_removed();
      auto r = removed_.rbegin();
      for (int i = n_ - 1; i >= 0 && pos < 0; i--) {
        if (r != removed_.rend() && *r == i) {
          ++r;
          continue;
        }
        if (x_[i] == c.value) pos = i;
      }
    }
    if (!removed_.empty() && pos < removed_.back()) removed_sorted_ = false;
    removed_.push_back(pos);
    if (order_) order_->push_back(pos);
    in_play_--;
    double v = x_[pos];
    taken_++;
    r1_ += v;
    r_abs_ += std::fabs(v);
    r2_ += v * v;
  }

  const double *x_;
  int n_;
  int keep_;
  std::vector<int> *order_;
  double g_crit_ = 0;
  bool fast_ = false;
  int in_play_ = 0;
  std::vector<int> nan_pos_, removed_;
  bool removed_sorted_ = true;
  End top_, bottom_;
  // Sums of the sequence last summed and what was taken out since.
  double s1_ = 0, s2_ = 0, p1_ = 0, p2_ = 0;
  int taken_ = 0;
  double r1_ = 0, r_abs_ = 0, r2_ = 0;
};

} // namespace

ivec outlier_sieve_tuned(vec values, double alpha, int min_fast, int ends, std::vector<int> *order) {
  const int n = vec_length(values);
  if (n < 3) {
    // Fewer than three values leave no degrees of freedom: no test is made.
    int count = 0;
    for (int i = 0; i < n; i++) count += std::isnan(values[i]) ? 1 : 0;
    ivec r = ivec_new(count);
    for (int i = 0, k = 0; i < n; i++)
      if (std::isnan(values[i])) r[k++] = i;
    return r;
  }
  Sieve sieve(values, n, alpha, min_fast, ends < 1 ? 1 : ends, order);
  sieve.run();
  return sieve.result();
}

ivec outlier_sieve_fn(vec values, double alpha) {
  return outlier_sieve_tuned(values, alpha, kMinFast, kEnds, nullptr);
}
