// The iterative two-sided Grubbs outlier test: the value farthest from the
// mean of the values still in play is tested against the critical value for
// the whole sequence's length; an outlier is taken out of play and the test
// repeats, otherwise it ends.
#include <cmath>
#include <limits>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>

#include "tool.h"
#include "toolkit/vec.h"

namespace {

// Gcrit = ((N - 1) / sqrt(N)) * sqrt(t^2 / (nu + t^2)), t the lower-tail
// Student-t quantile of alpha / (2N) with N - 2 degrees of freedom. It depends
// on N only, so one evaluation serves every iteration.
double grubbs_critical(int n, double alpha) {
  double p = alpha / (2.0 * n);
  double nu = n - 2;
  double t = gsl_cdf_tdist_Pinv(p, nu);
  return (double(n - 1) / std::sqrt(double(n))) * std::sqrt(t * t / (nu + t * t));
}

} // namespace

ivec outlier_sieve_fn(vec values, double alpha) {
  const int n = vec_length(values);
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  vec work = vec_copy(vec_new(n), values);

  // Fewer than three values leave no degrees of freedom for the test.
  if (n >= 3) {
    // GSL's default handler aborts; the arguments here are always inside its
    // domain (0 < P < 1/2, nu >= 1), and a failure would show as a NaN that
    // ends the test.
    gsl_error_handler_t *old_handler = gsl_set_error_handler_off();
    const double g_crit = grubbs_critical(n, alpha);
    gsl_set_error_handler(old_handler);

    // The in-play values and their deviations, rebuilt in place each iteration.
    vec remaining = vec_new_alloc(0, n);
    vec deviations = vec_new_alloc(0, n);
    for (;;) {
      int m = 0;
      for (int i = 0; i < n; i++)
        if (!std::isnan(work[i])) remaining[m++] = work[i];
      remaining = _vec_set_length(remaining, m);
      if (m == 0) break;

      double mean = vec_mean(remaining);
      deviations = _vec_set_length(deviations, m);
      vec_copy(deviations, remaining);
      vec_decr(deviations, mean);
      vec_abs(deviations);
      int j = vec_max_index(deviations);
      if (j == NULL_INDEX) break; // every deviation NaN: no candidate
      double candidate = remaining[j];
      double s = std::sqrt(vec_variance(remaining));
      double g = std::fabs((candidate - mean) / s);
      if (!(g > g_crit)) break;

      // Take out the last position holding the candidate that is still in
      // play, so that repeated values are taken out one per iteration.
      for (int i = n - 1; i >= 0; i--) {
        if (values[i] == candidate && !std::isnan(work[i])) {
          work[i] = qnan;
          break;
        }
      }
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
