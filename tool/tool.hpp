// The outlier_sieve tool's own functions: the field loader, the Grubbs outlier
// test and the histogram with its Gaussian fit.
#ifndef VEXARO_TOOL_HPP
#define VEXARO_TOOL_HPP

#include <cstdio>
#include <vector>

#include "fit/fit.h"
#include "toolkit/mat.h"

// Reads rows x cols numbers in row order from the text file at path ("-":
// standard input) into a new mat; on failure prints its message to standard
// output, the reason to standard error (field_failure_text), and exits with
// status 1.
mat load_TXT(const char *path, int rows, int cols);

// Reads rows x cols numbers as load_TXT does and returns them as a new vec in
// column order: the value in row r and column c at position c * rows + r. The
// vec is the only copy of the field the loader makes, and it grows with the
// values read. On failure prints the loader's message to standard output, the
// reason to standard error, and exits with status 1.
vec load_field_columns(const char *path, int rows, int cols);

// How a reading of the field ended.
enum class FieldEnd {
  complete = 0,  // rows x cols values read
  short_input = 1,     // the input ended first
  not_a_number = 2, // a text where a value should begin is no number
  too_long = 3,  // a number's text runs over field_max_number characters
  read_error = 4 // the system could not read on
};

// The longest text of one number that the loader takes.
constexpr long long field_max_number = 1 << 20;

// What read_field_columns found.
struct FieldReading {
  vec values;      // the values in column order (a new vec, the caller's); on a
                   // failure only the storage, its length 0
  FieldEnd end;    // how the reading ended
  long long count; // values read before the reading ended (rows x cols at most)
  // For FieldEnd::not_a_number and FieldEnd::too_long: where the white-space delimited
  // word holding the failure begins (byte offset from the start of the input;
  // line and column from 1, lines ending at '\n', columns in characters), its
  // first bytes (at most 40 characters) and whether it goes on beyond them.
  long long offset, line, column;
  char word[164];
  int word_bytes;
  bool word_cut;
  bool word_has_separator; // the word holds ',' or ';'
  int error;               // errno of FieldEnd::read_error
  // For FieldEnd::complete: whether a byte that is not white space follows
  // the last value needed (nothing after it is read), and how the values read
  // fall into lines: the lines that hold values (blank lines are none; a last
  // line that goes on after the last value needed is not counted) and the
  // number of values each holds, 0 when they differ.
  bool more_input;
  long long lines;
  long long line_width;
};

// Reads rows x cols numbers, each as fscanf's "%lf\t" would with "\n" after
// each row (a UTF-8 byte order mark where the reading begins passed over),
// from fd: a regular file from its start, split at white space into
// chunks of at least min_chunk bytes (0: a default of 1 MiB) parsed on up to
// threads threads straight into place; anything else sequentially from where
// it stands. Value k of the input (row k / cols, column k % cols) is stored at
// position (k % cols) * rows + k / cols. The result is the same for every
// thread count and chunk size: the values, the count and the failure of the
// sequential reading, which stops at the first text among the first rows x
// cols values that is no number; after the last value needed it reads only
// the white space up to the next other byte (more_input, lines and
// line_width the same on every path too). Ends the program with the toolkit's out-of-memory message when the
// heap cannot supply the field.
void read_field_columns(int fd, int rows, int cols, int threads, long long min_chunk, FieldReading *out);

// The line that says why a reading of a rows x cols field failed, without a
// line end, into buf (size bytes, always terminated); "" when it did not.
void field_failure_text(const FieldReading *r, int rows, int cols, char *buf, size_t size);

// The warning that a complete reading of a rows x cols field does not match
// the file, without a line end, into buf (size bytes, always terminated): the
// file goes on after the rows x cols values, or every line (two or more, of
// two or more values each) holds a number of values other than cols. ""
// when the file matches; one value per line and all values on one line are
// layouts that match any sizes.
void field_mismatch_text(const FieldReading *r, int rows, int cols, char *buf, size_t size);

// The iterative two-sided Grubbs test at significance level alpha: a new ivec
// of the outliers' positions in ascending order, together with every position
// whose value is NaN or infinite (out of play from the start). Each iteration
// runs on the finite values in play scaled by the power of two of their own
// largest magnitude and takes the variance around the mean G is measured
// from; the critical value counts every position. The values stay the
// caller's, unchanged.
ivec outlier_sieve_fn(vec values, double alpha);

// The least number of values each worker takes when the test shares a pass
// over the values among the tool's threads.
constexpr int grubbs_stretch_default = 1 << 18;

// outlier_sieve_fn with its working sizes open, for tests: sequences of at
// least min_fast values are decided from the ends gathered in one pass,
// starting with ends values kept at each end, and passes are shared among
// the tool's threads in stretches of at least stretch values. Every choice
// gives the same result; only the work done differs. When order is not null,
// the positions taken out are appended to it in the order the iterations
// took them.
ivec outlier_sieve_tuned(vec values, double alpha, int min_fast, int ends, std::vector<int> *order,
                         int stretch = grubbs_stretch_default);

// One iteration of the test as the plain form makes it, in the field's units.
struct GrubbsStep {
  int iteration;   // 1, 2, ...
  int in_play;     // n, the values in play
  double mean;     // their mean
  double sd;       // their standard deviation (two-pass, divisor n - 1)
  int position;    // the position taken out, or that would be taken out: the last position in play holding the candidate
  double value;    // the candidate value
  double g;        // the statistic
  double g_crit;   // the critical value
  bool taken;      // g > g_crit
};
// What the test did, for reports: N, the critical value, the number of iterations made, and the mean and standard deviation of the values in play at the last iteration (NaN when none).
struct GrubbsSummary {
  int n;
  double g_crit;
  int iterations;
  double last_mean;
  double last_sd;
};
// The plain iteration, every step rebuilt; order and steps appended to when not null.
ivec outlier_sieve_plain(vec values, double alpha, std::vector<int> *order, std::vector<GrubbsStep> *steps);
// The fast test (same result as outlier_sieve_fn) that also fills summary when not null (an extra pass for last_mean/last_sd is fine only when summary is given).
ivec outlier_sieve_summary(vec values, double alpha, GrubbsSummary *summary);

