// The outlier_sieve tool's own functions: the field loader, the Grubbs outlier
// test and the histogram with its Gaussian fit.
#ifndef VEXARO_TOOL_H
#define VEXARO_TOOL_H

#include <cstdio>
#include <vector>

#include "fit/fit.h"
#include "toolkit/mat.h"

// Reads rows x cols numbers in row order from the text file at path into a new
// mat; on failure prints its message to standard output and exits with status 1.
mat load_TXT(const char *path, int rows, int cols);

// Reads numbers from f into m in row order, each as fscanf's "%lf\t" would,
// until m is full, the input ends or a token is no number. Returns how many
// elements were stored. No text after the last value stored is interpreted
// beyond what reading that value itself takes.
int read_field(FILE *f, mat m);

// A new vec of the field's values in column order: the value in row r and
// column c at position c * rows + r.
vec column_values_new(mat field);

// The iterative two-sided Grubbs test at significance level alpha: a new ivec
// of the outliers' positions in ascending order, together with every position
// whose value is NaN or infinite (out of play from the start). Each iteration
// runs on the finite values in play scaled by the power of two of their own
// largest magnitude and takes the variance around the mean G is measured
// from; the critical value counts every position. The values stay the
// caller's, unchanged.
ivec outlier_sieve_fn(vec values, double alpha);

// outlier_sieve_fn with its working sizes open, for tests: sequences of at
// least min_fast values are decided from the ends gathered in one pass,
// starting with ends values kept at each end. Every choice gives the same
// result; only the work done differs. When order is not null, the positions
// taken out are appended to it in the order the iterations took them.
ivec outlier_sieve_tuned(vec values, double alpha, int min_fast, int ends, std::vector<int> *order);

// One iteration of the test as the plain form makes it, in the field's units.
struct grubbs_step {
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
struct grubbs_summary {
  int n;
  double g_crit;
  int iterations;
  double last_mean;
  double last_sd;
};
// The plain iteration, every step rebuilt; order and steps appended to when not null.
ivec outlier_sieve_plain(vec values, double alpha, std::vector<int> *order, std::vector<grubbs_step> *steps);
// The fast test (same result as outlier_sieve_fn) that also fills summary when not null (an extra pass for last_mean/last_sd is fine only when summary is given).
ivec outlier_sieve_summary(vec values, double alpha, grubbs_summary *summary);

// The work the fast test did, for benchmarks: full passes over the values,
// iterations decided from bounds and decided exactly, and regatherings of the
// ends.
struct grubbs_work {
  int passes;
  int bounded;
  int exact;
  int regathers;
};
// outlier_sieve_tuned that also counts its work into work when not null.
ivec outlier_sieve_counted(vec values, double alpha, int min_fast, int ends, std::vector<int> *order,
                           grubbs_work *work);

// The data handed to gaussfunc: bin positions, counts and their errors.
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
// finite value, or lo = hi).
double fill_histogram(mat field, mat hist);

// Fills the zero-filled 256 x 3 histogram matrix (edges, counts, curve) from
// the field's finite values, fits p0 + p1 exp(-(x - p2)^2 / (2 p3^2)) to it,
// prints the parameter line and returns the correlation coefficient between
// counts and curve.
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

#endif // VEXARO_TOOL_H
