// The generalized ESD test on a fast form (grubbs_choices.hpp): the same
// R_i and lambda_i bit for bit, the same order of removal and the same
// outliers as its plain form, outlier_sieve_plain_choices under
// GrubbsTest::gesd, which rebuilds the values in play for every i.
//
// The plain form's R_i rest on two sequential sums over the values in play
// in position order, each scaled by the power of two of its own largest
// magnitude: the sum that makes the mean, and the sum of the squared
// deviations from it. Those two sums are made here by the same operations
// in the same order, so they are the plain form's own; what changes is how
// many passes they take:
// - The candidates: the candidate of every i is at one end of the values in
//   play (a rounded deviation is monotone in the value on each side of the
//   mean), so the largest and the smallest values, some more than the cap
//   at each end, are gathered once with their positions, in one pass on
//   the threads that also counts the finite values and makes an accurate
//   sum of them (in long double).
// - The order of removal is guessed from the accurate sum, less the values
//   taken out, for a whole batch of i at once, and then checked: every i's
//   plain sum is made in one pass over the values for all of the batch at
//   once (a lane per i, each skipping the positions its i has taken out,
//   which are few), and the candidate is chosen again from the plain mean
//   exactly as the plain form chooses it. Where the guess was wrong, the
//   batch ends there and the next starts from the checked removal: the
//   guess decides nothing, it only saves passes.
// - An end whose extreme is one value at more positions than it keeps is
//   left empty, its cut standing for it (every value in play lies inside
//   it). Where the ends cannot tell the candidate (a tie that reaches the
//   cut, or the cut deviating as much as the other end), the candidate and
//   its position come from a pass over every value in play, as in the
//   plain form, and so does the scale where an empty end's cut is the
//   larger magnitude.
// - Then the sums of the squared deviations of every checked i, again in one
//   pass for the batch, and R_i, lambda_i from them.
// A lane's sums are the plain form's whatever the vector width the loops run
// with: each lane is one chain of additions in position order, and the
// lanes only run side by side. Few values (fewer than four times the ends
// and 64) and ends that meet go to the plain form itself. The argument is
// Lemma 17 of docs/grubbs_proof.md.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/grubbs_choices.hpp"
#include "engine/grubbs_ends.hpp"
#include "engine/out_of_memory.hpp"
#include "engine/threads.hpp"
#include "toolkit/vec.h"

