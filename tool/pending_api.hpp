#ifndef VEXARO_TOOL_PENDING_API_HPP
#define VEXARO_TOOL_PENDING_API_HPP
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
#endif
