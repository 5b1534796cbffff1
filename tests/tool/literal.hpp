// The tool's stages written the plain way, one step after another as their
// definitions read: the fscanf loader, the histogram that scans the field
// once per bin, and the Grubbs iteration that rebuilds the values in play,
// their mean, deviations and variance every time. The
// tests hold the fast stages to these byte for byte; the pipeline benchmark
// times them as the baseline.
#ifndef VEXARO_TESTS_TOOL_LITERAL_HPP
#define VEXARO_TESTS_TOOL_LITERAL_HPP

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>

#include "toolkit/mat.h"
#include "toolkit/vec.h"

namespace literal {

// fscanf "%lf\t" per value and "\n" after each row; the number of values
// stored before the input ended or a token was no number.
inline int read_field(FILE *f, mat m) {
  int rows = mat_height(m), cols = mat_width(m), count = 0;
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < cols; j++) {
      if (std::fscanf(f, "%lf\t", &m[i][j]) != 1) return count;
      count++;
    }
    int skipped = std::fscanf(f, "\n");
    (void)skipped;
  }
  return count;
}

// The range of the finite values, lo and hi each the first element in row
// order holding it; false when there is none.
inline bool finite_range(mat field, double *lo, double *hi) {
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

// Edges into column 0 and counts into column 1 of hist, the counts by one
// scan of the field per bin; returns the bin width, 0 when no bin is made.
inline double fill_histogram(mat field, mat hist) {
  double lo = 0, hi = 0;
  if (!finite_range(field, &lo, &hi) || !(lo < hi)) return 0;
  double h = (hi - lo) / 255;
  double e = lo;
  int k = 0;
  do {
    hist[k][0] = e;
    e = e + h;
    k++;
  } while (e < hi && k < 256);
  int height = mat_height(field), width = mat_width(field);
  double f = lo;
  int j = 0;
  do {
    double t = f + h;
    for (int r = 0; r < height; r++)
      for (int c = 0; c < width; c++) {
        double v = field[r][c];
        if (std::isfinite(v) && (f < v || (j == 0 && v == lo)) && v <= t) hist[j][1] += 1;
      }
    j++;
    f = t;
  } while (f < hi && j < 256);
  return h;
}

// The iteration with every work vector rebuilt: remaining values, vec_mean,
// deviations by vec_decr and vec_abs, vec_max_index, vec_variance, the strict
// comparison against the critical value of the whole length, and the last
// in-play position holding the candidate taken out. When order is not null,
// the positions taken out are appended to it in the order they were taken.
inline ivec outlier_sieve(vec values, double alpha, std::vector<int> *order = nullptr) {
  const int n = vec_length(values);
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  vec work = vec_copy(vec_new(n), values);
  if (n >= 3) {
    gsl_error_handler_t *old_handler = gsl_set_error_handler_off();
    double p = alpha / (2.0 * n), nu = n - 2;
    double t = gsl_cdf_tdist_Pinv(p, nu);
    const double g_crit = (double(n - 1) / std::sqrt(double(n))) * std::sqrt(t * t / (nu + t * t));
    gsl_set_error_handler(old_handler);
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
      if (j == NULL_INDEX) break;
      double candidate = remaining[j];
      double s = std::sqrt(vec_variance(remaining));
      double g = std::fabs((candidate - mean) / s);
      if (!(g > g_crit)) break;
      for (int i = n - 1; i >= 0; i--)
        if (values[i] == candidate && !std::isnan(work[i])) {
          work[i] = qnan;
          if (order) order->push_back(i);
          break;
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

} // namespace literal

#endif // VEXARO_TESTS_TOOL_LITERAL_HPP