namespace {

// The lanes a loop carries at once: eight vectors of eight doubles, enough
// independent chains of additions to keep the adders busy; a pass of few
// lanes runs them sixteen at a time, so that more threads share it.
constexpr int lanes = 64, few_lanes = 16;

struct Pick {
  double value;
  int pos;
};

// The values of one worker's stretch beyond its cut at one end, kept to at
// least keep of them where there are that many beyond the cut, in a buffer
// of twice that: every value of the stretch beyond the cut is in the buffer.
struct EndPicks {
  std::vector<Pick> buf;
  double cut;
  bool top;
  size_t keep;
  EndPicks(bool is_top, size_t k)
      : cut(is_top ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity()),
        top(is_top),
        keep(k) {}
  bool beyond(double v) const { return top ? v > cut : v < cut; }
  void offer(double v, int pos) {
    buf.push_back(Pick{v, pos});
    if (buf.size() < 2 * keep) return;
    // Cut inside the keep-th value from the end, so that it stays with every
    // position of it, unless so many hold it that the buffer would stay
    // full: then at it, and only the values beyond it stay.
    auto outer = [this](const Pick &a, const Pick &b) { return top ? a.value > b.value : a.value < b.value; };
    std::nth_element(buf.begin(), buf.begin() + ptrdiff_t(keep - 1), buf.end(), outer);
    const double inner = buf[keep - 1].value;
    size_t at_least = 0;
    for (const Pick &p : buf) at_least += (top ? p.value >= inner : p.value <= inner) ? 1 : 0;
    cut = 2 * at_least <= 3 * keep ? std::nextafter(inner, top ? -HUGE_VAL : HUGE_VAL) : inner;
    buf.erase(std::remove_if(buf.begin(), buf.end(), [this](const Pick &p) { return !beyond(p.value); }), buf.end());
  }
};

// What one worker's stretch gives the first pass.
struct Stretch {
  EndPicks top, bottom;
  long double sum = 0;
  int finite = 0;
  Stretch(size_t keep) : top(true, keep), bottom(false, keep) {}
};

// The lanes' loops, each a plain chain per lane in position order, on the
// widest vectors the machine has (the function is made for each and the
// loader picks one): the same additions and products whatever the width.
// Each lane scales each value itself, also where a block's lanes share one
// scale: the compiler makes wide loops of that form, not of a shared product
// added to every lane.
template <int W>
[[gnu::always_inline]] inline void sums_body(const double *x, int a, int b, const double *scale, double *sum) {
  double acc[W], k[W];
  for (int l = 0; l < W; l++) {
    acc[l] = sum[l];
    k[l] = scale[l];
  }
  for (int i = a; i < b; i++) {
    const double y = x[i];
    if (!(std::fabs(y) <= DBL_MAX)) continue;
    for (int l = 0; l < W; l++) acc[l] = acc[l] + y * k[l];
  }
  for (int l = 0; l < W; l++) sum[l] = acc[l];
}

template <int W> [[gnu::always_inline]] inline void squares_body(const double *x, int a, int b, const double *scale,
                                                                 const double *mean, double *sq) {
  double acc[W], k[W], mu[W];
  for (int l = 0; l < W; l++) {
    acc[l] = sq[l];
    k[l] = scale[l];
    mu[l] = mean[l];
  }
  for (int i = a; i < b; i++) {
    const double y = x[i];
    if (!(std::fabs(y) <= DBL_MAX)) continue;
    for (int l = 0; l < W; l++) {
      const double d = y * k[l] - mu[l];
      acc[l] = acc[l] + d * d;
    }
  }
  for (int l = 0; l < W; l++) sq[l] = acc[l];
}

#define VEXARO_GESD_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))

VEXARO_GESD_CLONES void sums_run(int width, const double *x, int a, int b, const double *scale, double *sum) {
  if (width == lanes) sums_body<lanes>(x, a, b, scale, sum);
  else sums_body<few_lanes>(x, a, b, scale, sum);
}

VEXARO_GESD_CLONES void squares_run(int width, const double *x, int a, int b, const double *scale, const double *mean,
                                    double *sq) {
  if (width == lanes) squares_body<lanes>(x, a, b, scale, mean, sq);
  else squares_body<few_lanes>(x, a, b, scale, mean, sq);
}

// A position taken out at step t (1-based): in play for the steps up to t.
struct Special {
  int pos, step;
};

class Gesd {
 public:
  Gesd(const double *values, int n, double alpha, const GrubbsChoices &ch, int ends)
      : x_(values),
        n_(n),
        alpha_(alpha),
        ch_(ch),
        cap_(ch.max_outliers),
        keep_(ends > 0 ? size_t(ends) : size_t(ch.max_outliers) + 17),
        one_sided_(ch.side != GrubbsSide::both) {}

  // False where the fast form cannot hold (few values, ends that meet):
  // the caller runs the plain form.
  bool run(std::vector<int> *order, std::vector<GrubbsStep> *steps, GrubbsOutcome *outcome, ivec *result) {
    // The ends' buffers hold up to four times keep entries per worker.
    if (n_ < 3 || cap_ < 1 || size_t(n_) < 4 * keep_ + 64) return false;
    gather();
    // An end may be empty (its extreme held by more positions than it
    // keeps); two ends must not meet.
    if ((top_.empty() && bottom_.empty()) ||
        (!top_.empty() && !bottom_.empty() && !(top_.back().value > bottom_.back().value)) ||
        size_t(finite_) < 4 * keep_ + 64)
      return false;
    gone_.assign(size_t(n_), 0);
    in_play_ = finite_;
    // Step i = r_.size() + 1 runs on the values in play after r_.
    while (int(r_.size()) < cap_ && in_play_ >= 3) batch();
    finish(order, steps, outcome, result);
    return true;
  }

