// The running median in its plain form, as its definition reads: at every
// position the finite values of the clipped k x k window gathered, sorted,
// and the middle one (or the midpoint of the middle two) taken. The
// reference the fast form (median_filter.cpp) is held to bit for bit.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/median_filter.hpp"

namespace {

int check_median_call(const double *values, int rows, int cols, int k, const double *out) {
  if (!values || !out) return median_null_pointer;
  if (rows < 1 || cols < 1 || rows > INT_MAX / cols) return median_bad_size;
  if (k < median_window_min || k > median_window_max || k % 2 == 0) return median_bad_window;
  return median_ok;
}

} // namespace

int median_background_plain(const double *values, int rows, int cols, int k, double *out) {
  if (int status = check_median_call(values, rows, cols, k, out)) return status;
  double *window = static_cast<double *>(std::malloc(sizeof(double) * size_t(k) * size_t(k)));
  if (!window) return median_no_memory;
  const int h = k / 2;
  for (int c = 0; c < cols; c++)
    for (int r = 0; r < rows; r++) {
      int n = 0;
      for (int cc = std::max(0, c - h); cc <= std::min(cols - 1, c + h); cc++)
        for (int rr = std::max(0, r - h); rr <= std::min(rows - 1, r + h); rr++) {
          const double v = values[size_t(cc) * size_t(rows) + size_t(rr)];
          if (std::isfinite(v)) window[n++] = v;
        }
      double m = std::numeric_limits<double>::quiet_NaN();
      if (n > 0) {
        std::sort(window, window + n);
        m = n % 2 ? window[n / 2] : median_midpoint(window[n / 2 - 1], window[n / 2]);
      }
      out[size_t(c) * size_t(rows) + size_t(r)] = median_written(m);
    }
  std::free(window);
  return median_ok;
}
