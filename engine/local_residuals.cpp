// The residuals against the running median and the medians at chosen
// positions (local_residuals.hpp). The residuals are the fast median
// followed by one subtraction a value, so they are bit for bit those of the
// plain median (median_plain.cpp) followed by the same subtraction.
//
// A median at one position is the window's finite values gathered and the
// middle one (or the two middle ones) selected: the median of a set of
// values does not depend on how it is found, up to which of -0 and +0 a
// selection picks, and median_written makes every zero median +0 in every
// form. The whole-field route is median_background itself. The chosen route
// gathers at the positions while that reads no more values than the field
// holds, and otherwise runs the whole filter once (a heavy-tailed field can
// have outliers by the hundred thousand, at up to 255 x 255 values each).
#include "engine/local_residuals.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "engine/median_filter.hpp"
#include "engine/threads.hpp"
#include "toolkit/core.hpp"

namespace {

// Values per worker below which more workers do not pay.
constexpr size_t values_per_worker = size_t(1) << 16;

// The median of the finite values of the clipped k x k window at position p,
// gathered into window (room for k * k values).
double median_at(const double *values, int rows, int cols, int k, int p, double *window) {
  const int h = k / 2, r = p % rows, c = p / rows;
  int n = 0;
  for (int cc = std::max(0, c - h); cc <= std::min(cols - 1, c + h); cc++)
    for (int rr = std::max(0, r - h); rr <= std::min(rows - 1, r + h); rr++) {
      const double v = values[size_t(cc) * size_t(rows) + size_t(rr)];
      if (std::isfinite(v)) window[n++] = v;
    }
  if (n == 0) return median_written(std::numeric_limits<double>::quiet_NaN());
  double *mid = window + n / 2;
  std::nth_element(window, mid, window + n);
  if (n % 2) return median_written(*mid);
  // After the selection the values before mid are no larger than it: the
  // lower middle value is the largest of them.
  const double lower = *std::max_element(window, mid);
  return median_written(median_midpoint(lower, *mid));
}

} // namespace

int local_residuals(const double *values, int rows, int cols, int k, int threads, double *out) {
  if (int status = median_background(values, rows, cols, k, threads, out)) return status;
  const size_t n = size_t(rows) * size_t(cols);
  const int workers =
      std::min(threads > 0 ? std::min(threads, max_threads) : tool_threads(), workers_for(n, values_per_worker));
  parallel_for(workers, [&](int w) {
    const size_t from = n * size_t(w) / size_t(workers), to = n * size_t(w + 1) / size_t(workers);
    for (size_t p = from; p < to; p++) out[p] = values[p] - out[p];
  });
  return median_ok;
}

void local_backgrounds_at(const double *values, int rows, int cols, int k, const int *positions, int n, int threads,
                          double *scratch, double *out, BackgroundRoute route) {
  if (n <= 0) return;
  const size_t field = size_t(rows) * size_t(cols), area = size_t(k) * size_t(k);
  if (route == BackgroundRoute::chosen)
    route = size_t(n) <= field / area ? BackgroundRoute::at_positions : BackgroundRoute::whole_field;
  if (route == BackgroundRoute::whole_field) {
    const int status = median_background(values, rows, cols, k, threads, scratch);
    if (status == median_no_memory) vx::out_of_memory(": cannot allocate the running median's scratch\n");
    for (int i = 0; i < n; i++) out[i] = scratch[positions[i]];
    return;
  }
  const int workers = std::min(threads > 0 ? std::min(threads, max_threads) : tool_threads(),
                               workers_for(size_t(n) * area, values_per_worker));
  parallel_for(workers, [&](int w) {
    double *window = static_cast<double *>(std::malloc(sizeof(double) * area));
    if (!window) vx::out_of_memory(": cannot allocate a median's window (%zu bytes)\n", sizeof(double) * area);
    const int from = int(int64_t(n) * w / workers), to = int(int64_t(n) * (w + 1) / workers);
    for (int i = from; i < to; i++) out[i] = median_at(values, rows, cols, k, positions[i], window);
    std::free(window);
  });
}
