// The bounded real sums of the fast Grubbs test (class Sieve,
// grubbs_sieve.hpp): the shift, the sums of t = y - c and t^2 between the
// ends (a pass) and of the ends' groups, their upkeep across a change of
// scale, the test of whether the error they carry has grown, and the
// intervals of the real sums, the plain sum and the plain standard deviation
// that the decisions are handed. Invariant: a_in_ + a_ends_ and
// b_in_ + b_ends_, each widened by its error, contain the real sums
// A = sum (y - c_) and B = sum (y - c_)^2 of the values in play at the
// current scale_ (Lemmas 2 to 6 of docs/grubbs_proof.md); every interval made
// from them contains the plain quantity it bounds (Lemmas 7 and 11).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/grubbs_depth.hpp"
#include "engine/grubbs_kernels.hpp"
#include "engine/grubbs_sieve.hpp"

namespace grubbs {

namespace {
constexpr int shift_sample = 1024;
} // namespace

// A new power of two, larger than the last (the largest magnitude in play
// only falls). The real sums A and B and their error bounds scale exactly
// by 2^k and 2^2k, and so does the shift; a value that underflowed at the
// old scale may round differently at the new one, by at most 2^k 2^-1074 in
// the new unit, which widens A by that much per value and B by that times
// 2 sqrt(n B) + n 2^k 2^-1074.
void Sieve::rescale(double s) {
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

// The shift c for the bounded sums, from an estimate of the mean and of
// the variance. Any value serves; one near the mean keeps the squares of
// the shifted values from cancelling, which matters only when the mean lies
// outside the spread. Otherwise the shift is 0, which stays near the mean
// through every change of scale (a shift of a mean near 0 grows with the
// scale as the spread shrinks).
double Sieve::shift_for(double mean, double variance) {
  return finite_value(mean) && !(mean * mean <= variance) ? mean : 0.0;
}

// The variance of the values in play as the bounded sums estimate it.
double Sieve::variance_estimate() const {
  const double n = in_play_, a = a_in_.sum + a_ends_.sum, b = b_in_.sum + b_ends_.sum;
  return (b - a / n * a) / n;
}

// The first shift: from the median and the quartiles of up to shift_sample
// values spread over the sequence.
void Sieve::choose_shift() {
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

// The bounded sums from the shift c_: one pass over the values between the
// ends (all finite values in play without ends), then the ends' groups.
void Sieve::rebase() {
  count(&GrubbsWork::passes);
  set_inner(shifted_sums(inner_lo(), inner_hi()));
  rebase_ends();
}

// The real sums of the values between the ends from their sums computed
// in one pass, in any order (Lemma 5), bounded through how deep the pass
// summed (Lemma 15). What a pass of any order would allow is kept to tell
// when the error carried since has grown (inner_error_grown).
void Sieve::set_inner(const PassSums &p) {
  const InnerBounds ib = inner_bounds_at_depth(p, c_);
  a_in_ = Tracked{};
  b_in_ = Tracked{};
  b_in_.sum = p.sums.b;
  b_in_.err = ib.b_err;
  a_in_.sum = p.sums.a;
  a_in_.err = ib.a_err;
  abs_in_ = ib.abs_hi;
  const InnerBounds any_order = inner_bounds(p.sums, c_);
  fresh_[0] = any_order.a_err;
  fresh_[1] = any_order.b_err;
}

void Sieve::rebase_ends() {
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
bool Sieve::inner_error_grown() const {
  const double n = in_play_, b = std::max(0.0, b_in_.sum + b_ends_.sum);
  double a_fresh = inner_a_error(n, std::sqrt(n * b));
  double b_fresh = inner_b_error(n, b, c_);
  return a_in_.err > 16 * std::min(fresh_[0], a_fresh) || b_in_.err > 16 * std::min(fresh_[1], b_fresh);
}

// For the ends' sums it is measured at what the groups still in play hold:
// the error carried from values taken out stays at their size.
bool Sieve::ends_error_grown() {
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
PassSums Sieve::shifted_sums(double lo, double hi) {
  const double tiny = DBL_MIN / scale_;
  std::vector<StretchSums> st(static_cast<size_t>(shared_workers()));
  shared_pass(st, [&](StretchSums &t, int i0, int i1) { t.add_run(x_ + i0, i1 - i0, scale_, c_, lo, hi, tiny); });
  return pass_sums(st, [](const StretchSums &t) -> const StretchSums & { return t; });
}

// Intervals holding the real sums A and B of the values in play.
RealSums Sieve::real_sums() const {
  const RealSums r = grubbs::real_sums(a_in_, a_ends_, b_in_, b_ends_);
  if (checking()) {
    const PlainState &p = plain_now();
    certify(r.a_lo, r.a_hi, p.a_hi, p.a_lo, p.a_tol, "Lemmas 2-6", "the real sum A");
    certify(r.b_lo, r.b_hi, p.b_hi, p.b_lo, p.b_tol, "Lemmas 2-6", "the real sum B");
  }
  return r;
}

// Bounds on the plain standard deviation for a plain mean in [m_lo, m_hi].
SdBounds Sieve::sd_bounds(double m_lo, double m_hi, const RealSums &r) const {
  const SdBounds sd = grubbs::sd_bounds(m_lo, m_hi, r, in_play_, c_);
  if (checking()) {
    const PlainState &p = plain_now();
    if (m_lo <= p.mean && p.mean <= m_hi) certify(sd.lo, p.sd, sd.hi, "Lemma 11", "the plain standard deviation");
  }
  return sd;
}

bool Sieve::plain_sum_bounds(SumBounds *s) const {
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

} // namespace grubbs
