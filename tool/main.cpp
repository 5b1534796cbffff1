// outlier_sieve: reads a 2-D field of reals from a text file, fits a Gaussian
// to its histogram and finds its outliers with an iterative Grubbs test, and
// writes the report on standard output (as text, or as JSON with --json),
// with pictures of the fit and of the field when asked. A report that could
// not be written ends the run with status 1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "options.hpp"
#include "out_buffer.hpp"
#include "report.hpp"
#include "tool.h"

namespace {

out_buffer g_out, g_err;

// A standard descriptor that the caller closed is held by /dev/null opened the
// other way round, so that reading or writing it still fails as on a closed
// descriptor, and no file opened later takes its number.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got != fd && got >= 0) close(got);
  }
}

// Writes the report held so far; false (with the message on standard error)
// when it could not be written.
bool finish_output() {
  if (out_flush(&g_out)) return true;
  std::fprintf(stderr, "outlier_sieve: the report could not be written: %s\n", std::strerror(g_out.error));
  return false;
}

int print_text(const char *text) {
  out_str(&g_out, text);
  return finish_output() ? 0 : 1;
}

// Writes the pictures asked for; false when one could not be written.
bool write_pictures(const run_options &o, const report_input &in, const grubbs_summary &test) {
  bool ok = true;
  if (o.plot) {
    std::vector<double> outliers;
    for (int k = 0; k < in.n_positions; k++) {
      double v = in.values[in.positions[k]];
      if (std::isfinite(v)) outliers.push_back(v);
    }
    plot_input p{};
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
    map_input m{in.values, in.rows, in.cols, in.positions, in.n_positions};
    errno = 0;
    if (!write_map_png(o.map, &m)) {
      std::fprintf(stderr, "outlier_sieve: cannot write %s: %s\n", o.map, std::strerror(errno ? errno : EIO));
      ok = false;
    }
  }
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  hold_standard_descriptors();
  out_init(&g_out, 1);
  out_init(&g_err, 2);

  run_options o;
  char message[512];
  switch (parse_command_line(argc, argv, &o, message, sizeof message)) {
  case CLI_HELP:
    return print_text(kHelpText);
  case CLI_VERSION:
    return print_text(kVersionText);
  case CLI_BARE_USAGE:
    return print_text(kBareUsage);
  case CLI_BAD_OPTION:
    std::fprintf(stderr, "outlier_sieve: %s\n%s", message, kUsageLine);
    return 2;
  case CLI_BAD_ARGUMENT:
    std::printf("%s\n", message);
    return 1;
  case CLI_RUN:
    break;
  }

  // The field's values in column order, the order the test takes them in.
  vec values = load_field_columns(o.path, o.rows, o.cols);

  mat hist = mat_new_zeros(histogram_bins, 3);
  gauss_fit_report fit;
  gauss_fit_columns(values, o.rows, o.cols, hist, &fit);
  char why[512];
  const char *warning = fit_meaningless(&fit, hist, why, sizeof why);
  if (warning) std::fprintf(stderr, "outlier_sieve: warning: the Gaussian fit means nothing: %s\n", warning);

  // The default run takes the fast test, which decides as the plain
  // iteration does; the summary and the iterations come from the forms that
  // keep them, only when asked for.
  std::vector<grubbs_step> steps;
  grubbs_summary test{};
  ivec idx = o.json || o.plot ? outlier_sieve_summary(values, o.alpha, &test) : outlier_sieve_fn(values, o.alpha);
  if (o.trace) {
    ivec_delete(outlier_sieve_plain(values, o.alpha, nullptr, &steps));
    write_trace(&g_err, steps);
    out_flush(&g_err);
  }

  report_input in{};
  in.path = o.path;
  in.rows = o.rows;
  in.cols = o.cols;
  in.alpha = o.alpha;
  in.hist = hist;
  in.fit = &fit;
  in.test = &test;
  in.values = values;
  in.positions = idx;
  in.n_positions = ivec_length(idx);
  in.steps = o.trace ? &steps : nullptr;
  in.fit_warning = warning;

  std::fflush(stdout);
  if (o.json) write_json_report(&g_out, &in);
  else write_text_report(&g_out, &in, o.digits);
  int status = finish_output() ? 0 : 1;
  if (!write_pictures(o, in, test)) status = 1;

  mat_delete(hist);
  ivec_delete(idx);
  vec_delete(values);
  return status;
}
