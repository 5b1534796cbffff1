// The Grubbs test under the choices of grubbs_choices.hpp, for the front
// ends: the default choices and every side, cap and critical value on the
// fast test (grubbs.cpp), the generalized ESD test on its own fast form
// (grubbs_gesd.cpp), whose R_i are formed from the plain sums of every
// iteration.
#include "engine/grubbs_choices.hpp"

#include <cmath>
#include <limits>

#include "engine/grubbs_ends.hpp"
#include "engine/out_of_memory.hpp"
#include "toolkit/vec.h"

namespace {

// The summary of the generalized test: the mean and standard deviation of
// the values left in play, formed as the plain iteration forms them (scaled
// by the power of two of their largest magnitude, summed in position order).
GrubbsSummary gesd_summary(const double *values, int n, ivec out, const GrubbsOutcome &outcome) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  GrubbsSummary s{n, outcome.final_critical, int(outcome.r.size()), nan, nan};
  if (outcome.r.empty()) return s;
  std::vector<char> gone(size_t(n), 0);
  for (int k = 0; k < ivec_length(out); k++) gone[size_t(out[k])] = 1;
  double largest = 0;
  int m = 0;
  for (int i = 0; i < n; i++)
    if (!gone[size_t(i)]) {
      largest = std::fmax(largest, std::fabs(values[i]));
      m++;
    }
  if (m == 0) return s;
  const double scale = grubbs::scale_for(largest);
  double sum = 0;
  for (int i = 0; i < n; i++)
    if (!gone[size_t(i)]) sum += values[i] * scale;
  const double mean = sum / m;
  double v = 0;
  for (int i = 0; i < n; i++)
    if (!gone[size_t(i)]) {
      const double d = values[i] * scale - mean;
      v += d * d;
    }
  s.last_mean = mean / scale;
  s.last_sd = std::sqrt(v / (m - 1)) / scale;
  return s;
}

} // namespace

ivec outlier_sieve_choices(const double *values, int n, double alpha, const GrubbsChoices &choices,
                           GrubbsSummary *summary, std::vector<GrubbsDecision> *trace, GrubbsOutcome *outcome,
                           std::vector<int> *order) {
  GrubbsOutcome got;
  ivec r;
  if (choices.test == GrubbsTest::gesd) {
    std::vector<GrubbsStep> steps;
    r = outlier_sieve_gesd(values, n, alpha, choices, order, trace ? &steps : nullptr, &got);
    if (summary) *summary = or_out_of_memory("the test's summary", [&] { return gesd_summary(values, n, r, got); });
    if (trace)
      or_out_of_memory("the Grubbs test's steps", [&] {
        for (const GrubbsStep &s : steps)
          trace->push_back(GrubbsDecision{s.iteration, s.in_play, s.position, s.value, s.g, s.g, s.g_crit, s.taken});
      });
  } else {
    r = or_out_of_memory("the Grubbs test's working storage", [&] {
      return outlier_sieve_fast_choices(values, n, alpha, choices, summary, trace, order, &got.capped);
    });
    // The critical value for the values left in play when it counts them.
    const bool one_sided = choices.side != GrubbsSide::both;
    if (n < 3) {
      got.final_critical = std::numeric_limits<double>::quiet_NaN();
    } else if (choices.critical == GrubbsCritical::fixed) {
      got.final_critical = grubbs::critical_value_sided(n, alpha, one_sided);
    } else {
      const int left = n - ivec_length(r);
      got.final_critical =
          left >= 3 ? grubbs::critical_value_sided(left, alpha, one_sided) : std::numeric_limits<double>::quiet_NaN();
    }
    if (summary) summary->g_crit = got.final_critical;
  }
  if (outcome) *outcome = std::move(got);
  return r;
}
