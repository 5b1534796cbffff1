// The analysis library (analysis.h): its checks of the call, the field
// gathered into column order (the order the test takes the values in, so
// that every sum and every decision is the tool's), the engine's histogram,
// fit, fit check and Grubbs test on it, and the result record built from
// what they give. Failures come back as a status and a message: within a
// call the toolkit's out-of-memory stop throws instead of ending the
// process, on the calling thread and on the workers it starts, and the
// entry points catch what it throws.
#include "engine/analysis.hpp"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/column_copy.hpp"
#include "engine/grubbs_ends.hpp"
#include "engine/hugepages.hpp"
#include "engine/local_residuals.hpp"
#include "engine/median_filter.hpp"
#include "engine/test_summary.hpp"
#include "engine/threads.hpp"
#include "toolkit/core.hpp"

namespace {

// The result record and what it points to. The public record comes first,
// so that a pointer to it is one to the whole block (a standard-layout
// struct and its first member share their address).
struct ResultBlock {
  vx_analysis_result pub;
  ivec positions;     // the test's answer, ascending
  int *ints;          // outliers' positions, rows, columns, then the NaN, infinite and ignored positions
  double *doubles;    // outliers' values, the generalized ESD test's R_i and lambda_i, then with a local window
                      // the outliers' backgrounds and residuals
  char warning[1024]; // room for every reason at once
};

void free_block(ResultBlock *b) {
  if (!b) return;
  std::free(b->ints);
  std::free(b->doubles);
  if (b->positions) ivec_delete(b->positions);
  std::free(b);
}

// Releases what it holds when the call unwinds past it.
struct BlockOwner {
  ResultBlock *b = nullptr;
  ~BlockOwner() { free_block(b); }
};
struct MatOwner {
  mat m = nullptr;
  ~MatOwner() {
    if (m) mat_delete(m);
  }
};
// Frees a block from huge_block_alloc.
struct BlockFree {
  void operator()(double *p) const { std::free(p); }
};

// The out-of-memory stop's mode on this thread for the length of one call.
class UnwindMode {
 public:
  explicit UnwindMode(bool on) : saved_(vx::out_of_memory_unwinds()) { vx::set_out_of_memory_unwinds(on); }
  ~UnwindMode() { vx::set_out_of_memory_unwinds(saved_); }
  UnwindMode(const UnwindMode &) = delete;
  UnwindMode &operator=(const UnwindMode &) = delete;

 private:
  bool saved_;
};

// The reason for a failure into the caller's buffer, when there is one.
__attribute__((format(printf, 3, 4))) void say(char *message, size_t size, const char *format, ...) {
  if (!message || size == 0) return;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, size, format, ap);
  va_end(ap);
}

template <class T> T *allocated(size_t count, const char *what) {
  if (count == 0) return nullptr;
  void *p = std::malloc(count * sizeof(T));
  if (!p) vx::out_of_memory(": cannot allocate %s (%zu bytes)\n", what, count * sizeof(T));
  return static_cast<T *>(p);
}

// Whether the farthest element of a rows x cols array with these strides (in
// elements of size bytes) from its first has an address: its offset in bytes
// fits a ptrdiff_t.
bool strides_reach(ptrdiff_t row_stride, ptrdiff_t col_stride, ptrdiff_t rows, ptrdiff_t cols, size_t size) {
  const uint64_t rs = row_stride < 0 ? 0 - uint64_t(row_stride) : uint64_t(row_stride);
  const uint64_t cs = col_stride < 0 ? 0 - uint64_t(col_stride) : uint64_t(col_stride);
  uint64_t down = 0, across = 0, reach = 0;
  return !__builtin_mul_overflow(rs, uint64_t(rows - 1), &down) &&
         !__builtin_mul_overflow(cs, uint64_t(cols - 1), &across) && !__builtin_add_overflow(down, across, &reach) &&
         reach <= uint64_t(PTRDIFF_MAX) / size;
}

