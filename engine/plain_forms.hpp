// The plain forms of the tool's fast stages, one step after another as their
// definitions read: the fscanf loader (fast form: load_field.cpp), the
// histogram that scans the field once per bin (fast form: histogram.cpp),
// the Grubbs iteration that rebuilds the values in play, their mean,
// deviations and variance every time (grubbs_plain.cpp, which --trace=exact
// also runs, and grubbs_plain_choices.cpp under the test's choices; fast
// form: grubbs.cpp), and the running median that sorts the window at every
// position (median_plain.cpp; fast form: median_filter.cpp). The tests hold
// the fast stages to these bit for bit; the pipeline and median benchmarks
// time them as the baseline. Nothing of the tool's run includes this header.
#ifndef VEXARO_ENGINE_PLAIN_FORMS_HPP
#define VEXARO_ENGINE_PLAIN_FORMS_HPP

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "engine/engine.hpp"
#include "engine/grubbs_choices.hpp"
#include "engine/median_filter.hpp"
#include "toolkit/mat.h"
#include "toolkit/vec.h"

namespace plain {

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

// The Grubbs iteration in its plain form (tool/grubbs_plain.cpp): every work
// vector rebuilt each iteration. When order is not null, the positions taken
// out are appended to it in the order they were taken.
inline ivec outlier_sieve(vec values, double alpha, std::vector<int> *order = nullptr) {
  return outlier_sieve_plain(values, alpha, order, nullptr);
}

// The same under the test's choices (grubbs_plain_choices.cpp): a side, a
// cap, the critical value of the values in play, the generalized ESD test.
inline ivec outlier_sieve(vec values, double alpha, const GrubbsChoices &choices, std::vector<int> *order = nullptr,
                          GrubbsOutcome *outcome = nullptr) {
  return outlier_sieve_plain_choices(values, alpha, choices, order, nullptr, outcome);
}

// The running median with the window gathered and sorted at every position
// (median_plain.cpp): the same statuses and medians as median_background.
inline int median_background(const double *values, int rows, int cols, int k, double *out) {
  return median_background_plain(values, rows, cols, k, out);
}

} // namespace plain

#endif // VEXARO_ENGINE_PLAIN_FORMS_HPP
