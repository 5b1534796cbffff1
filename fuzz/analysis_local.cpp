// Fuzz target of the analysis against the local background: the analysis
// library with a local window must give the analysis of the residuals made
// from the plain running median (the same positions, lists and test, the
// outliers' own values, backgrounds and residuals bit for bit), and the
// medians at the outliers by either route must be the plain form's. Byte 0
// picks the window (odd, 3 to 33), byte 1 the field's height (1 to 32; at
// most 256 values in all), byte 2 the threads and the significance level,
// byte 3 how the rest reads: as raw doubles (NaN, infinities, subnormals
// and extremes, whose residuals may overflow), or one value a byte from a
// small set full of ties, zeros of both signs, NaN and infinities.
#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/analysis.h"
#include "engine/local_residuals.hpp"
#include "engine/plain_forms.hpp"
#include "harness.hpp"

namespace {

double small_value(uint8_t b) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  static const double set[16] = {
      0.0, -0.0, 1.0, -1.0,    2.0,      0.5,          std::numeric_limits<double>::quiet_NaN(),
      inf, -inf, 3.0, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, 1.0 + DBL_EPSILON,
      7.0, 40.0};
  return set[b % 16];
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_list(const char *what, const int *a, int na, const int *b, int nb) {
  if (na != nb) fuzz::fail("%s: %d and %d positions\n", what, na, nb);
  for (int i = 0; i < na; i++)
    if (a[i] != b[i]) fuzz::fail("%s: position %d is %d and %d\n", what, i, a[i], b[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  static const double alphas[] = {0.001, 0.05, 0.25, 0.5};
  const int k = 3 + 2 * (data[0] % 16);
  const int rows = 1 + data[1] % 32;
  const int threads = 1 + data[2] % 3;
  const double alpha = alphas[(data[2] >> 2) % 4];
  const bool raw = data[3] & 1;
  const uint8_t *rest = data + 4;
  const size_t bytes = size - 4;
  const size_t count = raw ? bytes / sizeof(double) : bytes;
  const int cols = int(count / size_t(rows));
  if (cols < 1 || size_t(rows) * size_t(cols) > 256) return 0;
  const size_t n = size_t(rows) * size_t(cols);
  std::vector<double> values(n), background(n), residuals(n);
  for (size_t i = 0; i < n; i++) {
    if (raw) std::memcpy(&values[i], rest + 8 * i, 8);
    else values[i] = small_value(rest[i]);
  }
  if (plain::median_background(values.data(), rows, cols, k, background.data()) != median_ok)
    fuzz::fail("plain form refused a %d x %d field with k %d\n", rows, cols, k);
  for (size_t i = 0; i < n; i++) residuals[i] = values[i] - background[i];

  const vx_analysis_field field{values.data(), rows, cols, 1, rows},
      of_residuals{residuals.data(), rows, cols, 1, rows};
  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.local = k;
  vx_analysis_result *got = nullptr, *want = nullptr;
  char message[256];
  const int status = vx_analysis_run(&field, alpha, threads, &o, &got, message, sizeof message);
  const int want_status = vx_analysis_run(&of_residuals, alpha, 1, nullptr, &want, message, sizeof message);
  if (status != want_status) fuzz::fail("statuses %d and %d: %s\n", status, want_status, message);
  if (status != VX_ANALYSIS_OK) return 0;
  expect_same_list("positions", got->positions, got->n_positions, want->positions, want->n_positions);
  expect_same_list("outliers", got->outlier_positions, got->n_outliers, want->outlier_positions, want->n_outliers);
  expect_same_list("NaN", got->nan_positions, got->n_nan, want->nan_positions, want->n_nan);
  expect_same_list("infinite", got->infinite_positions, got->n_infinite, want->infinite_positions, want->n_infinite);
  if (got->test.iterations != want->test.iterations || !same(got->test.last_sd, want->test.last_sd) ||
      !same(got->fit.parameters[2], want->fit.parameters[2]))
    fuzz::fail("the test or the fit differ from those of the residuals\n");
  for (int i = 0; i < got->n_outliers; i++) {
    const int p = got->outlier_positions[i];
    if (!same(got->outlier_values[i], values[size_t(p)]) || !same(got->outlier_backgrounds[i], background[size_t(p)]) ||
        !same(got->outlier_residuals[i], residuals[size_t(p)]))
      fuzz::fail("outlier at %d: value %a background %a residual %a, plain %a %a %a\n", p, got->outlier_values[i],
                 got->outlier_backgrounds[i], got->outlier_residuals[i], values[size_t(p)], background[size_t(p)],
                 residuals[size_t(p)]);
  }
  // Both routes of the medians at chosen positions: every position.
  std::vector<int> all(n);
  std::vector<double> at(n), scratch(n);
  for (size_t i = 0; i < n; i++) all[i] = int(i);
  for (BackgroundRoute route : {BackgroundRoute::at_positions, BackgroundRoute::whole_field}) {
    local_backgrounds_at(values.data(), rows, cols, k, all.data(), int(n), threads, scratch.data(), at.data(), route);
    for (size_t i = 0; i < n; i++)
      if (!same(at[i], background[i]))
        fuzz::fail("median at %zu by route %d: %a, plain %a\n", i, int(route), at[i], background[i]);
  }
  vx_analysis_free(got);
  vx_analysis_free(want);
  return 0;
}
