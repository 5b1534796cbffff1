// The Grubbs test with its working sizes open and its work counted, for the
// tests and benchmarks that hold the fast test to the plain iteration under
// every tuning: each choice gives the same result, only the work differs.
#ifndef VEXARO_ENGINE_GRUBBS_TUNED_HPP
#define VEXARO_ENGINE_GRUBBS_TUNED_HPP

#include <vector>

#include "engine/engine.hpp"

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
  int anchors;  // bounds on the plain sum made anew from its real partial sums
  int runs;     // runs of iterations certified together (their iterations count as bounded)
  int measures; // shifts of the partial sums by the values taken out, measured for an anchor
  int pairs;    // pairs of outliers at both ends taken out together, their order settled after the iterations
};
// outlier_sieve_tuned that also counts its work into work when not null.
ivec outlier_sieve_counted(vec values, double alpha, int min_fast, int ends, std::vector<int> *order, GrubbsWork *work,
                           int stretch = grubbs_stretch_default);

#endif // VEXARO_ENGINE_GRUBBS_TUNED_HPP
