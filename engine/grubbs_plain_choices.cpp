// The plain form of every choice of the Grubbs test (grubbs_choices.hpp),
// the plain iteration (grubbs_plain.cpp) among them: each iteration
// rebuilds the values in play scaled by the power of two of their own largest
// finite magnitude, their mean, the deviations toward the side's end(s) and
// the sum of their squares. It is the reference the
// fast test under the same choices is held to, and it runs the generalized
// ESD test for the tool.
//
// The candidate is the first position in play whose deviation is the
// largest: for both sides |y - mean|, so that a tie between the two ends (a
// high and a low value that deviate exactly alike) goes to whichever of the
// two comes first in position order; for one side
// y - mean (high) or mean - y (low), the first of the largest. The position
// taken out is the last one in play holding the candidate's value.
#include <cmath>
#include <limits>
#include <vector>

#include "engine/grubbs_choices.hpp"
#include "engine/grubbs_ends.hpp"
#include "engine/out_of_memory.hpp"
#include "toolkit/vec.h"

namespace {

ivec plain_choices(vec values, double alpha, const GrubbsChoices &ch, std::vector<int> *order,
                   std::vector<GrubbsStep> *steps, GrubbsOutcome *outcome) {
  const int n = vec_length(values);
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  const bool one_sided = ch.side != GrubbsSide::both;
  const bool gesd = ch.test == GrubbsTest::gesd;
  // Rosner's lambda_i is the critical value of the values in play.
  const bool in_play = gesd || ch.critical == GrubbsCritical::in_play;
  const int cap = ch.max_outliers;
  GrubbsOutcome out;
  // The work copy: the values, NaN where a value is out of play.
  vec work = vec_new(n);
  int finite = 0;
  for (int i = 0; i < n; i++) {
    work[i] = std::isfinite(values[i]) ? values[i] : qnan;
    finite += std::isfinite(values[i]) ? 1 : 0;
  }
  std::vector<int> removed; // in the order taken out
  const double fixed_crit = n >= 3 ? grubbs::critical_value_sided(n, alpha, one_sided) : qnan;
  if (n >= 3) {
    vec remaining = vec_new_alloc(0, n);
    vec deviations = vec_new_alloc(0, n);
    for (int iteration = 1;; iteration++) {
      if (gesd && iteration > cap) break;
      if (!gesd && cap > 0 && int(removed.size()) == cap) {
        out.capped = true;
        break;
      }
      double largest = 0;
      for (int i = 0; i < n; i++)
        if (!std::isnan(work[i])) largest = std::fmax(largest, std::fabs(work[i]));
      const double scale = grubbs::scale_for(largest);
      int m = 0;
      for (int i = 0; i < n; i++)
        if (!std::isnan(work[i])) remaining[m++] = work[i] * scale;
      remaining = _vec_set_length(remaining, m);
      if (m == 0) break;
      // lambda_i needs n - i - 1 >= 1 degrees of freedom
      if (gesd && m < 3) break;
      double mean = vec_mean(remaining);
      deviations = _vec_set_length(deviations, m);
      vec_copy(deviations, remaining);
      vec_decr(deviations, mean);
      if (ch.side == GrubbsSide::both) vec_abs(deviations);
      else if (ch.side == GrubbsSide::low) vec_neg(deviations);
      int j = vec_max_index(deviations);
      if (j == NULL_INDEX) break;
      double candidate = remaining[j];
      // The squares of the signed deviations are those of their magnitudes.
      double s = std::sqrt(vec_sum_sqr(deviations) / (m - 1));
      double g = ch.side == GrubbsSide::both   ? std::fabs((candidate - mean) / s)
                 : ch.side == GrubbsSide::high ? (candidate - mean) / s
                                               : (mean - candidate) / s;
      const double g_crit = !in_play ? fixed_crit : m >= 3 ? grubbs::critical_value_sided(m, alpha, one_sided) : qnan;
      bool taken = g > g_crit;
      int pos = n - 1;
      while (std::isnan(work[pos]) || work[pos] * scale != candidate) pos--;
      if (steps)
        steps->push_back(GrubbsStep{iteration, m, mean / scale, s / scale, pos, values[pos], g, g_crit, taken});
      if (gesd) {
        out.r.push_back(g);
        out.lambda.push_back(g_crit);
      } else if (!taken) {
        break;
      }
      work[pos] = qnan;
      removed.push_back(pos);
    }
    vec_delete(deviations);
    vec_delete(remaining);
  }
  if (gesd) {
    // The outliers: the values taken out up to the largest i with R_i > lambda_i.
    size_t outliers = 0;
    for (size_t i = 0; i < out.r.size(); i++)
      if (out.r[i] > out.lambda[i]) outliers = i + 1;
    for (size_t i = outliers; i < removed.size(); i++) work[removed[i]] = values[removed[i]];
    removed.resize(outliers);
    if (steps)
      for (size_t i = steps->size() - out.r.size(), k = 0; i < steps->size(); i++, k++)
        (*steps)[i].taken = k < outliers;
    out.capped = int(outliers) == cap;
  }
  if (order) order->insert(order->end(), removed.begin(), removed.end());
  const int left = finite - int(removed.size());
  out.final_critical = !in_play ? fixed_crit : left >= 3 ? grubbs::critical_value_sided(left, alpha, one_sided) : qnan;
  int count = 0;
  for (int i = 0; i < n; i++) count += std::isnan(work[i]) ? 1 : 0;
  ivec result = ivec_new(count);
  for (int i = 0, k = 0; i < n; i++)
    if (std::isnan(work[i])) result[k++] = i;
  vec_delete(work);
  if (outcome) *outcome = std::move(out);
  return result;
}

} // namespace

// The caller's order, steps and outcome grow in the standard way; a heap
// that cannot supply them ends the program with the out-of-memory message.
ivec outlier_sieve_plain_choices(vec values, double alpha, const GrubbsChoices &choices, std::vector<int> *order,
                                 std::vector<GrubbsStep> *steps, GrubbsOutcome *outcome) {
  return or_out_of_memory("the Grubbs test's steps",
                          [&] { return plain_choices(values, alpha, choices, order, steps, outcome); });
}