 private:
  // The first pass: the ends, the finite values' count and accurate sum.
  void gather() {
    // Each worker's buffers hold up to four times keep entries: few enough
    // workers that they stay a small part of the values.
    const int workers = std::max(1, std::min(workers_for(size_t(n_), 1 << 12), int(size_t(n_) / (8 * keep_))));
    std::vector<Stretch> parts;
    parts.reserve(size_t(workers));
    for (int w = 0; w < workers; w++) parts.emplace_back(keep_);
    parallel_for(workers, [&](int w) {
      const int a = int(int64_t(n_) * w / workers), b = int(int64_t(n_) * (w + 1) / workers);
      Stretch &s = parts[size_t(w)];
      long double sum = 0;
      int finite = 0;
      for (int i = a; i < b; i++) {
        const double v = x_[i];
        if (!(std::fabs(v) <= DBL_MAX)) continue;
        finite++;
        sum += v;
        if (s.top.beyond(v)) s.top.offer(v, i);
        if (s.bottom.beyond(v)) s.bottom.offer(v, i);
      }
      s.sum = sum;
      s.finite = finite;
    });
    // Every value of a stretch beyond its own cut was kept, so the values
    // beyond the farthest cut are all there.
    double top_cut = -std::numeric_limits<double>::infinity(), bottom_cut = std::numeric_limits<double>::infinity();
    for (const Stretch &s : parts) {
      top_cut = std::max(top_cut, s.top.cut);
      bottom_cut = std::min(bottom_cut, s.bottom.cut);
      sum_ += s.sum;
      finite_ += s.finite;
    }
    for (const Stretch &s : parts) {
      for (const Pick &p : s.top.buf)
        if (p.value > top_cut) top_.push_back(p);
      for (const Pick &p : s.bottom.buf)
        if (p.value < bottom_cut) bottom_.push_back(p);
    }
    top_cut_ = top_cut;
    bottom_cut_ = bottom_cut;
    // Outermost first; front() is the extreme, back() the innermost.
    std::sort(top_.begin(), top_.end(),
              [](const Pick &a, const Pick &b) { return a.value > b.value || (a.value == b.value && a.pos < b.pos); });
    std::sort(bottom_.begin(), bottom_.end(),
              [](const Pick &a, const Pick &b) { return a.value < b.value || (a.value == b.value && a.pos < b.pos); });
  }

  // The first entry of an end still in play from from on, or end.size().
  size_t live(const std::vector<Pick> &end, size_t from) const {
    while (from < end.size() && gone_[size_t(end[from].pos)]) from++;
    return from;
  }
  // The first entry of an end still in play: the entries before the cursor
  // are out of play (a value put back moves it back to the start), so that
  // a step does not walk over all the values taken out before it.
  size_t first_live(const std::vector<Pick> &end) const {
    size_t &cursor = &end == &top_ ? top_first_ : bottom_first_;
    cursor = live(end, cursor);
    return cursor;
  }

  // The plain form's scale for the values in play: the power of two of the
  // largest magnitude, which is one of the two extremes in play.
  double scale_now() const {
    const size_t t = first_live(top_), b = first_live(bottom_);
    double largest = 0;
    // An end with no value in play left bounds the values by its cut: the
    // other end's extreme is the largest magnitude where the cut's is no
    // larger.
    if (t < top_.size() && b < bottom_.size()) {
      largest = std::fmax(std::fabs(top_[t].value), std::fabs(bottom_[b].value));
    } else if (t < top_.size() && top_[t].value >= 0 && std::fabs(bottom_cut_) <= top_[t].value) {
      largest = top_[t].value;
    } else if (b < bottom_.size() && bottom_[b].value <= 0 && std::fabs(top_cut_) <= -bottom_[b].value) {
      largest = -bottom_[b].value;
    } else {
      for (int i = 0; i < n_; i++)
        if (std::fabs(x_[i]) <= DBL_MAX && !gone_[size_t(i)]) largest = std::fmax(largest, std::fabs(x_[i]));
    }
    return grubbs::scale_for(largest);
  }

  struct Choice {
    bool known;   // the ends told it
    int removed;  // the position taken out
    double value; // the candidate, scaled
  };

