// The check that tells when the Gaussian fit means nothing: the fitter ended
// without converging, or its parameters lie beyond the data. On count maps
// and spectra the least squares of a Gaussian with offset often has no finite
// minimum, and the fit walks off to a huge height until its iteration limit;
// the report is still printed, but a reader should know.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "fit/fit.h"
#include "report.hpp"

namespace {

constexpr int iteration_limit = 200; // the fitter's default, which the tool keeps

// The reasons found so far, joined by "; ".
struct Reasons {
  char *buf;
  size_t n, used = 0;
  void add(const char *fmt, ...) {
    if (used >= n) return;
    if (used > 0) used += size_t(std::snprintf(buf + used, n - used, "; "));
    if (used >= n) return;
    va_list ap;
    va_start(ap, fmt);
    used += size_t(std::vsnprintf(buf + used, n - used, fmt, ap));
    va_end(ap);
  }
};

bool converged(int status) {
  switch (status) {
  case MP_DONE_CHI2:
  case MP_DONE_STEP:
  case MP_DONE_BOTH:
  case MP_DONE_ORTHO:
  case MP_DONE_CHI2_FLOOR:
  case MP_DONE_STEP_FLOOR:
  case MP_DONE_ORTHO_FLOOR:
    return true;
  default:
    return false;
  }
}

} // namespace

const char *fit_meaningless(const GaussFitReport *fit, mat hist, char *buf, size_t n) {
  if (n == 0) return nullptr;
  buf[0] = '\0';
  if (fit->reached == 0) {
    std::snprintf(buf, n, "no histogram was made (the field holds fewer than two different finite values)");
    return buf;
  }
  Reasons r{buf, n};
  if (fit->status == MP_DONE_LIMIT && fit->iterations >= iteration_limit)
    r.add("the fit stopped at its iteration limit (%d iterations) without converging", fit->iterations);
  else if (fit->status == MP_DONE_LIMIT)
    r.add("the fit stopped at its evaluation limit (%d evaluations) without converging", fit->evaluations);
  else if (fit->status == MP_FAIL_NONFINITE)
    r.add("the fit stopped at a step that is not a finite number");
  else if (!converged(fit->status))
    r.add("the fitter failed (status %d)", fit->status);

  const double *p = fit->p;
  double lo = hist[0][0], hi = hist[fit->reached - 1][0] + fit->h, range = hi - lo;
  double top = 0;
  for (int k = 0; k < fit->reached; k++)
    if (hist[k][1] > top) top = hist[k][1];
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]))
    r.add("a fitted parameter is not a finite number");
  if (std::isfinite(p[2]) && !(p[2] >= lo && p[2] <= hi))
    r.add("the centre p2 = %g lies outside the histogram's range [%g, %g]", p[2], lo, hi);
  if (std::isfinite(p[3]) && std::fabs(p[3]) > 10 * range)
    r.add("the width p3 = %g is wider than ten times the histogram's range %g", p[3], range);
  if (std::isfinite(p[1]) && p[1] > 100 * top)
    r.add("the height p1 = %g is above a hundred times the largest count %g", p[1], top);
  return r.used > 0 ? buf : nullptr;
}
