#include <vector>
#include "toolkit/mat.h"
#include "toolkit/vec.h"
#include "tool/tool.h"
// One iteration of the Grubbs test as the plain form makes it, in the field's units.
struct grubbs_step {
  int iteration;   // 1, 2, ...
  int in_play;     // n, the values in play
  double mean;     // their mean
  double sd;       // their standard deviation (two-pass, divisor n - 1)
  int position;    // the position taken out, or that would be taken out
  double value;    // the candidate value
  double g;        // the statistic
  double g_crit;   // the critical value
  bool taken;      // g > g_crit
};
struct grubbs_summary {
  int n;              // N, the total length
  double g_crit;      // the critical value
  int iterations;     // iterations made
  double last_mean;   // mean of the values in play at the last iteration (NaN when none)
  double last_sd;     // their standard deviation (NaN when none)
};
ivec outlier_sieve_plain(vec values, double alpha, std::vector<int> *order, std::vector<grubbs_step> *steps);
ivec outlier_sieve_summary(vec values, double alpha, grubbs_summary *summary);
// Pictures (another helper implements them): false when the file could not be written (errno set).
struct plot_input {
  const char *title;              // the field file's name
  mat hist;                       // 256 x 3: lower edges, counts, curve; rows beyond fit->reached are zero
  const gauss_fit_report *fit;
  double accept_lo, accept_hi;    // last iteration's mean -/+ critical value x standard deviation (NaN when none)
  const double *outlier_values;   // the finite outliers' values
  int n_outliers;
};
bool write_plot_svg(const char *path, const plot_input *in);
struct map_input {
  const double *values;           // the field in column order: row r, column c at c * rows + r
  int rows, cols;
  const int *positions;           // the test's result: outliers, NaN and infinite positions, ascending
  int n_positions;
};
bool write_map_png(const char *path, const map_input *in);