// The checks every entry makes: sizes, alpha (for the test's side) and threads.
int check_call(ptrdiff_t rows, ptrdiff_t cols, double alpha, int threads, bool one_sided, char *message, size_t size) {
  if (rows < 1 || cols < 1) {
    say(message, size, "rows and cols must be at least 1, not %td x %td", rows, cols);
    return VX_ANALYSIS_BAD_SIZE;
  }
  if (rows > INT_MAX / cols) {
    say(message, size, "field of %td x %td values is too large", rows, cols);
    return VX_ANALYSIS_TOO_LARGE;
  }
  if (threads < 0) {
    say(message, size, "threads must be 0 (the CPUs this process may use) or more, not %d", threads);
    return VX_ANALYSIS_BAD_THREADS;
  }
  // An alpha so small that the critical value is NaN would keep every value
  // whatever the field holds; it is refused as the tool refuses it. Fewer
  // than three values have no critical value at any level.
  const int n = int(rows * cols);
  if (!(alpha > 0.0 && alpha < 1.0) || (n >= 3 && !std::isfinite(grubbs::critical_value_sided(n, alpha, one_sided)))) {
    say(message, size, "alpha must lie strictly between 0 and 1");
    return VX_ANALYSIS_BAD_ALPHA;
  }
  return VX_ANALYSIS_OK;
}

// Whether k is a local window the analysis takes: 0 (none), or odd from 3
// to 255; else the message said.
bool local_window_ok(int k, char *message, size_t size) {
  if (k == 0 || (k >= median_window_min && k <= median_window_max && k % 2 == 1)) return true;
  say(message, size, "local must be 0 or an odd window from %d to %d, not %d", median_window_min, median_window_max, k);
  return false;
}

// f() with the stop unwinding (when unwind holds): its out-of-memory, and a
// std::bad_alloc from the engine's containers, become VX_ANALYSIS_NO_MEMORY
// with the stop's line. Without unwind the stop ends the program as the
// tool's always has.
template <class F> int guarded(bool unwind, char *message, size_t size, F &&f) {
  UnwindMode mode(unwind);
  try {
    try {
      return f();
    } catch (const std::bad_alloc &) {
      vx::out_of_memory(": cannot allocate the analysis's working storage\n");
    }
  } catch (const vx::OutOfMemoryUnwind &e) {
    say(message, size, "%s", e.text);
    return VX_ANALYSIS_NO_MEMORY;
  }
}

