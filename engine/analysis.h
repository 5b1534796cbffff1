/* The analysis of outlier_sieve as a C library: a field of doubles in memory
 * (any order or strides) in, and out one result holding everything the
 * tool's JSON document holds: the histogram, the Gaussian fit, corrcoef, the
 * Grubbs test's summary, the outliers and the NaN and infinite positions.
 * Plain C declarations with C linkage, for C11 and C++17 programs alike;
 * installed as <vexaro/analysis.h>. */
#ifndef VEXARO_ANALYSIS_H
#define VEXARO_ANALYSIS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The histogram has at most this many bins. */
#define VX_ANALYSIS_MAX_BINS 256

/* What vx_analysis_run answers. */
enum vx_analysis_status {
  VX_ANALYSIS_OK = 0,
  VX_ANALYSIS_NULL_POINTER = 1, /* field, field->values or result is NULL */
  VX_ANALYSIS_BAD_SIZE = 2,     /* rows or cols below 1, or strides that reach beyond any array */
  VX_ANALYSIS_TOO_LARGE = 3,    /* more than 2^31 - 1 values */
  VX_ANALYSIS_BAD_ALPHA = 4,    /* alpha outside (0, 1), or without a critical value for the field */
  VX_ANALYSIS_BAD_THREADS = 5,  /* a negative thread count */
  VX_ANALYSIS_BAD_OPTIONS = 6,  /* options->size larger than this library's, or too small; a local window refused */
  VX_ANALYSIS_NO_MEMORY = 7     /* the heap could not supply what the analysis needs */
};

/* A field of rows x cols doubles: the value in row r and column c is
 * values[r * row_stride + c * col_stride] (strides in elements, either may
 * be negative or 0). Row order: row_stride = cols, col_stride = 1. Column
 * order: row_stride = 1, col_stride = rows. The values are only read. */
typedef struct vx_analysis_field {
  const double *values;
  ptrdiff_t rows;
  ptrdiff_t cols;
  ptrdiff_t row_stride;
  ptrdiff_t col_stride;
} vx_analysis_field;

/* The end a candidate of the test is taken from: the value farthest from
 * the mean, the largest (G = (x - mean) / sd, critical value from alpha / N
 * in place of alpha / (2N)) or the smallest (G = (mean - x) / sd). */
enum vx_analysis_side { VX_SIDE_BOTH = 0, VX_SIDE_HIGH = 1, VX_SIDE_LOW = 2 };
/* The iterative Grubbs test, or Rosner's generalized ESD test (which needs
 * max_outliers). */
enum vx_analysis_method { VX_TEST_GRUBBS = 0, VX_TEST_GESD = 1 };
/* The critical value's N: every position, fixed; or the finite values still
 * in play, counted afresh each iteration. */
enum vx_analysis_critical { VX_CRITICAL_FIXED = 0, VX_CRITICAL_IN_PLAY = 1 };

/* Settings beyond alpha and the thread count. size is
 * sizeof(vx_analysis_options) of the caller's header (VX_ANALYSIS_OPTIONS_INIT
 * sets it): members are only added at the end, a smaller size means a caller
 * that knows only the members it covers (the others take their defaults,
 * those of VX_ANALYSIS_OPTIONS_INIT), and a size larger than this library's,
 * or one smaller than the size member, is refused. A NULL options pointer
 * means the defaults. A member outside its range is refused
 * (VX_ANALYSIS_BAD_OPTIONS). */
typedef struct vx_analysis_options {
  size_t size;
  /* A bad-pixel mask of the field's shape, or NULL (the default): the value
   * in row r and column c is ignored when ignore[r * ignore_row_stride + c *
   * ignore_col_stride] is not 0 (strides in bytes, either may be negative or
   * 0). An ignored value is out of play from the start as a NaN is, and N
   * counts it as it counts a NaN; it is listed among the ignored positions
   * alone, never among the outliers, the NaN or infinite positions or the
   * test's positions. The mask is only read. */
  const unsigned char *ignore;
  ptrdiff_t ignore_row_stride;
  ptrdiff_t ignore_col_stride;
  int side;         /* enum vx_analysis_side */
  int max_outliers; /* the test stops after this many outliers; 0: no cap */
  int method;       /* enum vx_analysis_method */
  int critical;     /* enum vx_analysis_critical */
  /* The local background's window, or 0 (the default): an odd k from 3 to
   * 255 runs the histogram, the fit and the test on the residuals x - m, m
   * the median of the finite values in the k x k window centred on x
   * (clipped at the field's edges; ignored values are out of every window).
   * A non-finite x has a NaN or infinite residual and takes no part, as in
   * the analysis without it. Any other value gives VX_ANALYSIS_BAD_OPTIONS. */
  int local;
} vx_analysis_options;
#define VX_ANALYSIS_OPTIONS_INIT \
  { sizeof(vx_analysis_options), NULL, 0, 0, VX_SIDE_BOTH, 0, VX_TEST_GRUBBS, VX_CRITICAL_FIXED, 0 }

