// The reports of outlier_sieve: the text report, the JSON document and the
// trace lines of the Grubbs iterations. All write through an OutBuffer.
#ifndef VEXARO_CLI_REPORT_HPP
#define VEXARO_CLI_REPORT_HPP

#include <cstddef>
#include <vector>

#include "cli/map.hpp"
#include "cli/out_buffer.hpp"
#include "cli/plot.hpp"
#include "engine/engine.hpp"
#include "engine/grubbs_choices.hpp"

// Everything a report tells about one run.
struct ReportInput {
  const char *path;
  int rows, cols;
  double alpha;
  mat hist; // 256 x 3: lower edges, counts, curve
  const GaussFitReport *fit;
  const GrubbsSummary *test; // the JSON document's test summary
  const double *values;      // the field in column order
  const int *positions;      // the test's result, ascending
  int n_positions;
  const std::vector<GrubbsStep> *steps;         // the plain iterations with --trace=exact, else null
  const char *fit_warning;                      // why the fit means nothing, or null
  const std::vector<GrubbsDecision> *decisions; // the fast test's iterations with --trace, else null
  const double *position_values = nullptr; // when not null, the value at each of positions, read in place of values
  bool ignore_given = false;               // an ignore mask was given: the document lists "ignored"
  const int *ignored = nullptr;            // the ignored positions, ascending
  int n_ignored = 0;
  const GrubbsChoices *choices = nullptr; // the test's settings; null: the defaults
  const GrubbsOutcome *outcome = nullptr; // what they gave (a reached cap, R_i and lambda_i); null: nothing
  // With a local window (local not 0; the document says it): the test ran on
  // the residuals, given at each of positions (their kinds say which are
  // outliers, NaN and infinite), with the backgrounds (those of the
  // outliers are read); the values stay the field's own.
  int local = 0;
  const double *position_backgrounds = nullptr;
  const double *position_residuals = nullptr;
};

// The value at the k-th position of the test's result. In a large field the
// positions lie far apart, so each read misses the caches; the read some
// positions ahead is started early, so that the misses overlap.
// A caller without the field (the Python module) gives the values at the
// positions alone.
inline double value_at(const ReportInput *in, int k) {
  if (in->position_values) return in->position_values[k];
  constexpr int ahead = 128;
  if (k + ahead < in->n_positions) __builtin_prefetch(in->values + in->positions[k + ahead]);
  return in->values[in->positions[k]];
}

// What the test saw at the k-th position: the residual with a local window,
// else the value.
inline double tested_at(const ReportInput *in, int k) {
  return in->position_residuals ? in->position_residuals[k] : value_at(in, k);
}

// The text report: the parameter line, corrcoef, the headings, the positions
// and the values at them. digits 0 prints the numbers as %lf, otherwise as
// %.*g with that many significant digits. When hidden is given it receives
// whether a fitted parameter or an outlier's value that is not zero printed
// as 0.000000 or -0.000000 (never with digits other than 0). When the test
// had a cap, one line after the report says whether it was reached.
void write_text_report(OutBuffer *out, const ReportInput *in, int digits, bool *hidden = nullptr);

// The note on standard error after a text report in which values that are not
// zero print as zero.
extern const char hidden_values_note[];

// The JSON document, numbers in their shortest round-trip form.
void write_json_report(OutBuffer *out, const ReportInput *in);

// One line per Grubbs iteration as the plain iteration made it (--trace=exact).
void write_trace(OutBuffer *out, const std::vector<GrubbsStep> &steps);

// One line per Grubbs iteration as the fast test decided it (--trace): the
// bounds on G in place of G, and no mean or standard deviation.
void write_trace(OutBuffer *out, const std::vector<GrubbsDecision> &steps);

#endif // VEXARO_CLI_REPORT_HPP
