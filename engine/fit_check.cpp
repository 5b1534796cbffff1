// The check that tells when the Gaussian fit means nothing: the fitter ended
// without converging, too few bins hold counts to fix four parameters, its
// parameters lie beyond the data, or its curve goes well below zero. On count
// maps and spectra the least squares of a Gaussian with offset often has no
// finite minimum, and the fit walks off to a huge height until its iteration
// limit; on heavy tails the histogram is a spike; on a gradient the offset
// goes negative to bend the curve round a flat top. The report is still
// printed, but a reader should know.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/engine.hpp"
#include "fit/fit.h"

namespace {

constexpr int iteration_limit = 200; // the fitter's default, which the tool keeps

// A bin takes part in fixing the curve's shape when it holds at least this
// share of the largest count: every bin's residual has the same weight, so
// bins far below the peak only pin the offset near zero. A Gaussian field's
// histogram has 170 to 190 such bins, a Cauchy field's one or two.
constexpr double holding_share = 0.01;
// The fewest such bins for a fit that means something: one more than the
// four parameters, so that the counts can disagree with the curve at all.
constexpr int fewest_holding = 5;
// The curve is an expected count per bin. On fields whose histogram has a
// Gaussian's shape it stays above zero or dips by a small part of one count
// in the empty tails (about 0.01% of the largest count on noise of any
// size); a gradient's flat-topped histogram drives the offset negative and
// the curve's ends down by percents of the largest count. Below zero by more
// than this share of the largest count, and by more than one count (so that
// small fields' fractions of a count stay quiet), the curve means nothing.
constexpr double below_zero_share = 0.01;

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
  case MP_DONE_ORTHO_FLOOR: return true;
  default: return false;
  }
}

// The least value of the fitted curve on [lo, hi]: at one of the ends, or at
// the centre when the height is negative and the centre lies inside. Taken
// in bin units (positions (x - lo) / h), as the fit took it, so that no unit
// of the field underflows or overflows the squares; NaN when a parameter is
// not finite.
double curve_minimum(const double *p, double lo, double hi, double h) {
  double unit = h > 0 && std::isfinite(h) ? h : 1;
  double c = (p[2] - lo) / unit, w = p[3] / unit;
  auto at = [&](double u) {
    double d = u - c;
    return p[0] + p[1] * std::exp(-(d * d) / (2 * w * w));
  };
  double low = std::fmin(at(0), at((hi - lo) / unit));
  if (p[1] < 0 && p[2] >= lo && p[2] <= hi) low = std::fmin(low, at(c));
  return low;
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
  else if (fit->status == MP_FAIL_NONFINITE) r.add("the fit stopped at a step that is not a finite number");
  else if (!converged(fit->status)) r.add("the fitter failed (status %d)", fit->status);

  const double *p = fit->p;
  double lo = hist[0][0], hi = hist[fit->reached - 1][0] + fit->h, range = hi - lo;
  double top = 0;
  for (int k = 0; k < fit->reached; k++)
    if (hist[k][1] > top) top = hist[k][1];
  int holding = 0;
  for (int k = 0; k < fit->reached; k++)
    if (hist[k][1] > 0 && hist[k][1] >= holding_share * top) holding++;
  if (holding < fewest_holding)
    r.add(
        "only %d of the histogram's %d bins %s a hundredth of the largest count %g or more, too few for the "
        "fit's four parameters",
        holding, fit->reached, holding == 1 ? "holds" : "hold", top);
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]))
    r.add("a fitted parameter is not a finite number");
  if (std::isfinite(p[2]) && !(p[2] >= lo && p[2] <= hi))
    r.add("the centre p2 = %g lies outside the histogram's range [%g, %g]", p[2], lo, hi);
  if (std::isfinite(p[3]) && std::fabs(p[3]) > 10 * range)
    r.add("the width p3 = %g is wider than ten times the histogram's range %g", p[3], range);
  if (std::isfinite(p[1]) && p[1] > 100 * top)
    r.add("the height p1 = %g is above a hundred times the largest count %g", p[1], top);
  double low = curve_minimum(p, lo, hi, fit->h);
  if (low < -1 && low < -below_zero_share * top)
    r.add(
        "the curve falls to %g within the histogram's range, below zero by more than a hundredth of the largest "
        "count %g",
        low, top);
  return r.used > 0 ? buf : nullptr;
}
