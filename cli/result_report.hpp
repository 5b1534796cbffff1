// A report's input filled from an analysis result, the one way every front
// end fills it (the command line's run and the Python module's to_json): the
// path, sizes and alpha, the histogram, the fit and its warning, the test's
// summary and positions, the ignored positions, and the test's choices with
// what they gave. The histogram matrix and the fit's, the test's and the
// choices' records the input points to are held here and given back with it.
#ifndef VEXARO_CLI_RESULT_REPORT_HPP
#define VEXARO_CLI_RESULT_REPORT_HPP

#include <vector>

#include "cli/report.hpp"
#include "engine/analysis.h"
#include "engine/engine.hpp"
#include "engine/grubbs_choices.hpp"

class ResultReport {
 public:
  // The report of r, path standing as the input's path; r and path must
  // outlive it. The caller adds what only it has: the field's values (or
  // the values at the positions) and the traces.
  ResultReport(const vx_analysis_result *r, const char *path);
  ~ResultReport();
  ResultReport(const ResultReport &) = delete;
  ResultReport &operator=(const ResultReport &) = delete;

  ReportInput input{};
  const GrubbsSummary &test() const { return test_; }

 private:
  GaussFitReport fit_;
  GrubbsSummary test_;
  GrubbsChoices choices_;
  GrubbsOutcome outcome_;
  std::vector<double> backgrounds_, residuals_; // at each position, with a local window
};

#endif // VEXARO_CLI_RESULT_REPORT_HPP
