// The Gaussian with constant offset fitted to the histogram of the field's
// values (histogram.cpp), the curve of the fitted model and the correlation
// coefficient between histogram and curve; also the fit report printer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/engine.hpp"
#include "fit/fit.h"
#include "toolkit/core.hpp"

namespace {

// Start values from the histogram, in the field's units: no offset, the
// largest count as height, the first bin holding it as centre, the
// count-weighted spread of the bins' positions as width (one bin width h
// when that spread is 0 or not finite). The spread is taken over the
// positions u in bin units and scaled by h, so that it neither overflows nor
// underflows whatever the field's units.
void start_values(const double *pos, const double *u, const double *count, int n, double h, double *p) {
  int top = 0;
  double total = 0, weighted = 0;
  for (int k = 0; k < n; k++) {
    if (count[k] > count[top]) top = k;
    total += count[k];
    weighted += count[k] * u[k];
  }
  double mean = weighted / total, spread = 0;
  for (int k = 0; k < n; k++) spread += count[k] * (u[k] - mean) * (u[k] - mean);
  double width = std::sqrt(spread / total);
  p[0] = 0;
  p[1] = count[top];
  p[2] = pos[top];
  p[3] = (width > 0 && std::isfinite(width)) ? h * width : h;
}

} // namespace

int gaussfunc(int m, int n, double *p, double *resid, double **derivs, void *priv) {
  (void)n;
  (void)derivs;
  const gauss_fit_data *d = static_cast<const gauss_fit_data *>(priv);
  double q = p[3] * p[3];
  for (int i = 0; i < m; i++) {
    double dx = d->x[i] - p[2];
    resid[i] = (d->y[i] - std::exp(-0.5 * dx * dx / q) * p[1] - p[0]) / d->y_err[i];
  }
  return 0;
}

// The fit of testgaussfit with the fitter's result record kept. A fitter
// that cannot get its working storage ends the program as every other
// allocation failure does, rather than leave a fit that was never made.
void fit_gauss(double *x, double *y, int n, double *p, GaussFitReport *out) {
  // The histogram's fit has at most histogram_bins points: no heap for them.
  double err_rows[histogram_bins];
  double *err = err_rows, *err_more = nullptr;
  if (n > histogram_bins) {
    err_more = static_cast<double *>(std::malloc(size_t(n) * sizeof(double)));
    if (!err_more) vx::out_of_memory(": cannot allocate %zu bytes\n", size_t(n) * sizeof(double));
    err = err_more;
  }
  for (int i = 0; i < n; i++) err[i] = 0.5;
  mp_param_spec specs[4] = {};
  double perror[4] = {};
  mp_fit_result result = {};
  result.param_errors = perror;
  gauss_fit_data data = {x, y, err};
  int status = mpfit(gaussfunc, n, 4, p, specs, nullptr, &data, &result);
  std::free(err_more);
  if (status == MP_FAIL_NO_MEMORY) vx::out_of_memory(": cannot allocate the fitter's working storage\n");
  if (out) {
    out->status = status;
    out->chi2 = result.chi2_final;
    out->iterations = result.iterations;
    out->evaluations = result.evaluations;
    for (int i = 0; i < 4; i++) out->errors[i] = perror[i];
  }
}

int testgaussfit(double *x, double *y, int n, double *p) {
  fit_gauss(x, y, n, p, nullptr);
  return 0;
}

double XCorr(const double *x, const double *y, int n) {
  double sx = 0, sy = 0;
  for (int i = 0; i < n; i++) sx += x[i];
  for (int i = 0; i < n; i++) sy += y[i];
  double mx = sx / n, my = sy / n;
  double vx = 0, vy = 0, cxy = 0;
  for (int i = 0; i < n; i++) vx += (x[i] - mx) * (x[i] - mx);
  for (int i = 0; i < n; i++) vy += (y[i] - my) * (y[i] - my);
  for (int j = 0; j < n; j++) cxy += (x[j] - mx) * (y[j] - my);
  return cxy / std::sqrt(vy * vx);
}

