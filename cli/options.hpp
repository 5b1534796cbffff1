// The command line of outlier_sieve: options in GNU style anywhere before
// "--", then the arguments, each read whole: file, SizeX, SizeY and alpha, or
// file and alpha for an image or array file, whose sizes it declares.
#ifndef VEXARO_CLI_OPTIONS_HPP
#define VEXARO_CLI_OPTIONS_HPP

#include <cstddef>

#include "engine/grubbs_choices.hpp"

struct RunOptions {
  const char *path = nullptr; // the field file, "-" for standard input
  int rows = 0, cols = 0;     // SizeX, SizeY; 0 for FILE alpha, the sizes from the file
  // --hdu, --plane, --channel of an image file; -1 when not given
  int hdu = -1, plane = -1, channel = -1;
  double alpha = 0;
  bool json = false;            // one JSON document instead of the text report
  bool trace = false;           // the Grubbs iterations on standard error
  bool trace_exact = false;     // as the plain iteration makes them (--trace=exact)
  int digits = 0;               // significant digits of the text report, 0: six decimals
  const char *plot = nullptr;   // SVG picture of histogram and fit
  const char *map = nullptr;    // PNG picture of the field
  const char *mask = nullptr;   // the field's flags (--mask)
  const char *clean = nullptr;  // the field with its outliers NaN (--clean)
  const char *ignore = nullptr; // the bad-pixel mask read (--ignore)
  GrubbsChoices choices;        // --side, --max-outliers, --test, --critical
  int local = 0;                // --local: the running median's window taken off before the analysis, 0: none
  int grow = 0;                 // --grow: --mask and --clean take the values this near an outlier too
};

// What the command line asks for.
enum class CliAction {
  run,          // options filled: run the analysis
  help,         // print the help, exit 0
  version,      // print the version, exit 0
  bare_usage,   // no option and not two or four arguments: the three usage lines, exit 0
  bad_option,   // message names the problem (standard error, then the usage), exit 2
  bad_argument, // message is the argument's own line (standard output), exit 1
  bad_setting,  // message names the problem (standard error), exit 1
};

// Reads argv into *o. For CliAction::bad_option, CliAction::bad_argument and CliAction::bad_setting, message (n
// bytes) receives the one line to print, without its line end.
CliAction parse_command_line(int argc, char **argv, RunOptions *o, char *message, size_t n);

// A decimal integer written whole: an optional '+', then digits, nothing
// else, within the int range.
bool parse_whole_int(const char *s, int *out);

// Whether the test has a finite critical value at level alpha for a field of
// n values, one-sided or two-sided (fields of fewer than three values pass:
// that is not alpha's doing).
bool critical_value_finite(int n, double alpha, bool one_sided);

// One number written whole as strtod reads it, nothing before or after it.
bool parse_whole_double(const char *s, double *out);

// The help text of --help.
extern const char help_text[];
// The one-line usage printed after an option problem.
extern const char usage_line[];
// The three lines of the bare call with a wrong argument count.
extern const char bare_usage_text[];
// "outlier_sieve (vexaro) VERSION\n"
extern const char version_text[];

#endif // VEXARO_CLI_OPTIONS_HPP
