// One run of outlier_sieve once its command line is read: the field loaded
// in column order, the histogram and its fit, the Grubbs test, the report
// (text or JSON) and the pictures asked for. The entry point and the
// whole-run benchmark both call it.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "cli/options.hpp"
#include "cli/out_buffer.hpp"
#include "cli/report.hpp"
#include "cli/run.hpp"
#include "engine/analysis.hpp"
#include "engine/engine.hpp"
#include "engine/threads.hpp"
#include "readers/field_reader.hpp"
#include "toolkit/core.hpp"

bool finish_output(OutBuffer *out) {
  if (out_flush(out)) return true;
  std::fprintf(stderr, "outlier_sieve: the report could not be written: %s\n", std::strerror(out->error));
  return false;
}

namespace {

// Writes the pictures asked for; false when one could not be written.
bool write_pictures(const RunOptions &o, const ReportInput &in, const GrubbsSummary &test) {
  bool ok = true;
  if (o.plot) {
    std::vector<double> outliers;
    try {
      outliers.reserve(size_t(in.n_positions));
    } catch (const std::bad_alloc &) {
      vx::out_of_memory(": cannot allocate the outliers of --plot %s\n", o.plot);
    }
    for (int k = 0; k < in.n_positions; k++) {
      double v = value_at(&in, k);
      if (std::isfinite(v)) outliers.push_back(v);
    }
    PlotInput p{};
    p.title = o.path;
    p.hist = in.hist;
    p.fit = in.fit;
    p.accept_lo = test.last_mean - test.g_crit * test.last_sd;
    p.accept_hi = test.last_mean + test.g_crit * test.last_sd;
    p.outlier_values = outliers.data();
    p.n_outliers = int(outliers.size());
    errno = 0;
    if (!write_plot_svg(o.plot, &p)) {
      std::fprintf(stderr, "outlier_sieve: cannot write %s: %s\n", o.plot, std::strerror(errno ? errno : EIO));
      ok = false;
    }
  }
  if (o.map) {
    MapInput m{in.values, in.rows, in.cols, in.positions, in.n_positions};
    errno = 0;
    if (!write_map_png(o.map, &m)) {
      std::fprintf(stderr, "outlier_sieve: cannot write %s: %s\n", o.map, std::strerror(errno ? errno : EIO));
      ok = false;
    }
  }
  return ok;
}

} // namespace

int run_analysis(const RunOptions &o, OutBuffer *out) {
  // The field's values in column order, the order the test takes them in.
  vec values = load_field_columns(o.path, o.rows, o.cols);

  // The analysis library on the loaded values in place (histogram, fit, fit
  // check, test), on the tool's threads and with the tool's out-of-memory
  // stop. The test's summary costs a pass and is made only when a report
  // shows it. --trace takes the fast test's iterations from the same call;
  // the plain iteration runs beside it only for --trace=exact: it makes a
  // pass over the values per iteration.
  std::vector<GrubbsStep> steps;
  std::vector<GrubbsDecision> decisions;
  const bool fast_trace = o.trace && !o.trace_exact;
  AnalysisCall call;
  call.threads = tool_threads();
  call.unwind = false;
  call.summary = o.json || o.plot;
  call.trace = fast_trace ? &decisions : nullptr;
  call.choices = o.choices;
  vx_analysis_result *result = nullptr;
  char message[400];
  if (analyse_columns(values, o.rows, o.cols, o.alpha, call, &result, message, sizeof message) != VX_ANALYSIS_OK) {
    std::fprintf(stderr, "outlier_sieve: %s\n", message);
    vec_delete(values);
    return 1;
  }
  mat hist = analysis_histogram(result);
  GaussFitReport fit = analysis_fit_report(result);
  GrubbsSummary test = analysis_test_summary(result);
  const GrubbsOutcome outcome = analysis_outcome(result);
  const char *warning = result->fit.warning;
  if (warning) std::fprintf(stderr, "outlier_sieve: warning: the Gaussian fit means nothing: %s\n", warning);

  bool trace_written = true;
  if (o.trace) {
    if (o.trace_exact) ivec_delete(outlier_sieve_plain_choices(values, o.alpha, o.choices, nullptr, &steps, nullptr));
    OutBuffer err;
    out_init(&err, 2);
    if (o.trace_exact) write_trace(&err, steps);
    else write_trace(&err, decisions);
    if (!out_flush(&err)) {
      std::fprintf(stderr, "outlier_sieve: the trace could not be written: %s\n", std::strerror(err.error));
      trace_written = false;
    }
  }

  ReportInput in{};
  in.path = o.path;
  in.rows = o.rows;
  in.cols = o.cols;
  in.alpha = o.alpha;
  in.hist = hist;
  in.fit = &fit;
  in.test = &test;
  in.values = values;
  in.positions = result->positions;
  in.n_positions = result->n_positions;
  in.steps = o.trace_exact ? &steps : nullptr;
  in.fit_warning = warning;
  in.decisions = fast_trace ? &decisions : nullptr;
  in.choices = &o.choices;
  in.outcome = &outcome;

  std::fflush(stdout);
  bool hidden = false;
  if (o.json) write_json_report(out, &in);
  else write_text_report(out, &in, o.digits, &hidden);
  int status = finish_output(out) && trace_written ? 0 : 1;
  if (hidden && status == 0) std::fputs(hidden_values_note, stderr);
  if (!write_pictures(o, in, test)) status = 1;

  mat_delete(hist);
  vx_analysis_free(result);
  vec_delete(values);
  return status;
}