  // The candidate for the mean (scaled) at scale: the first position in
  // play whose deviation toward the side's end(s) is the largest, and the
  // last position in play holding its scaled value, told from the ends
  // where they suffice.
  Choice choose(double mean, double scale) const {
    const Choice unknown{false, -1, 0};
    const size_t t0 = first_live(top_), b0 = first_live(bottom_);
    const bool has_top = t0 < top_.size(), has_bottom = b0 < bottom_.size();
    auto dev = [&](double v) { return v * scale - mean; };
    double most;
    bool walk_top = ch_.side != GrubbsSide::low, walk_bottom = ch_.side != GrubbsSide::high;
    if (ch_.side == GrubbsSide::high) {
      if (!has_top) return unknown;
      most = dev(top_[t0].value);
    } else if (ch_.side == GrubbsSide::low) {
      if (!has_bottom) return unknown;
      most = -dev(bottom_[b0].value);
    } else if (has_top && has_bottom) {
      most = std::fmax(std::fabs(dev(top_[t0].value)), std::fabs(dev(bottom_[b0].value)));
    } else if (has_top) {
      // Every value in play lies at or above the bottom's cut, so deviates
      // at least as the cut does: where that is less than the top's
      // deviation below the mean, the top's is the largest and no value
      // ties it from below.
      most = dev(top_[t0].value);
      if (!(most >= 0 && -dev(bottom_cut_) < most)) return unknown;
      walk_bottom = false;
    } else if (has_bottom) {
      most = -dev(bottom_[b0].value);
      if (!(most >= 0 && dev(top_cut_) < most)) return unknown;
      walk_top = false;
    } else {
      return unknown;
    }
    int first = -1;
    double value = 0;
    // The entries of an end whose deviation is most (signed toward that
    // end), walked inward to one whose deviation is less, or past the last
    // one to the end's cut, which every value in play not gathered lies on
    // the inner side of: false when the cut deviates as much.
    auto walk = [&](const std::vector<Pick> &end, size_t from, double want, double cut) {
      for (size_t k = live(end, from); k < end.size(); k = live(end, k + 1)) {
        if (!(dev(end[k].value) == want)) return true;
        if (first < 0 || end[k].pos < first) {
          first = end[k].pos;
          value = end[k].value * scale;
        }
      }
      return !(dev(cut) == want);
    };
    if (walk_top && !walk(top_, t0, most, top_cut_)) return unknown;
    if (walk_bottom && !walk(bottom_, b0, -most, bottom_cut_)) return unknown;
    if (first < 0) return unknown;
    // Every value holding the candidate's scaled value deviates alike, so
    // it was walked over.
    int removed = -1;
    for (const std::vector<Pick> *end : {&top_, &bottom_})
      for (size_t k = first_live(*end); k < end->size(); k = live(*end, k + 1)) {
        if ((*end)[k].value * scale == value) removed = std::max(removed, (*end)[k].pos);
        else if (!(dev((*end)[k].value) == (end == &top_ ? most : -most))) break;
      }
    return Choice{true, removed, value};
  }

  // The same from a pass over every value in play, as the plain form does.
  Choice choose_plain(double mean, double scale) const {
    double best = -std::numeric_limits<double>::infinity();
    int j = -1;
    for (int i = 0; i < n_; i++) {
      if (!(std::fabs(x_[i]) <= DBL_MAX) || gone_[size_t(i)]) continue;
      double d = x_[i] * scale - mean;
      if (ch_.side == GrubbsSide::both) d = std::fabs(d);
      else if (ch_.side == GrubbsSide::low) d = -d;
      if (d > best) {
        best = d;
        j = i;
      }
    }
    if (j < 0) return Choice{false, -1, 0};
    const double value = x_[j] * scale;
    int removed = n_ - 1;
    while (!(std::fabs(x_[removed]) <= DBL_MAX) || gone_[size_t(removed)] || x_[removed] * scale != value) removed--;
    return Choice{true, removed, value};
  }

  void take(int pos) {
    gone_[size_t(pos)] = 1;
    sum_ -= x_[pos];
    in_play_--;
  }
  void put_back(int pos) {
    gone_[size_t(pos)] = 0;
    top_first_ = bottom_first_ = 0;
    sum_ += x_[pos];
    in_play_++;
  }