// The analysis proper, on a checked call. ignore, when not null, is the
// ignore mask in column order (nonzero: ignored), and values hold NaN at
// every position it ignores: the test and the histogram then leave those
// values out as they leave out any NaN, and only the lists of the result
// tell the two apart. With a local window (local not 0) the histogram, the
// fit and the test run on the residuals, in a block of their own: the
// values stay as they are, for the outliers' own values and for their
// backgrounds, which are found again at the outliers alone once the test
// is done (the block then serves as scratch), so that the analysis holds
// one field beside the values, not two.
void analyse(const double *values, int rows, int cols, double alpha, const AnalysisCall &call,
             const unsigned char *ignore, int local, vx_analysis_result **result) {
  CallThreads threads(call.threads > 0 ? call.threads : process_cpus());
  std::unique_ptr<double, decltype(&std::free)> residuals(nullptr, &std::free);
  if (local) {
    // On huge pages: faulting 8N bytes in 4 KiB pages costs about as much as
    // the analysis itself on a large field.
    const size_t bytes = sizeof(double) * size_t(rows) * size_t(cols);
    residuals.reset(static_cast<double *>(huge_block_alloc(whole_huge_pages(bytes))));
    if (!residuals) vx::out_of_memory(": cannot allocate the residuals (%zu bytes)\n", bytes);
    if (local_residuals(values, rows, cols, local, 0, residuals.get()) == median_no_memory)
      vx::out_of_memory(": cannot allocate the running median's scratch\n");
  }
  const double *tested = local ? residuals.get() : values;
  BlockOwner block;
  block.b = static_cast<ResultBlock *>(std::calloc(1, sizeof(ResultBlock)));
  if (!block.b) vx::out_of_memory(": cannot allocate the analysis's result\n");
  vx_analysis_result &r = block.b->pub;
  r.rows = rows;
  r.cols = cols;
  r.alpha = alpha;

  MatOwner hist;
  hist.m = mat_new_zeros(histogram_bins, 3);
  GaussFitReport fit;
  gauss_fit_columns(tested, rows, cols, hist.m, &fit);
  r.fit.warning = fit_meaningless(&fit, hist.m, block.b->warning, sizeof block.b->warning);

  GrubbsSummary test{};
  GrubbsOutcome outcome;
  if (call.choices.is_default()) {
    // The summary's last mean and deviation are two sequential sums over the
    // values in play: formed from the answer on the threads where that pays,
    // by the test on one thread otherwise. The numbers are the same.
    const bool shared = call.summary && summary_of_answer_pays(rows * cols);
    block.b->positions =
        outlier_sieve_values(tested, rows * cols, alpha, call.summary && !shared ? &test : nullptr, call.trace);
    if (shared)
      test = summary_of_answer(tested, rows * cols, alpha, block.b->positions, ivec_length(block.b->positions));
    outcome.final_critical = test.g_crit;
  } else {
    block.b->positions = outlier_sieve_choices(tested, rows * cols, alpha, call.choices, call.summary ? &test : nullptr,
                                               call.trace, &outcome);
  }
  r.side = int(call.choices.side);
  r.max_outliers = call.choices.max_outliers;
  r.method = int(call.choices.test);
  // the generalized test's lambda_i count the values in play
  r.critical = call.choices.test == GrubbsTest::gesd ? VX_CRITICAL_IN_PLAY : int(call.choices.critical);
  r.capped = outcome.capped ? 1 : 0;

  r.histogram.bins = fit.reached;
  r.histogram.bin_width = fit.h;
  for (int k = 0; k < histogram_bins; k++) {
    r.histogram.lower_edges[k] = hist.m[k][0];
    r.histogram.counts[k] = hist.m[k][1];
    r.histogram.curve[k] = hist.m[k][2];
  }
  for (int i = 0; i < 4; i++) {
    r.fit.start[i] = fit.start[i];
    r.fit.parameters[i] = fit.p[i];
    r.fit.errors[i] = fit.errors[i];
    r.fit.errors_scaled[i] = fit.errors_scaled[i];
  }
  r.fit.status = fit.status;
  r.fit.chi2 = fit.chi2;
  r.fit.dof = fit.dof;
  r.fit.reduced_chi2 = fit.reduced_chi2;
  r.fit.iterations = fit.iterations;
  r.fit.evaluations = fit.evaluations;
  r.corrcoef = fit.corrcoef;
  r.test = vx_analysis_test{test.n, test.g_crit, test.iterations, test.last_mean, test.last_sd};

  // The ignored positions leave the test's answer, which keeps its order.
  const ivec positions = block.b->positions;
  int np = ivec_length(positions), ignored = 0;
  if (ignore) {
    int kept = 0;
    for (int k = 0; k < np; k++) {
      if (ignore[positions[k]]) ignored++;
      else positions[kept++] = positions[k];
    }
    np = kept;
  }
  int outliers = 0, nans = 0;
  for (int k = 0; k < np; k++) {
    const double v = tested[positions[k]];
    outliers += std::isfinite(v) ? 1 : 0;
    nans += std::isnan(v) ? 1 : 0;
  }
  const int infinities = np - outliers - nans;
  int *ints = block.b->ints = allocated<int>(3 * size_t(outliers) + size_t(nans) + size_t(infinities) + size_t(ignored),
                                             "the analysis's positions");
  const size_t n_gesd = outcome.r.size();
  double *at = block.b->doubles =
      allocated<double>((local ? 3 : 1) * size_t(outliers) + 2 * n_gesd, "the outliers' values");
  r.n_gesd = int(n_gesd);
  r.gesd_r = n_gesd ? at + outliers : nullptr;
  r.gesd_lambda = n_gesd ? at + outliers + n_gesd : nullptr;
  for (size_t i = 0; i < n_gesd; i++) {
    at[size_t(outliers) + i] = outcome.r[i];
    at[size_t(outliers) + n_gesd + i] = outcome.lambda[i];
  }
  double *background = at + outliers + 2 * n_gesd, *residual = background + outliers;
  int *pos = ints, *row = pos + outliers, *col = row + outliers, *nan = col + outliers, *inf = nan + nans,
      *ign = inf + infinities;
  r.n_outliers = outliers;
  r.outlier_positions = outliers ? pos : nullptr;
  r.outlier_rows = outliers ? row : nullptr;
  r.outlier_columns = outliers ? col : nullptr;
  r.outlier_values = outliers ? at : nullptr;
  r.n_nan = nans;
  r.nan_positions = nans ? nan : nullptr;
  r.n_infinite = infinities;
  r.infinite_positions = infinities ? inf : nullptr;
  r.n_positions = np;
  r.positions = np ? positions : nullptr;
  r.n_ignored = ignored;
  r.ignored_positions = ignored ? ign : nullptr;
  if (ignored)
    for (int p = 0; p < rows * cols; p++)
      if (ignore[p]) *ign++ = p;
  for (int k = 0; k < np; k++) {
    const int p = positions[k];
    const double v = tested[p];
    if (std::isfinite(v)) {
      *pos++ = p;
      *row++ = p % rows;
      *col++ = p / rows;
      *at++ = values[p];
      if (local) *residual++ = v;
    } else if (std::isnan(v)) {
      *nan++ = p;
    } else {
      *inf++ = p;
    }
  }
  if (local) {
    r.local = local;
    r.outlier_backgrounds = outliers ? background : nullptr;
    r.outlier_residuals = outliers ? background + outliers : nullptr;
    local_backgrounds_at(values, rows, cols, local, r.outlier_positions, outliers, 0, residuals.get(), background);
  }
  *result = &block.b->pub;
  block.b = nullptr;
}

