// The outlier_sieve tool's own functions: the field loader, the Grubbs outlier
// test and the histogram with its Gaussian fit.
#ifndef VEXARO_TOOL_H
#define VEXARO_TOOL_H

#include "toolkit/mat.h"

// Reads rows x cols numbers in row order from the text file at path into a new
// mat; on failure prints its message to standard output and exits with status 1.
mat load_TXT(const char *path, int rows, int cols);

// The iterative two-sided Grubbs test at significance level alpha: a new ivec
// of the outliers' positions in ascending order, together with every position
// whose value is NaN. The values stay the caller's, unchanged.
ivec outlier_sieve_fn(vec values, double alpha);

#endif // VEXARO_TOOL_H
