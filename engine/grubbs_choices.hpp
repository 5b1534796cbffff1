// The choices of the Grubbs test beyond alpha: which end a candidate comes
// from, a cap on the values taken out, the critical value fixed at the whole
// length or recomputed from the values in play, and Rosner's generalized
// ESD test in place of the iterative Grubbs test; what the test says about
// them (a reached cap, the generalized test's R_i and lambda_i); the plain
// form of every choice (grubbs_plain_choices.cpp) and the fast test under
// them (grubbs.cpp).
#ifndef VEXARO_ENGINE_GRUBBS_CHOICES_HPP
#define VEXARO_ENGINE_GRUBBS_CHOICES_HPP

#include <vector>

#include "engine/engine.hpp"

// The end a candidate is taken from: both (the value farthest from the mean,
// G = |x - mean| / sd), high (the largest value, G = (x - mean) / sd) or low
// (the smallest, G = (mean - x) / sd). A one-sided test's critical value
// takes alpha / N in place of alpha / (2N).
enum class GrubbsSide { both, high, low };
// The critical value's N: every position, fixed for all iterations, or the
// finite values still in play at each iteration.
enum class GrubbsCritical { fixed, in_play };
// The iterative Grubbs test, or Rosner's generalized ESD test.
enum class GrubbsTest { grubbs, gesd };

struct GrubbsChoices {
  GrubbsSide side = GrubbsSide::both;
  int max_outliers = 0; // the cap K, 0 for none (the generalized test needs one)
  GrubbsCritical critical = GrubbsCritical::fixed;
  GrubbsTest test = GrubbsTest::grubbs;
  bool is_default() const {
    return side == GrubbsSide::both && max_outliers == 0 && critical == GrubbsCritical::fixed &&
           test == GrubbsTest::grubbs;
  }
};

// What the test says about its choices beyond the positions.
struct GrubbsOutcome {
  // The cap was reached: K values were taken out (the generalized test: its
  // answer is K outliers, as many as the cap lets it find).
  bool capped = false;
  // The generalized test's statistics R_i and critical values lambda_i,
  // i = 1.. as far as they were formed (K, or fewer where fewer than three
  // values would be left in play); empty for the Grubbs test.
  std::vector<double> r, lambda;
  // The critical value for the values left in play when the test ended, at
  // the level and side the test used (the whole length's for a fixed one).
  double final_critical = 0;
};

// The plain form of every choice, as the plain iteration (grubbs_plain.cpp)
// makes the default: the values in play rebuilt each iteration, scaled by
// the power of two of their own largest magnitude, the mean, the
// deviations, the sum of their squares, the candidate the first position
// with the largest deviation toward the side's end(s). The default choices
// give outlier_sieve_plain's result, order and steps bit for bit. order,
// steps and outcome are filled when not null; a step's g and g_crit are R_i
// and lambda_i for the generalized test, its taken whether the value is
// among the outliers.
ivec outlier_sieve_plain_choices(vec values, double alpha, const GrubbsChoices &choices, std::vector<int> *order,
                                 std::vector<GrubbsStep> *steps, GrubbsOutcome *outcome);

// The generalized ESD test on its fast form (grubbs_gesd.cpp): the plain
// form's (outlier_sieve_plain_choices under GrubbsTest::gesd) positions,
// order, steps and outcome, R_i and lambda_i bit for bit, from a few passes
// over the values for all i together. Fields of fewer than a few times the
// ends' size run on the plain form itself. ends: the values gathered at
// each end (-1: the cap and a few more), and on_fast (when not null), told
// whether the fast form ran, open for tests.
ivec outlier_sieve_gesd(const double *values, int n, double alpha, const GrubbsChoices &choices,
                        std::vector<int> *order, std::vector<GrubbsStep> *steps, GrubbsOutcome *outcome, int ends = -1,
                        bool *on_fast = nullptr);

// The fast test (outlier_sieve_values) under choices: the same positions,
// order of removal and outcome as outlier_sieve_plain_choices. It runs on
// the certified fast form for every side, cap and critical value; the
// generalized test on its own fast form (outlier_sieve_gesd).
ivec outlier_sieve_choices(const double *values, int n, double alpha, const GrubbsChoices &choices,
                           GrubbsSummary *summary, std::vector<GrubbsDecision> *trace, GrubbsOutcome *outcome,
                           std::vector<int> *order = nullptr);

// The fast test itself under choices other than the generalized test, its
// working sizes open for tests (min_fast, ends and stretch as outlier_sieve_tuned's,
// -1 for the defaults); capped receives whether the cap stopped it. The
// summary's critical value is the one its last iteration compared with.
ivec outlier_sieve_fast_choices(const double *values, int n, double alpha, const GrubbsChoices &choices,
                                GrubbsSummary *summary, std::vector<GrubbsDecision> *trace, std::vector<int> *order,
                                bool *capped, int min_fast = -1, int ends = -1, int stretch = -1);

#endif // VEXARO_ENGINE_GRUBBS_CHOICES_HPP