/* The histogram of the finite values: bins rows reached (0 when no bin was
 * made: no finite value, or all alike; else 255 or 256), each with its lower
 * edge, count and the fitted curve's value. Rows from bins on hold 0. */
typedef struct vx_analysis_histogram {
  int bins;
  double bin_width; /* 0 when no bin was made */
  double lower_edges[VX_ANALYSIS_MAX_BINS];
  double counts[VX_ANALYSIS_MAX_BINS];
  double curve[VX_ANALYSIS_MAX_BINS];
} vx_analysis_histogram;

/* The fit of p0 + p1*exp(-(x - p2)^2 / (2*p3^2)) to the histogram. */
typedef struct vx_analysis_fit {
  double start[4];         /* start values handed to the fitter */
  double parameters[4];    /* p0 .. p3 */
  double errors[4];        /* for an uncertainty of 0.5 count per bin */
  double errors_scaled[4]; /* errors * sqrt(reduced_chi2) */
  int status;              /* the fitter's status (fit/fit.h: MP_...) */
  double chi2;
  int dof;             /* bins - 4 */
  double reduced_chi2; /* chi2 / dof; NaN when dof < 1 */
  int iterations;
  int evaluations;
  const char *warning; /* why the fit means nothing, or NULL when it does */
} vx_analysis_fit;

/* What the test did. */
typedef struct vx_analysis_test {
  int n;                 /* the values counted, rows * cols */
  double critical_value; /* for the values left in play (N's with a fixed one); NaN for fewer than 3 values */
  int iterations;
  double last_mean; /* of the values in play at the last iteration; NaN when none */
  double last_sd;
} vx_analysis_test;

/* One analysis. Positions count in column order, as the tool's: position p
 * is row p % rows, column p / rows, whatever the field's strides. Every
 * pointer stays valid until vx_analysis_free; an empty list's pointer may
 * be NULL. Members are only ever added at the end. */
typedef struct vx_analysis_result {
  int rows;
  int cols;
  double alpha;
  vx_analysis_histogram histogram;
  vx_analysis_fit fit;
  double corrcoef; /* between the reached bins' counts and curve */
  vx_analysis_test test;
  /* The outliers (finite values the test took out), ascending by position. */
  int n_outliers;
  const int *outlier_positions;
  const int *outlier_rows;
  const int *outlier_columns;
  const double *outlier_values;
  /* The positions of NaN and of infinite values, ascending (ignored ones
   * apart). */
  int n_nan;
  const int *nan_positions;
  int n_infinite;
  const int *infinite_positions;
  /* The test's whole answer: the outliers' and the NaN and infinite
   * positions together, ascending. */
  int n_positions;
  const int *positions;
  /* The positions the options' ignore mask took out of play, ascending; 0
   * and NULL without a mask. */
  int n_ignored;
  const int *ignored_positions;
  /* The test's settings as run (those of vx_analysis_options; critical is
   * VX_CRITICAL_IN_PLAY for the generalized ESD test, whose lambda_i count
   * the values in play). */
  int side;
  int max_outliers;
  int method;
  int critical;
  /* The cap stopped the test: max_outliers values were taken out (the
   * generalized ESD test: it found max_outliers outliers). */
  int capped;
  /* The generalized ESD test's R_i and lambda_i for i = 1 .. n_gesd (at most
   * max_outliers; fewer where fewer than three values would be in play);
   * n_gesd 0 and NULL for the Grubbs test. */
  int n_gesd;
  const double *gesd_r;
  const double *gesd_lambda;
  /* The options' local window, 0 without one. With one, the histogram, the
   * fit and the test are those of the residuals, the lists above are the
   * test's on them (a NaN or infinite residual is listed as NaN or
   * infinite), outlier_values hold the field's own values, and these the
   * background and the residual at each outlier; NULL without a window or
   * without outliers. */
  int local;
  const double *outlier_backgrounds;
  const double *outlier_residuals;
} vx_analysis_result;

/* Runs the analysis on field at significance level alpha on threads threads
 * (0: as many as the CPUs this process may run on; at most 256 are used).
 * The thread count holds for this call only; calls on different threads run
 * side by side. On VX_ANALYSIS_OK *result is a new result, the caller's, to
 * be given to vx_analysis_free. On any other status *result is NULL (when
 * result is not NULL) and, when message is not NULL, the reason is written
 * there as a NUL-terminated line without line end, cut to message_size
 * bytes. Nothing is printed, thrown or ended, whatever happens. A field in
 * column order (row_stride 1, col_stride rows) is read where it lies; any
 * other order is copied once into column order, the order the test sums in. */
int vx_analysis_run(const vx_analysis_field *field, double alpha, int threads, const vx_analysis_options *options,
                    vx_analysis_result **result, char *message, size_t message_size);

/* Releases a result and everything it points to; NULL is allowed. */
void vx_analysis_free(vx_analysis_result *result);

/* A short static text for a status ("out of memory", ...); "unknown status"
 * for none of them. */
const char *vx_analysis_status_text(int status);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_ANALYSIS_H */