// Marks the ignored values of a column-order vec as NaN for one analysis and
// gives them their values back when it ends, also when it unwinds.
class IgnoredMarks {
 public:
  IgnoredMarks(vec values, const unsigned char *ignore) : values_(values), ignore_(ignore) {
    if (!ignore_) return;
    const int n = vec_length(values_);
    for (int p = 0; p < n; p++)
      if (ignore_[p]) saved_.push_back(values_[p]);
    for (int p = 0; p < n; p++)
      if (ignore_[p]) values_[p] = std::nan("");
  }
  ~IgnoredMarks() {
    if (!ignore_) return;
    const int n = vec_length(values_);
    size_t k = 0;
    for (int p = 0; p < n; p++)
      if (ignore_[p]) values_[p] = saved_[k++];
  }
  IgnoredMarks(const IgnoredMarks &) = delete;
  IgnoredMarks &operator=(const IgnoredMarks &) = delete;

 private:
  vec values_;
  const unsigned char *ignore_;
  std::vector<double> saved_;
};

} // namespace

int analyse_columns(vec values, int rows, int cols, double alpha, const AnalysisCall &call, vx_analysis_result **result,
                    char *message, size_t message_size) {
  if (result) *result = nullptr;
  if (!values || !result) {
    say(message, message_size, !values ? "the field's values are NULL" : "the result pointer is NULL");
    return VX_ANALYSIS_NULL_POINTER;
  }
  if (call.choices.test == GrubbsTest::gesd && call.choices.max_outliers < 1) {
    say(message, message_size, "the generalized ESD test needs a cap: the most outliers it looks for");
    return VX_ANALYSIS_BAD_OPTIONS;
  }
  const bool one_sided = call.choices.side != GrubbsSide::both;
  if (int status = check_call(rows, cols, alpha, call.threads, one_sided, message, message_size)) return status;
  if (vec_length(values) != rows * cols) {
    say(message, message_size, "the values hold %d numbers, not %d x %d", vec_length(values), rows, cols);
    return VX_ANALYSIS_BAD_SIZE;
  }
  if (!local_window_ok(call.local, message, message_size)) return VX_ANALYSIS_BAD_OPTIONS;
  return guarded(call.unwind, message, message_size, [&] {
    IgnoredMarks marks(values, call.ignore);
    analyse(values, rows, cols, alpha, call, call.ignore, call.local, result);
    return int(VX_ANALYSIS_OK);
  });
}

mat analysis_histogram(const vx_analysis_result *r) {
  mat hist = mat_new_zeros(histogram_bins, 3);
  for (int k = 0; k < histogram_bins; k++) {
    hist[k][0] = r->histogram.lower_edges[k];
    hist[k][1] = r->histogram.counts[k];
    hist[k][2] = r->histogram.curve[k];
  }
  return hist;
}

GaussFitReport analysis_fit_report(const vx_analysis_result *r) {
  GaussFitReport f{};
  f.reached = r->histogram.bins;
  f.h = r->histogram.bin_width;
  for (int i = 0; i < 4; i++) {
    f.start[i] = r->fit.start[i];
    f.p[i] = r->fit.parameters[i];
    f.errors[i] = r->fit.errors[i];
    f.errors_scaled[i] = r->fit.errors_scaled[i];
  }
  f.dof = r->fit.dof;
  f.reduced_chi2 = r->fit.reduced_chi2;
  f.status = r->fit.status;
  f.chi2 = r->fit.chi2;
  f.iterations = r->fit.iterations;
  f.evaluations = r->fit.evaluations;
  f.corrcoef = r->corrcoef;
  return f;
}

