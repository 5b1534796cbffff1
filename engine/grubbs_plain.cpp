// The Grubbs test written the plain way, every step as it reads: the values
// in play rebuilt each iteration, their mean, the deviations from it, the sum
// of the squared deviations, G against the critical value of the whole length.
// It is the reference the fast form (grubbs.cpp) is held to, and it reports
// each iteration's figures for a trace.
//
// Each iteration works on the values in play multiplied by a power of two that
// brings their largest finite magnitude near 1 (grubbs::scale_for), chosen
// afresh from the values still in play, so that no square of a deviation
// overflows or underflows where the unit alone would make it, also after the
// largest values have been taken out; the figures it reports are scaled back
// to the values' own unit. Infinite values, like NaN, are out of play from the
// start and listed among the result.
#include <cmath>
#include <limits>
#include <vector>

#include "engine/engine.hpp"
#include "engine/grubbs_ends.hpp"
#include "engine/out_of_memory.hpp"
#include "toolkit/vec.h"

namespace {

ivec plain_sieve(vec values, double alpha, std::vector<int> *order, std::vector<GrubbsStep> *steps) {
  const int n = vec_length(values);
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  // The work copy: the values, NaN where a value is out of play.
  vec work = vec_new(n);
  for (int i = 0; i < n; i++) work[i] = std::isfinite(values[i]) ? values[i] : qnan;
  if (n >= 3) {
    const double g_crit = grubbs::critical_value(n, alpha);
    vec remaining = vec_new_alloc(0, n);
    vec deviations = vec_new_alloc(0, n);
    for (int iteration = 1;; iteration++) {
      double largest = 0;
      for (int i = 0; i < n; i++)
        if (!std::isnan(work[i])) largest = std::fmax(largest, std::fabs(work[i]));
      const double scale = grubbs::scale_for(largest);
      int m = 0;
      for (int i = 0; i < n; i++)
        if (!std::isnan(work[i])) remaining[m++] = work[i] * scale;
      remaining = _vec_set_length(remaining, m);
      if (m == 0) break;
      double mean = vec_mean(remaining);
      deviations = _vec_set_length(deviations, m);
      vec_copy(deviations, remaining);
      vec_decr(deviations, mean);
      vec_abs(deviations);
      int j = vec_max_index(deviations);
      if (j == NULL_INDEX) break;
      double candidate = remaining[j];
      double s = std::sqrt(vec_sum_sqr(deviations) / (m - 1));
      double g = std::fabs((candidate - mean) / s);
      bool taken = g > g_crit;
      int pos = n - 1;
      while (std::isnan(work[pos]) || work[pos] * scale != candidate) pos--;
      if (steps)
        steps->push_back(GrubbsStep{iteration, m, mean / scale, s / scale, pos, values[pos], g, g_crit, taken});
      if (!taken) break;
      work[pos] = qnan;
      if (order) order->push_back(pos);
    }
    vec_delete(deviations);
    vec_delete(remaining);
  }
  int count = 0;
  for (int i = 0; i < n; i++) count += std::isnan(work[i]) ? 1 : 0;
  ivec result = ivec_new(count);
  for (int i = 0, k = 0; i < n; i++)
    if (std::isnan(work[i])) result[k++] = i;
  vec_delete(work);
  return result;
}

} // namespace

// The caller's order and steps grow in the standard way; a heap that cannot
// supply them ends the program with the out-of-memory message.
ivec outlier_sieve_plain(vec values, double alpha, std::vector<int> *order, std::vector<GrubbsStep> *steps) {
  return or_out_of_memory("the Grubbs test's steps", [&] { return plain_sieve(values, alpha, order, steps); });
}
