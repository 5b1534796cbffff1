// The outlier_sieve tool's own functions: the field loader, the Grubbs outlier
// test and the histogram with its Gaussian fit.
#ifndef VEXARO_TOOL_H
#define VEXARO_TOOL_H

#include <cstdio>
#include <vector>

#include "toolkit/mat.h"

// Reads rows x cols numbers in row order from the text file at path into a new
// mat; on failure prints its message to standard output and exits with status 1.
mat load_TXT(const char *path, int rows, int cols);

// Reads numbers from f into m in row order, each as fscanf's "%lf\t" would,
// until m is full, the input ends or a token is no number. Returns how many
// elements were stored. No text after the last value stored is interpreted
// beyond what reading that value itself takes.
int read_field(FILE *f, mat m);

// The iterative two-sided Grubbs test at significance level alpha: a new ivec
// of the outliers' positions in ascending order, together with every position
// whose value is NaN. The values stay the caller's, unchanged.
ivec outlier_sieve_fn(vec values, double alpha);

// outlier_sieve_fn with its working sizes open, for tests: sequences of at
// least min_fast values are decided from the ends gathered in one pass,
// starting with ends values kept at each end. Every choice gives the same
// result; only the work done differs. When order is not null, the positions
// taken out are appended to it in the order the iterations took them.
ivec outlier_sieve_tuned(vec values, double alpha, int min_fast, int ends, std::vector<int> *order);

#endif // VEXARO_TOOL_H