  // One pass of lanes over the values: lane l is step first + l, whose
  // values in play are all but the specials taken out before it; the
  // squares' pass when means is not null.
  void lane_pass(int first, int count, const std::vector<double> &scale, const std::vector<double> *means,
                 std::vector<double> *out) {
    // Blocks of the full width where there are enough for the threads.
    const int threads = tool_threads();
    const int width = (count + lanes - 1) / lanes >= threads ? lanes : few_lanes;
    const int blocks = (count + width - 1) / width;
    out->assign(scale.size(), 0.0);
    std::vector<Special> specials;
    specials.reserve(r_.size() + size_t(count));
    for (size_t t = 0; t < r_.size(); t++) specials.push_back(Special{r_[t], int(t) + 1});
    std::sort(specials.begin(), specials.end(), [](const Special &a, const Special &b) { return a.pos < b.pos; });
    const int workers = std::min(blocks, workers_for(size_t(n_) * size_t(blocks), size_t(1) << 16));
    constexpr int chunk = 4096;
    parallel_for(workers, [&](int w) {
      const int b0 = blocks * w / workers, b1 = blocks * (w + 1) / workers;
      size_t s = 0;
      for (int c0 = 0; c0 < n_; c0 += chunk) {
        const int c1 = std::min(n_, c0 + chunk);
        while (s < specials.size() && specials[s].pos < c0) s++;
        size_t s1 = s;
        while (s1 < specials.size() && specials[s1].pos < c1) s1++;
        for (int b = b0; b < b1; b++) {
          const int base = b * width;
          const double *k = scale.data() + base;
          const double *mu = means ? means->data() + base : nullptr;
          double *acc = out->data() + base;
          auto run = [&](int a, int e) {
            if (a >= e) return;
            if (mu) squares_run(width, x_, a, e, k, mu, acc);
            else sums_run(width, x_, a, e, k, acc);
          };
          int at = c0;
          for (size_t q = s; q < s1; q++) {
            run(at, specials[q].pos);
            // In play for the lanes of steps up to the one that took it out.
            const double y = x_[specials[q].pos];
            const int upto = std::min(width, specials[q].step - (first + base) + 1);
            for (int l = 0; l < upto; l++) {
              if (mu) {
                const double d = y * k[l] - mu[l];
                acc[l] = acc[l] + d * d;
              } else {
                acc[l] = acc[l] + y * k[l];
              }
            }
            at = specials[q].pos + 1;
          }
          run(at, c1);
        }
      }
    });
  }

  // The first count of v, repeated out to whole blocks of lanes (the
  // padding lanes' sums are not read).
  static std::vector<double> padded(const std::vector<double> &v, int count) {
    std::vector<double> p(v.begin(), v.begin() + count);
    p.resize(size_t((count + lanes - 1) / lanes) * lanes, count > 0 ? v[size_t(count - 1)] : 0.0);
    return p;
  }

  // Steps from r_.size() + 1 on: guessed, summed, checked, then their
  // squares and R_i, lambda_i.
  void batch() {
    const int first = int(r_.size()) + 1;
    const size_t checked = r_.size();
    std::vector<double> scale;
    std::vector<int> m, guessed;
    // The guess: each step's mean from the accurate sum of the values in
    // play, and its choice from the ends; it ends at a step the ends cannot
    // tell, and at the last step.
    while (int(r_.size()) < cap_ && in_play_ >= 3) {
      const double s = scale_now();
      scale.push_back(s);
      m.push_back(in_play_);
      const Choice c = choose(double(sum_ / in_play_ * s), s);
      guessed.push_back(c.known ? c.removed : -1);
      if (!c.known || int(r_.size()) + 1 == cap_) break;
      take(c.removed);
      r_.push_back(c.removed);
    }
    const int count = int(scale.size());
    // The plain sums of every step on the guessed removals.
    lane_pass(first, count, padded(scale, count), nullptr, &sums_);
    while (r_.size() > checked) {
      put_back(r_.back());
      r_.pop_back();
    }
    // The check, step by step on the values in play at that step: a step
    // whose earlier removals are the checked ones has its plain sum, scale
    // and count right, and so its plain choice.
    std::vector<double> means;
    std::vector<Choice> chosen;
    for (int q = 0; q < count; q++) {
      const double mean = sums_[size_t(q)] / m[size_t(q)];
      means.push_back(mean);
      Choice c = choose(mean, scale[size_t(q)]);
      if (!c.known) c = choose_plain(mean, scale[size_t(q)]);
      chosen.push_back(c);
      take(c.removed);
      r_.push_back(c.removed);
      if (c.removed != guessed[size_t(q)]) break;
    }
    const int good = int(chosen.size());
    // The squares for the checked steps, on their checked removals.
    const std::vector<double> lane_means = padded(means, good);
    lane_pass(first, good, padded(scale, good), &lane_means, &squares_);
    for (int q = 0; q < good; q++) {
      const double s_q = scale[size_t(q)], mean = means[size_t(q)];
      const int mq = m[size_t(q)];
      const double sd = std::sqrt(squares_[size_t(q)] / (mq - 1));
      const double c = chosen[size_t(q)].value;
      const double g = ch_.side == GrubbsSide::both   ? std::fabs((c - mean) / sd)
                       : ch_.side == GrubbsSide::high ? (c - mean) / sd
                                                      : (mean - c) / sd;
      const double g_crit = grubbs::critical_value_sided(mq, alpha_, one_sided_);
      out_.r.push_back(g);
      out_.lambda.push_back(g_crit);
      const int pos = chosen[size_t(q)].removed;
      steps_.push_back(GrubbsStep{first + q, mq, mean / s_q, sd / s_q, pos, x_[pos], g, g_crit, false});
    }
  }

