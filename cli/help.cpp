// The texts of outlier_sieve's command line: the help, the usage lines and
// the version (VEXARO_VERSION, which the build sets from the CMake project's
// version).
#include "cli/options.hpp"

// Builds of the tool's code that do not come from the project's own CMake
// file (the fuzz targets) have no version to tell.
#ifndef VEXARO_VERSION
#define VEXARO_VERSION "unknown"
#endif

// Holds the fixed texts that main.cpp prints when no analysis is run. The version, bare usage and
// help texts go through print_text to standard output, and the exit status is 0 unless that output
// fails. The usage line follows an error message on standard error instead. VEXARO_VERSION is
// joined to its neighbours by the compiler, so it has to be a string literal.
const char version_text[] = "outlier_sieve (vexaro) " VEXARO_VERSION "\n";

// Printed straight after "outlier_sieve: " and the parser's message for a bad option, with exit
// status 2. The message gets its line break from the caller, so this text starts at the beginning
// of a line and brings its own final one.
const char usage_line[] =
    "usage: outlier_sieve [OPTION]... file.txt SizeX SizeY alpha\n"
    "Try 'outlier_sieve --help' for more information.\n";

// The answer to CliAction::bare_usage, which counts as success: it goes to standard output, where
// usage_line goes to standard error with status 2.
const char bare_usage_text[] =
    "wrong number of arguments...\n"
    "example:\n ./outlier_sieve file.txt SizeX SizeY alpha\n"
    "example:\n ./outlier_sieve file.txt 64 64 0.05\n";

// Holds bare percent signs, as in "P % SizeX" and "(%.Ng)", so it must be written as plain text
// and never passed as a printf format. The position rule it states is the column order the
// engine's results use: with SizeX 64, position 130 is row 130 % 64 = 2 and column 130 / 64 = 2,
// and back again 2 * 64 + 2 = 130. The exit statuses listed at its end repeat what
// run_command_line returns, so a change there has to be made here too.
const char help_text[] =
    "Usage: outlier_sieve [OPTION]... file.txt SizeX SizeY alpha\n"
    "\n"
    "Reads a field of SizeX x SizeY real numbers, fits a Gaussian with a constant\n"
    "offset to the histogram of its values and finds its outliers with an\n"
    "iterative two-sided Grubbs test.\n"
    "\n"
    "Arguments, in this order:\n"
    "  file.txt  plain text holding at least SizeX x SizeY numbers in row order,\n"
    "            separated by any white space; - reads standard input\n"
    "  SizeX     the number of rows, a whole decimal number (digits, an optional +)\n"
    "  SizeY     the number of values per row, a whole decimal number\n"
    "  alpha     the test's two-sided significance level, strictly between 0 and 1\n"
    "\n"
    "The fit: p0 + p1*exp(-(x - p2)^2 / (2*p3^2)), by Levenberg-Marquardt least\n"
    "squares with all four parameters free, to the 256-bin histogram of the\n"
    "field's finite values, each bin placed at its lower edge; only the bins the\n"
    "histogram reaches take part.\n"
    "\n"
    "The report, on standard output:\n"
    "  Gaussian parameters => p: P0 P1 P2 P3\n"
    "           the fitted offset p0 and height p1 (in counts per bin), centre p2\n"
    "           and width p3 (in the field's units)\n"
    "  corrcoef: R\n"
    "           the correlation coefficient between the histogram's counts and\n"
    "           the fitted curve\n"
    "  idx:     the positions of the outliers and of the NaN and infinite values,\n"
    "           ascending, one per line\n"
    "  outliers:\n"
    "           the values at those positions, in the same order\n"
    "Numbers are printed with six decimals (%lf) unless --digits is given.\n"
    "The values are taken column by column: position P is row P % SizeX and\n"
    "column P / SizeX (both counted from 0); row r, column c is position\n"
    "c * SizeX + r.\n"
    "When the fit means nothing (no convergence, too few bins holding counts,\n"
    "parameters beyond the data, or a curve well below zero), one line on standard\n"
    "error says why; the report is written all the same.\n"
    "\n"
    "Options (anywhere before --; values as --name=VALUE or --name VALUE):\n"
    "  -h, --help      print this help and exit\n"
    "      --version   print the name and version and exit\n"
    "      --json      write one JSON document instead of the text report\n"
    "      --trace     one line per Grubbs iteration on standard error (and in\n"
    "                  the JSON document with --json): the candidate, bounds on\n"
    "                  its G and the verdict, as the test decided them\n"
    "      --trace=exact\n"
    "                  the same lines with the mean, the standard deviation and G\n"
    "                  as the plain iteration computes them; takes a pass over the\n"
    "                  values per iteration\n"
    "      --digits N  print the report's numbers with N significant digits\n"
    "                  (%.Ng), N from 1 to 17, instead of six decimals\n"
    "      --plot FILE write the histogram with the fitted curve as SVG to FILE,\n"
    "                  a name ending in .svg\n"
    "      --map FILE  write the field as a PNG picture to FILE, a name ending in\n"
    "                  .png: values in grey, outliers red and ringed, NaN blue,\n"
    "                  +inf magenta, -inf cyan\n"
    "      --          end of the options: every later argument is an argument\n"
    "\n"
    "Exit status:\n"
    "  0  the report was written; also --help, --version, and a call without\n"
    "     options and with a wrong number of arguments (the usage text)\n"
    "  1  SizeX, SizeY or alpha refused, the field could not be read, or the\n"
    "     report, the trace or a picture could not be written\n"
    "  2  an unknown option, an option without its value, a wrong number of\n"
    "     arguments together with an option, or a --plot or --map that would\n"
    "     overwrite the input or the other picture or lacks its suffix\n";
