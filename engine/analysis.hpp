// The analysis library's entry for a field already held as a vec in column
// order (the command line's), with what only the command line asks for: the
// toolkit's out-of-memory stop kept as it is, the test's summary left out
// when no report needs it, and the test's iterations for --trace; and the
// result's parts in the engine's own types, for the tool's reports. Never
// installed.
#ifndef VEXARO_ENGINE_ANALYSIS_HPP
#define VEXARO_ENGINE_ANALYSIS_HPP

#include <cstddef>
#include <vector>

#include "engine/analysis.h"
#include "engine/engine.hpp"
#include "engine/grubbs_choices.hpp"

// How analyse_columns runs.
struct AnalysisCall {
  int threads = 0;     // as vx_analysis_run's threads
  bool unwind = true;  // out of memory answered as VX_ANALYSIS_NO_MEMORY; false: the stop ends the program
  bool summary = true; // the test's summary (its last mean and sd cost a pass); false: result->test holds 0s
  std::vector<GrubbsDecision> *trace = nullptr; // the test's iterations appended when not null
  // The ignore mask in column order (rows x cols bytes, nonzero: ignored),
  // or null: as vx_analysis_options' ignore. The ignored values are NaN in
  // the vec while the call runs and hold their own values again after it.
  const unsigned char *ignore = nullptr;
  GrubbsChoices choices; // the test's side, cap, critical value and kind
  int local = 0;         // as vx_analysis_options' local: the window of the background taken off, or 0
};

// vx_analysis_run on values, rows x cols in column order, used in place: the
// same checks, statuses, messages and result. vx_analysis_run makes such a
// vec from its field and calls this.
int analyse_columns(vec values, int rows, int cols, double alpha, const AnalysisCall &call, vx_analysis_result **result,
                    char *message, size_t message_size);

// The result's histogram as the reports' 256 x 3 matrix of lower edges,
// counts and curve (a new mat, the caller's).
mat analysis_histogram(const vx_analysis_result *r);

// The result's fit and corrcoef as the engine's fit report.
GaussFitReport analysis_fit_report(const vx_analysis_result *r);

// The result's test summary as the engine's.
GrubbsSummary analysis_test_summary(const vx_analysis_result *r);

// The result's test settings and what they gave, as the engine's.
GrubbsChoices analysis_choices(const vx_analysis_result *r);
GrubbsOutcome analysis_outcome(const vx_analysis_result *r);

// The settings of options (NULL: the defaults) as the engine's choices;
// VX_ANALYSIS_OK, or VX_ANALYSIS_BAD_OPTIONS with the reason in message.
int analysis_options_choices(const vx_analysis_options *options, GrubbsChoices *choices, char *message,
                             size_t message_size);

#endif // VEXARO_ENGINE_ANALYSIS_HPP
