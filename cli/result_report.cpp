// The report's input from an analysis result (cli/result_report.hpp).
#include "cli/result_report.hpp"

#include <cmath>

#include "engine/analysis.hpp"
#include "engine/out_of_memory.hpp"

ResultReport::ResultReport(const vx_analysis_result *r, const char *path)
    : fit_(analysis_fit_report(r)),
      test_(analysis_test_summary(r)),
      choices_(analysis_choices(r)),
      outcome_(analysis_outcome(r)) {
  input.path = path;
  input.rows = r->rows;
  input.cols = r->cols;
  input.alpha = r->alpha;
  input.fit = &fit_;
  input.test = &test_;
  input.positions = r->positions;
  input.n_positions = r->n_positions;
  input.ignored = r->ignored_positions;
  input.n_ignored = r->n_ignored;
  input.choices = &choices_;
  input.outcome = &outcome_;
  input.fit_warning = r->fit.warning;
  input.hist = analysis_histogram(r);
  if (!r->local) return;
  // The result gives the residuals and backgrounds of the outliers; every
  // other position of the test's answer has a NaN or infinite residual, whose
  // kind alone the reports read.
  input.local = r->local;
  or_out_of_memory("the residuals of the report", [&] {
    backgrounds_.resize(size_t(r->n_positions));
    residuals_.resize(size_t(r->n_positions));
  });
  const double nan = std::nan("");
  for (int k = 0, o = 0, n = 0; k < r->n_positions; k++) {
    const int p = r->positions[k];
    if (o < r->n_outliers && r->outlier_positions[o] == p) {
      backgrounds_[size_t(k)] = r->outlier_backgrounds[o];
      residuals_[size_t(k)] = r->outlier_residuals[o++];
    } else {
      const bool is_nan = n < r->n_nan && r->nan_positions[n] == p;
      n += is_nan ? 1 : 0;
      backgrounds_[size_t(k)] = nan;
      residuals_[size_t(k)] = is_nan ? nan : INFINITY;
    }
  }
  input.position_backgrounds = backgrounds_.data();
  input.position_residuals = residuals_.data();
}

ResultReport::~ResultReport() { mat_delete(input.hist); }
