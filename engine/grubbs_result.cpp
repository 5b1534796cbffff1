// The making of the fast Grubbs test's result (class Sieve,
// grubbs_sieve.hpp): the positions out of play, and the summary of the test.
// Invariant: the result holds every position out of play exactly once, in
// ascending order: the positions never in play (NaN and infinities, found by
// a last pass) merged with those taken out (taken_), which are sorted first,
// or marked in a table of the field's length when they are many; the summary
// holds the plain iteration's mean and standard deviation of the last
// iteration, from the exact passes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/grubbs_sieve.hpp"
#include "toolkit/vec.h"

namespace grubbs {

namespace {
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
} // namespace

// The positions out of play, ascending: the values that were never in play
// (found by a last pass when there are any) merged with those taken out,
// sorted, or marked when they are many.
ivec Sieve::result() {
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

void Sieve::summarize(GrubbsSummary *s) {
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

} // namespace grubbs
