// Stand-ins for the plain Grubbs iteration with its steps and the test's
// summary, simple enough to check the command line
// against until the real ones take their place.
#include "tool/pending_api.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>

// Works on a copy in which NaN marks a value out of play, so positions keep their original index.
// The returned list, which the caller frees, holds ascending positions of both non-finite inputs
// and values taken out; order receives only the latter.
ivec outlier_sieve_plain(vec values, double alpha, std::vector<int> *order, std::vector<grubbs_step> *steps) {
  const int n = vec_length(values);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> work(values, values + n);
  for (double &v : work)
    if (!std::isfinite(v)) v = nan;
  // GSL's default handler aborts the program on an error; the handler is global, so the old one is
  // put back.
  gsl_error_handler_t *old = gsl_set_error_handler_off();
  double p = alpha / (2.0 * n), nu = n - 2;
  double t = gsl_cdf_tdist_Pinv(p, nu);
  gsl_set_error_handler(old);
  // Uses the full length n, so the limit stays fixed as values leave play; squaring drops the
  // lower-tail quantile's sign.
  double g_crit = (double(n - 1) / std::sqrt(double(n))) * std::sqrt(t * t / (nu + t * t));
  for (int it = 1;; it++) {
    int m = 0;
    double s = 0;
    for (double v : work)
      if (!std::isnan(v)) s += v, m++;
    if (m == 0) break;
    double mean = s / m, ss = 0, best = -1;
    int pos = -1;
    for (int i = 0; i < n; i++) {
      if (std::isnan(work[i])) continue;
      double d = std::fabs(work[i] - mean);
      ss += (work[i] - mean) * (work[i] - mean);
      // Strict comparison keeps the first of equally distant values.
      if (d > best) best = d, pos = i;
    }
    double sd = std::sqrt(ss / (m - 1));
    // With one value left this is 0/0, NaN, which fails the comparison and ends the loop.
    double g = std::fabs((work[pos] - mean) / sd);
    bool taken = g > g_crit;
    if (steps) steps->push_back({it, m, mean, sd, pos, work[pos], g, g_crit, taken});
    if (!taken) break;
    if (order) order->push_back(pos);
    work[pos] = nan;
  }
  int count = 0;
  for (double v : work) count += std::isnan(v);
  ivec r = ivec_new(count);
  for (int i = 0, k = 0; i < n; i++)
    if (std::isnan(work[i])) r[k++] = i;
  return r;
}

// The plain run only supplies the steps; the returned positions come from outlier_sieve_fn.
ivec outlier_sieve_summary(vec values, double alpha, grubbs_summary *summary) {
  std::vector<grubbs_step> steps;
  ivec plain = outlier_sieve_plain(values, alpha, nullptr, &steps);
  ivec_delete(plain);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  summary->n = vec_length(values);
  summary->iterations = int(steps.size());
  summary->g_crit = steps.empty() ? nan : steps[0].g_crit;
  // The last step is usually the one that took nothing out.
  summary->last_mean = steps.empty() ? nan : steps.back().mean;
  summary->last_sd = steps.empty() ? nan : steps.back().sd;
  return outlier_sieve_fn(values, alpha);
}