  void finish(std::vector<int> *order, std::vector<GrubbsStep> *steps, GrubbsOutcome *outcome, ivec *result) {
    size_t outliers = 0;
    for (size_t i = 0; i < out_.r.size(); i++)
      if (out_.r[i] > out_.lambda[i]) outliers = i + 1;
    for (size_t i = 0; i < steps_.size(); i++) steps_[i].taken = i < outliers;
    out_.capped = int(outliers) == cap_;
    // The values taken out past the outliers go back into play.
    for (size_t i = outliers; i < r_.size(); i++) gone_[size_t(r_[i])] = 0;
    r_.resize(outliers);
    const int left = finite_ - int(outliers);
    out_.final_critical =
        left >= 3 ? grubbs::critical_value_sided(left, alpha_, one_sided_) : std::numeric_limits<double>::quiet_NaN();
    int count = 0;
    for (int i = 0; i < n_; i++) count += (gone_[size_t(i)] || !(std::fabs(x_[i]) <= DBL_MAX)) ? 1 : 0;
    ivec res = ivec_new(count);
    for (int i = 0, k = 0; i < n_; i++)
      if (gone_[size_t(i)] || !(std::fabs(x_[i]) <= DBL_MAX)) res[k++] = i;
    *result = res;
    if (order) order->insert(order->end(), r_.begin(), r_.end());
    if (steps) steps->insert(steps->end(), steps_.begin(), steps_.end());
    if (outcome) *outcome = std::move(out_);
  }

  const double *x_;
  const int n_;
  const double alpha_;
  const GrubbsChoices ch_;
  const int cap_;
  const size_t keep_;
  const bool one_sided_;
  std::vector<Pick> top_, bottom_;
  // Every finite value not gathered at the top is at most top_cut_, at the
  // bottom at least bottom_cut_.
  double top_cut_ = 0, bottom_cut_ = 0;
  mutable size_t top_first_ = 0, bottom_first_ = 0;
  long double sum_ = 0; // of the values in play
  int finite_ = 0, in_play_ = 0;
  std::vector<char> gone_;
  std::vector<int> r_; // the positions taken out, in order
  std::vector<double> sums_, squares_;
  std::vector<GrubbsStep> steps_;
  GrubbsOutcome out_;
};

} // namespace

ivec outlier_sieve_gesd(const double *values, int n, double alpha, const GrubbsChoices &choices,
                        std::vector<int> *order, std::vector<GrubbsStep> *steps, GrubbsOutcome *outcome, int ends,
                        bool *on_fast) {
  ivec result = nullptr;
  const bool fast = or_out_of_memory("the generalized test's working storage", [&] {
    Gesd g(values, n, alpha, choices, ends);
    return g.run(order, steps, outcome, &result);
  });
  if (on_fast) *on_fast = fast;
  if (fast) return result;
  // The plain form reads a vec of its own.
  vec copy = vec_new(n);
  for (int i = 0; i < n; i++) copy[i] = values[i];
  result = outlier_sieve_plain_choices(copy, alpha, choices, order, steps, outcome);
  vec_delete(copy);
  return result;
}