// One iteration as the fast test decided it. Position, value, in_play and
// the verdict are those of the plain iteration's step; G is not formed
// where the bounds decide, so the step carries the bounds the test
// certified on the plain iteration's G (equal, and that G, when it was
// decided exactly).
struct GrubbsDecision {
  int iteration;  // 1, 2, ...
  int in_play;    // the values in play
  int position;   // the last position in play holding the candidate
  double value;   // the candidate value, as given
  double g_low;   // the plain G is at least this
  double g_high;  // and at most this
  double g_crit;  // the critical value
  bool taken;     // the candidate is an outlier
};
// outlier_sieve_summary that also appends each iteration to trace when not
// null. Where the bounds stop the test without naming the candidate, the
// last iteration is decided again exactly for the trace (a pass or two).
ivec outlier_sieve_traced(vec values, double alpha, GrubbsSummary *summary, std::vector<GrubbsDecision> *trace);
// outlier_sieve_traced with the working sizes of outlier_sieve_tuned, for tests.
ivec outlier_sieve_traced_tuned(vec values, double alpha, int min_fast, int ends, std::vector<GrubbsDecision> *trace,
                                int stretch = grubbs_stretch_default);

// The work the fast test did, for benchmarks: full passes over the values,
// iterations decided from bounds and decided exactly, and regatherings of the
// ends.
struct GrubbsWork {
  int passes;
  int bounded;
  int exact;
  int regathers;
  int anchors; // bounds on the plain sum made anew from its real partial sums
  int runs;    // runs of iterations certified together (their iterations count as bounded)
  int measures; // shifts of the partial sums by the values taken out, measured for an anchor
};
// outlier_sieve_tuned that also counts its work into work when not null.
ivec outlier_sieve_counted(vec values, double alpha, int min_fast, int ends, std::vector<int> *order,
                           GrubbsWork *work, int stretch = grubbs_stretch_default);

// The histogram's rows: at most this many bins, one row each.
constexpr int histogram_bins = 256;

// The data handed to gaussfunc: bin positions, counts and their errors (its
// name and fields are the documented ones, so it keeps their lower case).
struct gauss_fit_data {
  double *x;
  double *y;
  double *y_err;
};

// Writes the bin edges and counts of the field's finite values into columns 0
// and 1 of the zero-filled 256 x 3 histogram matrix: range lo..hi of the
// finite values, width h = (hi - lo) / 255, edges and bin bounds accumulated
// by repeated addition of h, bins open below and closed above with bin 0 also
// holding lo, at most 256 rows. Returns h, or 0 when no bin was made (no
// finite value, or lo = hi). When reached is given it receives the number of
// rows the bin loops reached (255 or 256; 0 when no bin was made).
double fill_histogram(mat field, mat hist, int *reached = nullptr);

// fill_histogram for a field given as its values in column order (value of
// row r and column c at position c * rows + r).
double fill_histogram_columns(const double *values, int rows, int cols, mat hist, int *reached);

// What the Gaussian fit of the histogram gives, for the reports.
struct GaussFitReport {
  int reached;       // histogram rows the bin loops reached; the fit and corrcoef take these
  double h;          // bin width, 0 when no bin was made
  double start[4];   // start values handed to the fitter
  double p[4];       // fitted parameters p0..p3
  double errors[4];  // their errors for an uncertainty of 0.5 count per bin
  int dof;           // degrees of freedom: reached - 4
  double reduced_chi2;     // chi2 / dof (NaN when dof < 1)
  double errors_scaled[4]; // errors * sqrt(reduced_chi2): the errors the scatter of the counts allows
  int status;        // the fitter's status
  double chi2;       // final chi-square
  int iterations;    // the fitter's iterations
  int evaluations;   // its residual evaluations
  double corrcoef;   // correlation between the reached rows' counts and curve
};

// The histogram (edges, counts, curve) of a field given in column order, the
// fit over the reached rows and the coefficient, into out; prints nothing.
void gauss_fit_columns(const double *values, int rows, int cols, mat hist, GaussFitReport *out);

// Fills the zero-filled 256 x 3 histogram matrix (edges, counts, curve) from
// the field's finite values, fits p0 + p1 exp(-(x - p2)^2 / (2 p3^2)) to the
// rows the bin loops reached, prints the parameter line and returns the
// correlation coefficient between those rows' counts and curve. Rows beyond
// them keep their zeros and take no part.
double get_gauss_fit(mat field, mat hist);

// Fits the Gaussian with offset to n (position, count) points, each with error
// 0.5, starting from and returning into p[0..3]; always returns 0.
int testgaussfit(double *x, double *y, int n, double *p);

// Residuals of the Gaussian with offset for the fitter.
int gaussfunc(int m, int n, double *p, double *resid, double **derivs, void *priv);

// Pearson correlation coefficient of x and y at lag 0.
double XCorr(const double *x, const double *y, int n);

// Prints a fit's result record and parameters (with the true values when
// xact is given); nothing when x or result is null.
void printresult(const double *x, const double *xact, const mp_fit_result *result);

#endif // VEXARO_TOOL_HPP