namespace {

// Fit, curve and coefficient over the rows the bin loops reached; the rows
// beyond keep their zeros and take no part.
//
// The fit works in the histogram's own units: positions u = (x - lo) / h and
// parameters (p0, p1, (p2 - lo) / h, p3 / h), the model being the same
// function of u. The fitter's convergence tests are relative to the
// parameters, so in the field's units a centre of 1e6 with a width of 1e-3
// makes every step look small and the fit stops far from the minimum, and
// units of 1e-200 or 1e200 underflow or overflow the squared distances; in
// bin units the centre and width are tens of bins wherever the values sit.
// The start values are mapped in, and results and errors mapped back, by
// the same two formulas. Without bins (h 0, or a range that overflows to an
// infinite h) the fit takes the positions as they are.
void fit_histogram(mat hist, double h, int reached, GaussFitReport *out) {
  *out = GaussFitReport{};
  out->reached = reached;
  out->h = h;
  const bool in_bins = h > 0 && h < std::numeric_limits<double>::infinity() && reached > 0;
  const double lo = in_bins ? hist[0][0] : 0, unit = in_bins ? h : 1;
  double pos[histogram_bins], u[histogram_bins], count[histogram_bins];
  for (int k = 0; k < reached; k++) {
    pos[k] = hist[k][0];
    u[k] = (pos[k] - lo) / unit;
    count[k] = hist[k][1];
  }
  double p[4] = {0, 1, 1, 1};
  if (h > 0) start_values(pos, u, count, reached, h, p);
  for (int i = 0; i < 4; i++) out->start[i] = p[i];
  double q[4] = {p[0], p[1], (p[2] - lo) / unit, p[3] / unit};
  fit_gauss(u, count, reached, q, out);
  p[0] = q[0];
  p[1] = q[1];
  p[2] = lo + unit * q[2];
  p[3] = unit * q[3];
  for (int i = 0; i < 4; i++) out->p[i] = p[i];
  out->errors[2] *= unit;
  out->errors[3] *= unit;
  // The fitter's errors hold for an uncertainty of 0.5 count in every bin;
  // the counts' own scatter is what chi2 / dof measures, and scaling by its
  // root gives the errors least-squares libraries report by default.
  out->dof = reached - 4;
  out->reduced_chi2 = out->dof > 0 ? out->chi2 / out->dof : std::nan("");
  for (int i = 0; i < 4; i++) out->errors_scaled[i] = out->errors[i] * std::sqrt(out->reduced_chi2);

  // The curve is the fitted model at the bins, taken in bin units as the fit
  // took it.
  double curve[histogram_bins];
  for (int k = 0; k < reached; k++) {
    double d = u[k] - q[2];
    curve[k] = q[0] + q[1] * std::exp(-(d * d) / (2 * q[3] * q[3]));
    hist[k][2] = curve[k];
  }
  out->corrcoef = XCorr(count, curve, reached);
}

} // namespace

void gauss_fit_columns(const double *values, int rows, int cols, mat hist, GaussFitReport *out) {
  int reached = 0;
  double h = fill_histogram_columns(values, rows, cols, hist, &reached);
  fit_histogram(hist, h, reached, out);
}

double get_gauss_fit(mat field, mat hist) {
  int reached = 0;
  double h = fill_histogram(field, hist, &reached);
  GaussFitReport r;
  fit_histogram(hist, h, reached, &r);
  std::printf("\nGaussian parameters => p: %lf %lf %lf %lf\n", r.p[0], r.p[1], r.p[2], r.p[3]);
  return r.corrcoef;
}

void printresult(const double *x, const double *xact, const mp_fit_result *result) {
  if (!x || !result) return;
  std::printf("  CHI-SQUARE = %f    (%d DOF)\n", result->chi2_final, result->n_residuals - result->n_free);
  std::printf("        NPAR = %d\n", result->n_params);
  std::printf("       NFREE = %d\n", result->n_free);
  std::printf("     NPEGGED = %d\n", result->n_pegged);
  std::printf("     NITER = %d\n", result->iterations);
  std::printf("      NFEV = %d\n", result->evaluations);
  std::printf("\n");
  for (int i = 0; i < result->n_params; i++) {
    if (xact) std::printf("  P[%d] = %f +/- %f     (ACTUAL %f)\n", i, x[i], result->param_errors[i], xact[i]);
    else std::printf("  P[%d] = %f +/- %f\n", i, x[i], result->param_errors[i]);
  }
}
