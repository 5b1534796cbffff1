// The outlier_sieve tool's own functions: the field loader, the Grubbs outlier
// test and the histogram with its Gaussian fit.
#ifndef VEXARO_TOOL_H
#define VEXARO_TOOL_H

#include "fit/fit.h"
#include "toolkit/mat.h"

// Reads rows x cols numbers in row order from the text file at path into a new
// mat; on failure prints its message to standard output and exits with status 1.
mat load_TXT(const char *path, int rows, int cols);

// The iterative two-sided Grubbs test at significance level alpha: a new ivec
// of the outliers' positions in ascending order, together with every position
// whose value is NaN. The values stay the caller's, unchanged.
ivec outlier_sieve_fn(vec values, double alpha);

// The data handed to gaussfunc: bin positions, counts and their errors.
struct gauss_fit_data {
  double *x;
  double *y;
  double *y_err;
};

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
