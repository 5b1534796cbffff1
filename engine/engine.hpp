// The analysis engine on a field in memory: the histogram of its values and
// the Gaussian fitted to it with the check that tells when the fit means
// nothing, and the iterative two-sided Grubbs test with what it did, for the
// front ends (the command line, and whatever else reports an analysis).
#ifndef VEXARO_ENGINE_ENGINE_HPP
#define VEXARO_ENGINE_ENGINE_HPP

#include <cstddef>
#include <vector>

#include "fit/fit.h"
#include "toolkit/mat.h"

// The iterative two-sided Grubbs test at significance level alpha: a new ivec
// of the outliers' positions in ascending order, together with every position
// whose value is NaN or infinite (out of play from the start). Each iteration
// runs on the finite values in play scaled by the power of two of their own
// largest magnitude and takes the variance around the mean G is measured
// from; the critical value counts every position. The values stay the
// caller's, unchanged.
ivec outlier_sieve_fn(vec values, double alpha);

// One iteration of the test as the plain form makes it, in the field's units.
struct GrubbsStep {
  int iteration; // 1, 2, ...
  int in_play;   // n, the values in play
  double mean;   // their mean
  double sd;     // their standard deviation (two-pass, divisor n - 1)
  int position;  // the position taken out, or that would be taken out: the last position in play holding the candidate
  double value;  // the candidate value
  double g;      // the statistic
  double g_crit; // the critical value
  bool taken;    // g > g_crit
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
  int iteration; // 1, 2, ...
  int in_play;   // the values in play
  int position;  // the last position in play holding the candidate
  double value;  // the candidate value, as given
  double g_low;  // the plain G is at least this
  double g_high; // and at most this
  double g_crit; // the critical value
  bool taken;    // the candidate is an outlier
};
// outlier_sieve_summary that also appends each iteration to trace when not
// null. Where the bounds stop the test without naming the candidate, the
// last iteration is decided again exactly for the trace (a pass or two).
ivec outlier_sieve_traced(vec values, double alpha, GrubbsSummary *summary, std::vector<GrubbsDecision> *trace);
// outlier_sieve_traced on the n values at values, which need not be a vec:
// an array of the caller's, only read.
ivec outlier_sieve_values(const double *values, int n, double alpha, GrubbsSummary *summary,
                          std::vector<GrubbsDecision> *trace);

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
  int reached;             // histogram rows the bin loops reached; the fit and corrcoef take these
  double h;                // bin width, 0 when no bin was made
  double start[4];         // start values handed to the fitter
  double p[4];             // fitted parameters p0..p3
  double errors[4];        // their errors for an uncertainty of 0.5 count per bin
  int dof;                 // degrees of freedom: reached - 4
  double reduced_chi2;     // chi2 / dof (NaN when dof < 1)
  double errors_scaled[4]; // errors * sqrt(reduced_chi2): the errors the scatter of the counts allows
  int status;              // the fitter's status
  double chi2;             // final chi-square
  int iterations;          // the fitter's iterations
  int evaluations;         // its residual evaluations
  double corrcoef;         // correlation between the reached rows' counts and curve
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

// Why the fit means nothing, into buf (n bytes) without a line end, or null
// when it converged with parameters inside the data.
const char *fit_meaningless(const GaussFitReport *fit, mat hist, char *buf, size_t n);

#endif // VEXARO_ENGINE_ENGINE_HPP