GrubbsSummary analysis_test_summary(const vx_analysis_result *r) {
  return GrubbsSummary{r->test.n, r->test.critical_value, r->test.iterations, r->test.last_mean, r->test.last_sd};
}

GrubbsChoices analysis_choices(const vx_analysis_result *r) {
  GrubbsChoices c;
  c.side = GrubbsSide(r->side);
  c.max_outliers = r->max_outliers;
  c.test = GrubbsTest(r->method);
  c.critical = GrubbsCritical(r->critical);
  return c;
}

GrubbsOutcome analysis_outcome(const vx_analysis_result *r) {
  GrubbsOutcome o;
  o.capped = r->capped != 0;
  o.r.assign(r->gesd_r, r->gesd_r + r->n_gesd);
  o.lambda.assign(r->gesd_lambda, r->gesd_lambda + r->n_gesd);
  o.final_critical = r->test.critical_value;
  return o;
}

int analysis_options_choices(const vx_analysis_options *options, GrubbsChoices *choices, char *message,
                             size_t message_size) {
  *choices = GrubbsChoices{};
  if (!options) return VX_ANALYSIS_OK;
  // A caller built against an older header gives a smaller record, whose
  // members all come first; a larger one holds members this library does
  // not know, and cannot be honoured.
  if (options->size < sizeof options->size || options->size > sizeof(vx_analysis_options)) {
    say(message, message_size, "options.size is %zu: this library's vx_analysis_options holds %zu bytes", options->size,
        sizeof(vx_analysis_options));
    return VX_ANALYSIS_BAD_OPTIONS;
  }
  // Only the members the caller's record covers are read.
  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  auto covers = [&](size_t offset) { return options->size >= offset + sizeof(int); };
  if (covers(offsetof(vx_analysis_options, side))) o.side = options->side;
  if (covers(offsetof(vx_analysis_options, max_outliers))) o.max_outliers = options->max_outliers;
  if (covers(offsetof(vx_analysis_options, method))) o.method = options->method;
  if (covers(offsetof(vx_analysis_options, critical))) o.critical = options->critical;
  if (o.side < VX_SIDE_BOTH || o.side > VX_SIDE_LOW) {
    say(message, message_size, "options.side is %d: VX_SIDE_BOTH, VX_SIDE_HIGH or VX_SIDE_LOW", o.side);
    return VX_ANALYSIS_BAD_OPTIONS;
  }
  if (o.max_outliers < 0) {
    say(message, message_size, "options.max_outliers is %d: 0 (no cap) or more", o.max_outliers);
    return VX_ANALYSIS_BAD_OPTIONS;
  }
  if (o.method != VX_TEST_GRUBBS && o.method != VX_TEST_GESD) {
    say(message, message_size, "options.method is %d: VX_TEST_GRUBBS or VX_TEST_GESD", o.method);
    return VX_ANALYSIS_BAD_OPTIONS;
  }
  if (o.critical != VX_CRITICAL_FIXED && o.critical != VX_CRITICAL_IN_PLAY) {
    say(message, message_size, "options.critical is %d: VX_CRITICAL_FIXED or VX_CRITICAL_IN_PLAY", o.critical);
    return VX_ANALYSIS_BAD_OPTIONS;
  }
  if (o.method == VX_TEST_GESD && o.max_outliers == 0) {
    say(message, message_size, "the generalized ESD test needs options.max_outliers, the most outliers it looks for");
    return VX_ANALYSIS_BAD_OPTIONS;
  }
  choices->side = GrubbsSide(o.side);
  choices->max_outliers = o.max_outliers;
  choices->test = GrubbsTest(o.method);
  choices->critical = GrubbsCritical(o.critical);
  return VX_ANALYSIS_OK;
}

