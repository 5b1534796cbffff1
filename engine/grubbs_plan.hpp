// The gathering plan of the fast Grubbs test, internal to the engine:
// heuristics that size work (how many values an end keeps, where a
// gathering's cuts start, which values a sample holds). Invariant: they size
// work and never decide; any answer they give leaves every decision, and so
// the result, unchanged.
#ifndef VEXARO_ENGINE_GRUBBS_PLAN_HPP
#define VEXARO_ENGINE_GRUBBS_PLAN_HPP

#include <algorithm>
#include <cstdint>
#include <vector>

namespace grubbs {

// A gathering sized from an estimate keeps this many values for each one the
// estimate expects an end to give up.
constexpr double take_room = 1.4;

// What the plan knows of the values in play: how many, and how many the
// ends' groups still hold.
struct InPlay {
  double count, top_live, bottom_live;
};

// The values that keep accepts among about size values spread evenly over
// the n values of x; *seen, when given, counts the values looked at.
template <class Keep>
std::vector<double> spread_sample(const double *x, int n, int size, Keep keep, int *seen = nullptr) {
  const int step = std::max(1, n / size);
  std::vector<double> sample;
  sample.reserve(size_t(n / step + 1));
  // Values this far apart each miss the caches: the read some steps
  // ahead is started early, so that the misses overlap.
  const int64_t ahead = int64_t(64) * step;
  int looked = 0;
  for (int i = 0; i < n; i += step, looked++) {
    if (i + ahead < n) __builtin_prefetch(x + i + ahead);
    if (keep(x[i])) sample.push_back(x[i]);
  }
  if (seen) *seen = looked;
  return sample;
}

// How many values the test looks set to take out at the end that gives up
// the most: a rough run of it on part of the sample of the values between
// the ends, each sample value standing for its share of them, and the
// mean and spread taken from the sample values left (heavy tails make the
// sample's largest values stand for far too many, so they must not weigh
// on the rest), the ends' groups in play counted as taken first.
double expected_takes(const std::vector<double> &sample, const InPlay &in_play, double g_crit);

// Cuts to start a gathering of keep values an end with, from a sample of
// the values in play between the ends: each where about 1.25 keep values in
// play lie beyond it, so that the gathering offers few more values than it
// keeps. A cut that comes out too far out only leaves fewer values gathered
// (the test gathers again when they run out), one too far in only costs
// time; an end the sample cannot place gets no cut (an infinite one).
void seed_cuts(std::vector<double> sample, int keep, const InPlay &in_play, double *top_above, double *bottom_below);

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_PLAN_HPP
