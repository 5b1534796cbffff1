// The histogram of the field's values in 256 bins, the Gaussian with constant
// offset fitted to it, the curve of the fitted model and the correlation
// coefficient between histogram and curve; also the fit report printer.
#include <cmath>
#include <cstdio>

#include "fit/fit.h"
#include "tool.h"

namespace {

constexpr int kBins = 256;

// Range of the finite values; false when there is none.
bool finite_range(mat field, double *lo, double *hi) {
  int h = mat_height(field), w = mat_width(field);
  bool any = false;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      double v = field[r][c];
      if (!std::isfinite(v)) continue;
      if (!any || v < *lo) *lo = v;
      if (!any || v > *hi) *hi = v;
      any = true;
    }
  return any;
}

// Start values from the histogram: no offset, the largest count as height,
// the first bin holding it as centre, the count-weighted spread of the bin
// positions as width (h when that spread is 0 or not finite).
void start_values(const double *pos, const double *count, double h, double *p) {
  int top = 0;
  double total = 0, weighted = 0;
  for (int k = 0; k < kBins; k++) {
    if (count[k] > count[top]) top = k;
    total += count[k];
    weighted += count[k] * pos[k];
  }
  double mean = weighted / total, spread = 0;
  for (int k = 0; k < kBins; k++) spread += count[k] * (pos[k] - mean) * (pos[k] - mean);
  double width = std::sqrt(spread / total);
  p[0] = 0;
  p[1] = count[top];
  p[2] = pos[top];
  p[3] = (width > 0 && std::isfinite(width)) ? width : h;
}

// Counts every finite value into bins open below and closed above, bin 0
// also taking the values equal to lo; bin bounds by repeated addition of h.
void histogram_count(mat field, mat hist, double lo, double hi) {
  int height = mat_height(field), width = mat_width(field);
  double h = (hi - lo) / 255;
  double f = lo;
  int j = 0;
  do {
    double t = f + h;
    for (int r = 0; r < height; r++)
      for (int c = 0; c < width; c++) {
        double v = field[r][c];
        if ((f < v || (j == 0 && v == lo)) && v <= t) hist[j][1] += 1;
      }
    j++;
    f = t;
  } while (f < hi && j < kBins);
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

int testgaussfit(double *x, double *y, int n, double *p) {
  double *err = new double[n];
  for (int i = 0; i < n; i++) err[i] = 0.5;
  mp_param_spec specs[4] = {};
  double perror[4] = {};
  mp_fit_result result = {};
  result.param_errors = perror;
  gauss_fit_data data = {x, y, err};
  mpfit(gaussfunc, n, 4, p, specs, nullptr, &data, &result);
  delete[] err;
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

double get_gauss_fit(mat field, mat hist) {
  double lo = 0, hi = 0, h = 0;
  if (finite_range(field, &lo, &hi) && lo < hi) {
    h = (hi - lo) / 255;
    // Edges accumulated by repeated addition, at most one per row.
    double e = lo;
    int k = 0;
    do {
      hist[k][0] = e;
      e = e + h;
      k++;
    } while (e < hi && k < kBins);
    histogram_count(field, hist, lo, hi);
  }

  double pos[kBins], count[kBins];
  for (int k = 0; k < kBins; k++) {
    pos[k] = hist[k][0];
    count[k] = hist[k][1];
  }
  double p[4] = {0, 1, 1, 1};
  if (h > 0) start_values(pos, count, h, p);
  testgaussfit(pos, count, kBins, p);
  std::printf("\nGaussian parameters => p: %lf %lf %lf %lf\n", p[0], p[1], p[2], p[3]);

  double curve[kBins];
  for (int k = 0; k < kBins; k++) {
    double d = pos[k] - p[2];
    curve[k] = p[0] + p[1] * std::exp(-(d * d) / (2 * p[3] * p[3]));
    hist[k][2] = curve[k];
  }
  return XCorr(count, curve, kBins);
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
    if (xact)
      std::printf("  P[%d] = %f +/- %f     (ACTUAL %f)\n", i, x[i], result->param_errors[i], xact[i]);
    else
      std::printf("  P[%d] = %f +/- %f\n", i, x[i], result->param_errors[i]);
  }
}