extern "C" {

int vx_analysis_run(const vx_analysis_field *field, double alpha, int threads, const vx_analysis_options *options,
                    vx_analysis_result **result, char *message, size_t message_size) {
  if (result) *result = nullptr;
  if (!field || !field->values || !result) {
    say(message, message_size, "%s",
        !field           ? "the field is NULL"
        : !field->values ? "the field's values are NULL"
                         : "the result pointer is NULL");
    return VX_ANALYSIS_NULL_POINTER;
  }
  AnalysisCall call;
  if (int status = analysis_options_choices(options, &call.choices, message, message_size)) return status;
  const ptrdiff_t rows = field->rows, cols = field->cols;
  const bool one_sided = call.choices.side != GrubbsSide::both;
  if (int status = check_call(rows, cols, alpha, threads, one_sided, message, message_size)) return status;
  if (!strides_reach(field->row_stride, field->col_stride, rows, cols, sizeof(double))) {
    say(message, message_size, "the strides %td and %td reach beyond any array of %td x %td values", field->row_stride,
        field->col_stride, rows, cols);
    return VX_ANALYSIS_BAD_SIZE;
  }
  // The ignore mask, when the caller's record holds its members and sets it.
  const unsigned char *ignore = nullptr;
  ptrdiff_t irs = 0, ics = 0;
  if (options && options->size >= offsetof(vx_analysis_options, ignore_col_stride) + sizeof(ptrdiff_t) &&
      options->ignore) {
    ignore = options->ignore;
    irs = options->ignore_row_stride;
    ics = options->ignore_col_stride;
    if (!strides_reach(irs, ics, rows, cols, 1)) {
      say(message, message_size, "the ignore mask's strides %td and %td reach beyond any array of %td x %td values",
          irs, ics, rows, cols);
      return VX_ANALYSIS_BAD_SIZE;
    }
  }
  // The local window, likewise.
  int local = 0;
  if (options && options->size >= offsetof(vx_analysis_options, local) + sizeof(int)) local = options->local;
  if (!local_window_ok(local, message, message_size)) return VX_ANALYSIS_BAD_OPTIONS;
  call.threads = threads;
  return guarded(true, message, message_size, [&] {
    // The values in column order: the test's sums run in that order. A
    // field already in that order is read where it lies, unless a mask
    // ignores values: those are NaN in the copy.
    const double *x = field->values;
    const ptrdiff_t rstep = field->row_stride, cstep = field->col_stride;
    if (rstep == 1 && cstep == rows && !ignore) {
      analyse(x, int(rows), int(cols), alpha, call, nullptr, local, result);
      return int(VX_ANALYSIS_OK);
    }
    // The copy is on huge pages (a fresh block of 4 KiB pages costs a fault
    // for each) and runs on the call's threads, as the analysis does.
    const size_t bytes = size_t(rows) * size_t(cols) * sizeof(double);
    std::unique_ptr<double, BlockFree> columns(static_cast<double *>(huge_block_alloc(bytes)));
    if (!columns) vx::out_of_memory(": cannot allocate the field's copy in column order (%zu bytes)\n", bytes);
    {
      CallThreads copy_threads(threads > 0 ? threads : process_cpus());
      copy_to_columns(
          rows, cols, [x, rstep, cstep](ptrdiff_t r, ptrdiff_t c) { return x[r * rstep + c * cstep]; }, columns.get());
    }
    if (!ignore) {
      analyse(columns.get(), int(rows), int(cols), alpha, call, nullptr, local, result);
      return int(VX_ANALYSIS_OK);
    }
    std::unique_ptr<unsigned char[]> marks(new (std::nothrow) unsigned char[size_t(rows * cols)]);
    if (!marks) vx::out_of_memory(": cannot allocate the ignore mask (%td bytes)\n", rows * cols);
    unsigned char *m = marks.get();
    for (ptrdiff_t c = 0; c < cols; c++)
      for (ptrdiff_t r = 0; r < rows; r++, m++) {
        *m = ignore[r * irs + c * ics] != 0 ? 1 : 0;
        if (*m) columns.get()[c * rows + r] = std::nan("");
      }
    analyse(columns.get(), int(rows), int(cols), alpha, call, marks.get(), local, result);
    return int(VX_ANALYSIS_OK);
  });
}

void vx_analysis_free(vx_analysis_result *result) { free_block(reinterpret_cast<ResultBlock *>(result)); }

const char *vx_analysis_status_text(int status) {
  switch (status) {
  case VX_ANALYSIS_OK: return "no failure";
  case VX_ANALYSIS_NULL_POINTER: return "a NULL pointer";
  case VX_ANALYSIS_BAD_SIZE: return "bad field size or strides";
  case VX_ANALYSIS_TOO_LARGE: return "field too large";
  case VX_ANALYSIS_BAD_ALPHA: return "alpha outside (0, 1)";
  case VX_ANALYSIS_BAD_THREADS: return "negative thread count";
  case VX_ANALYSIS_BAD_OPTIONS: return "options refused";
  case VX_ANALYSIS_NO_MEMORY: return "out of memory";
  default: return "unknown status";
  }
}

} // extern "C"
