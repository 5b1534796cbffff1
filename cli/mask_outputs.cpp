// The run's part for --mask, --clean and --ignore (mask_outputs.hpp).
#include "cli/mask_outputs.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/clean_file.hpp"
#include "cli/local_grow.hpp"
#include "cli/mask_file.hpp"
#include "cli/mask_ignore.hpp"
#include "engine/grubbs_ends.hpp"

namespace {

// The test's critical value for n values (NaN for fewer than three), also
// when the run made no summary of the test.
double critical_value_of(int n, double alpha) { return n < 3 ? std::nan("") : grubbs::critical_value(n, alpha); }

} // namespace

// Checks the output names, reads the ignore mask, and writes the mask and cleaned field, reporting
// failures on standard error. This check compares only the names' endings, with the input format
// deciding too for --clean, so it can run before the field is analysed. write_mask_outputs then
// builds one set of flags that serves both outputs. It changes the caller's values in place, so
// anything needing the original field must run before it.
bool mask_outputs_known(const RunOptions &o, FieldFormat input_format) {
  if (o.mask && mask_format_of(o.mask) == MaskFormat::unknown) {
    std::fprintf(stderr, "outlier_sieve: option '--mask' takes a file name ending in %s, not '%s'\n", mask_endings,
                 o.mask);
    return false;
  }
  if (o.clean && clean_format_for(o.clean, input_format) == CleanFormat::none) {
    std::fprintf(stderr,
                 "outlier_sieve: option '--clean' takes a file name ending in %s for a field whose format holds no "
                 "NaN, not '%s'\n",
                 clean_endings, o.clean);
    return false;
  }
  return true;
}

bool read_ignore_file(const RunOptions &o, int rows, int cols, std::vector<uint8_t> *ignore) {
  char message[1024];
  if (read_ignore_mask(o.ignore, rows, cols, ignore, message, sizeof message)) return true;
  std::fprintf(stderr, "outlier_sieve: %s\n", message);
  return false;
}

bool write_mask_outputs(const RunOptions &o, vec values, const vx_analysis_result *r, FieldFormat input_format,
                        bool float32) {
  bool ok = true;
  // --grow widens both outputs alike: the flags are made for --clean too then.
  const bool grown = o.grow > 0 && r->n_outliers > 0;
  // Stays empty when only --clean is asked for and nothing grows, since the outlier positions are
  // then enough. Flags have to be made before the cleaning below: field_flags tells outliers from
  // NaN by looking at values, and would mark cleaned outliers as nonfinite.
  std::vector<uint8_t> flags;
  if (o.mask || (o.clean && grown)) {
    flags = r->local ? result_flags(r)
                     : field_flags(values, r->rows, r->cols, r->positions, r->n_positions, r->ignored_positions,
                                   r->n_ignored);
    grow_flags(flags, r->rows, r->cols, r->outlier_positions, r->n_outliers, o.grow);
  }
  if (o.mask) {
    MaskSummary summary{r->alpha,      r->rows * r->cols,        critical_value_of(r->rows * r->cols, r->alpha),
                        r->n_outliers, r->n_nan + r->n_infinite, r->n_ignored};
    // Starting from 0 instead of the default -1 keeps the count in the FITS header even when no
    // value was grown.
    if (o.grow > 0) {
      summary.grown = 0;
      for (uint8_t f : flags) summary.grown += f == mask_grown ? 1 : 0;
    }
    summary.local = r->local;
    // Cleared so that an older error is not reported; a failure that leaves errno at 0 is shown as
    // EIO.
    errno = 0;
    if (!write_mask(o.mask, mask_format_of(o.mask), flags, r->rows, r->cols, summary)) {
      std::fprintf(stderr, "outlier_sieve: cannot write %s: %s\n", o.mask, std::strerror(errno ? errno : EIO));
      ok = false;
    }
  }
  // Runs even if the mask failed, and ok remembers that failure.
  if (o.clean) {
    for (int k = 0; k < r->n_outliers; k++) values[r->outlier_positions[k]] = std::nan("");
    // Guards the flags lookup, as flags may be empty otherwise. The two arrays differ in order:
    // with 3 rows and 4 columns, row 1, column 2 is flags[6] but values[7].
    if (grown)
      for (int row = 0; row < r->rows; row++)
        for (int c = 0; c < r->cols; c++)
          if (flags[size_t(row) * size_t(r->cols) + size_t(c)] == mask_grown)
            values[size_t(c) * size_t(r->rows) + size_t(row)] = std::nan("");
    errno = 0;
    if (!write_clean(o.clean, values, r->rows, r->cols, input_format, float32)) {
      std::fprintf(stderr, "outlier_sieve: cannot write %s: %s\n", o.clean, std::strerror(errno ? errno : EIO));
      ok = false;
    }
  }
  return ok;
}
