// One run of outlier_sieve once its command line is read: the field loaded
// in column order, the histogram and its fit, the Grubbs test, the report
// (text or JSON) and the pictures asked for. The entry point and the
// whole-run benchmark both call it.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/mask_outputs.hpp"
#include "cli/options.hpp"
#include "cli/out_buffer.hpp"
#include "cli/report.hpp"
#include "cli/result_report.hpp"
#include "cli/run.hpp"
#include "engine/analysis.hpp"
#include "engine/engine.hpp"
#include "engine/local_residuals.hpp"
#include "engine/median_filter.hpp"
#include "engine/threads.hpp"
#include "readers/field_reader.hpp"
#include "readers/image_field.hpp"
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
    // The histogram is of what the test saw: with --local the residuals,
    // and the outliers are marked at theirs.
    for (int k = 0; k < in.n_positions; k++) {
      double v = tested_at(&in, k);
      if (std::isfinite(v)) outliers.push_back(v);
    }
    std::string title = o.path;
    if (in.local)
      title += ", residuals against the " + std::to_string(in.local) + " x " + std::to_string(in.local) + " median";
    PlotInput p{};
    p.title = title.c_str();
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

// The field's values in column order, the order the test takes them in, and
// its sizes: from an image or array file with the sizes it declares (which
// must be those given, if given), from text with the sizes given. Null after
// the message when the field cannot be had.
vec load_input(const RunOptions &o, int *rows, int *cols, FieldFormat *format, bool *float32) {
  const bool sizes_given = o.rows > 0 && o.cols > 0;
  ImageOptions io;
  io.hdu = o.hdu;
  io.plane = o.plane;
  io.channel = o.channel;
  ImageField f;
  char message[400];
  switch (read_image_field(o.path, io, &f, message, sizeof message)) {
  case ImageStatus::cannot_open: std::printf("Problem while opening file %s\n", o.path); return nullptr;
  case ImageStatus::refused: std::fprintf(stderr, "outlier_sieve: %s: %s\n", o.path, message); return nullptr;
  case ImageStatus::text:
    if (!sizes_given) {
      std::fprintf(stderr, "outlier_sieve: %s is text: give its sizes (FILE SizeX SizeY alpha)\n", o.path);
      return nullptr;
    }
    if (o.hdu >= 0 || o.plane >= 0 || o.channel >= 0) {
      std::fprintf(stderr, "outlier_sieve: %s is text: --%s applies to image files\n", o.path,
                   o.hdu >= 0     ? "hdu"
                   : o.plane >= 0 ? "plane"
                                  : "channel");
      return nullptr;
    }
    *rows = o.rows;
    *cols = o.cols;
    return load_field_columns(o.path, o.rows, o.cols);
  case ImageStatus::ok: break;
  }
  if (sizes_given && (f.rows != o.rows || f.cols != o.cols)) {
    std::fprintf(stderr, "outlier_sieve: the sizes given, %d x %d, are not those of %s, %d x %d (rows x columns)\n",
                 o.rows, o.cols, o.path, f.rows, f.cols);
    vec_delete(f.values);
    return nullptr;
  }
  if (!critical_value_finite(f.rows * f.cols, o.alpha, o.choices.side != GrubbsSide::both)) {
    std::printf("alpha must lie strictly between 0 and 1\n");
    vec_delete(f.values);
    return nullptr;
  }
  *rows = f.rows;
  *cols = f.cols;
  *format = f.format;
  // --clean keeps a float field's 32-bit samples.
  *float32 = f.float32;
  return f.values;
}

// The values the plain iteration of --trace=exact runs on when they are not
// the field's own: the ignored values NaN, and with --local the residuals
// of that field (a new vec, the caller's); null when the field's values
// are those. It costs a field (two with --local and --ignore) for this
// option alone.
vec exact_trace_values(const RunOptions &o, vec values, const std::vector<uint8_t> &ignore) {
  if (!o.ignore && !o.local) return nullptr;
  const int n = vec_length(values);
  vec marked = values;
  if (o.ignore) {
    marked = vec_new(n);
    for (int p = 0; p < n; p++) marked[p] = ignore[size_t(p)] ? std::nan("") : values[p];
    if (!o.local) return marked;
  }
  vec residuals = vec_new(n);
  if (local_residuals(marked, o.rows, o.cols, o.local, 0, residuals) == median_no_memory)
    vx::out_of_memory(": cannot allocate the running median's scratch\n");
  if (marked != values) vec_delete(marked);
  return residuals;
}

} // namespace

int run_analysis(const RunOptions &o_in, OutBuffer *out) {
  RunOptions o = o_in;
  // The outputs' names are checked before the field is read, as text would
  // take them, and once more for the input's own format when it is known.
  if (!mask_outputs_known(o, FieldFormat::text)) return 1;
  FieldFormat format = FieldFormat::text;
  bool float32 = false;
  vec values = load_input(o_in, &o.rows, &o.cols, &format, &float32);
  if (!values) return 1;
  std::vector<uint8_t> ignore;
  if (!mask_outputs_known(o, format) || (o.ignore && !read_ignore_file(o, o.rows, o.cols, &ignore))) {
    vec_delete(values);
    return 1;
  }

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
  call.ignore = o.ignore ? ignore.data() : nullptr;
  call.choices = o.choices;
  call.local = o.local;
  vx_analysis_result *result = nullptr;
  char message[400];
  if (analyse_columns(values, o.rows, o.cols, o.alpha, call, &result, message, sizeof message) != VX_ANALYSIS_OK) {
    std::fprintf(stderr, "outlier_sieve: %s\n", message);
    vec_delete(values);
    return 1;
  }
  ResultReport report(result, o.path);
  ReportInput &in = report.input;
  in.values = values;
  in.steps = o.trace_exact ? &steps : nullptr;
  in.decisions = fast_trace ? &decisions : nullptr;
  in.ignore_given = o.ignore != nullptr;
  if (in.fit_warning)
    std::fprintf(stderr, "outlier_sieve: warning: the Gaussian fit means nothing: %s\n", in.fit_warning);
  if (o.grow > 0 && !o.mask && !o.clean)
    std::fputs("outlier_sieve: note: --grow widens --mask and --clean only; neither was asked for\n", stderr);

  bool trace_written = true;
  if (o.trace) {
    if (o.trace_exact) {
      // The plain iteration on the values the test took: the ignored ones
      // out of play there as NaN is, and with --local the residuals.
      vec tested = exact_trace_values(o, values, ignore);
      ivec_delete(outlier_sieve_plain_choices(tested ? tested : values, o.alpha, o.choices, nullptr, &steps, nullptr));
      if (tested) vec_delete(tested);
    }
    OutBuffer err;
    out_init(&err, 2);
    if (o.trace_exact) write_trace(&err, steps);
    else write_trace(&err, decisions);
    if (!out_flush(&err)) {
      std::fprintf(stderr, "outlier_sieve: the trace could not be written: %s\n", std::strerror(err.error));
      trace_written = false;
    }
  }

  std::fflush(stdout);
  bool hidden = false;
  if (o.json) write_json_report(out, &in);
  else write_text_report(out, &in, o.digits, &hidden);
  int status = finish_output(out) && trace_written ? 0 : 1;
  if (hidden && status == 0) std::fputs(hidden_values_note, stderr);
  if (!write_pictures(o, in, report.test())) status = 1;
  if (!write_mask_outputs(o, values, result, format, float32)) status = 1;

  vx_analysis_free(result);
  vec_delete(values);
  return status;
}
