// The report's input from an analysis result (cli/result_report.hpp).
#include "cli/result_report.hpp"

#include "engine/analysis.hpp"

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
}

ResultReport::~ResultReport() { mat_delete(input.hist); }
