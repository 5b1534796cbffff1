// Holds the fast test's trace to the plain iteration's steps on one field:
// the same iterations with the same values in play, the same position, value
// and verdict, the plain G within the certified bounds (and equal to them
// where the test decided the iteration exactly).
#ifndef VEXARO_TESTS_TOOL_TRACE_CHECK_HPP
#define VEXARO_TESTS_TOOL_TRACE_CHECK_HPP

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/grubbs_tuned.hpp"

// The bits of v, so that -0 and 0 stay apart.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What the check saw: the iterations, and those the bounds decided (their
// bounds apart).
struct TraceCount {
  int steps = 0, bounded = 0;
};

// The fast test's trace of x under the given working sizes against steps
// (the plain iteration's on the same x and alpha). With exact set every
// iteration must have been decided exactly: both bounds G itself.
inline TraceCount expect_trace_holds(const std::vector<double> &x, double alpha, int min_fast, int ends, int stretch,
                                     const std::vector<GrubbsStep> &steps, bool exact, const std::string &what) {
  vec v = vec_new(int(x.size()));
  for (size_t i = 0; i < x.size(); i++) v[i] = x[i];
  std::vector<GrubbsDecision> trace;
  ivec r = outlier_sieve_traced_tuned(v, alpha, min_fast, ends, &trace, stretch);
  ivec_delete(r);
  vec_delete(v);
  TraceCount count;
  EXPECT_EQ(trace.size(), steps.size()) << what;
  for (size_t i = 0; i < trace.size() && i < steps.size(); i++) {
    const GrubbsDecision &d = trace[i];
    const GrubbsStep &s = steps[i];
    const std::string at = what + ", iteration " + std::to_string(s.iteration);
    EXPECT_EQ(d.iteration, s.iteration) << at;
    EXPECT_EQ(d.in_play, s.in_play) << at;
    EXPECT_EQ(d.position, s.position) << at;
    EXPECT_TRUE(same_bits(d.value, s.value)) << at << ": " << d.value << " for " << s.value;
    EXPECT_TRUE(same_bits(d.g_crit, s.g_crit)) << at;
    EXPECT_EQ(d.taken, s.taken) << at;
    if (std::isnan(s.g)) {
      EXPECT_TRUE(std::isnan(d.g_low) && std::isnan(d.g_high))
          << at << ": G NaN, bounds " << d.g_low << " " << d.g_high;
    } else {
      EXPECT_LE(d.g_low, s.g) << at;
      EXPECT_GE(d.g_high, s.g) << at;
    }
    if (exact) {
      EXPECT_TRUE(same_bits(d.g_low, s.g) && same_bits(d.g_high, s.g)) << at << ": " << d.g_low << " " << d.g_high;
    }
    count.steps++;
    count.bounded += d.g_low != d.g_high ? 1 : 0;
  }
  return count;
}

#endif // VEXARO_TESTS_TOOL_TRACE_CHECK_HPP
