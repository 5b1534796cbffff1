// The reports of outlier_sieve: the text report, the JSON document, the trace
// lines of the Grubbs iterations, and the check that tells when the fit
// means nothing. All write through an out_buffer.
#ifndef VEXARO_TOOL_REPORT_HPP
#define VEXARO_TOOL_REPORT_HPP

#include <cstddef>
#include <vector>

#include "tool/out_buffer.hpp"
#include "tool/map.hpp"
#include "tool/plot.hpp"
#include "tool/tool.h"

// Everything a report tells about one run.
struct report_input {
  const char *path;
  int rows, cols;
  double alpha;
  mat hist;                               // 256 x 3: lower edges, counts, curve
  const gauss_fit_report *fit;
  const grubbs_summary *test;             // the JSON document's test summary
  const double *values;                   // the field in column order
  const int *positions;                   // the test's result, ascending
  int n_positions;
  const std::vector<grubbs_step> *steps;  // the iterations with --trace, else null
  const char *fit_warning;                // why the fit means nothing, or null
};

// The text report: the parameter line, corrcoef, the headings, the positions
// and the values at them. digits 0 prints the numbers as %lf, otherwise as
// %.*g with that many significant digits.
void write_text_report(out_buffer *out, const report_input *in, int digits);

// The JSON document, numbers in their shortest round-trip form.
void write_json_report(out_buffer *out, const report_input *in);

// One line per Grubbs iteration.
void write_trace(out_buffer *out, const std::vector<grubbs_step> &steps);

// Why the fit means nothing, into buf (n bytes) without a line end, or null
// when it converged with parameters inside the data.
const char *fit_meaningless(const gauss_fit_report *fit, mat hist, char *buf, size_t n);

#endif // VEXARO_TOOL_REPORT_HPP
