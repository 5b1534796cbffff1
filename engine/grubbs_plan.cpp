// The gathering plan of the fast Grubbs test (grubbs_plan.hpp): estimates
// that size gatherings and never decide.
#include "engine/grubbs_plan.hpp"

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

namespace grubbs {

double expected_takes(const std::vector<double> &sample, const InPlay &in_play, double g_crit) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const size_t m = std::min(sample.size(), size_t(1) << 13);
  const double inside = in_play.count - in_play.top_live - in_play.bottom_live;
  if (m < 64 || !(inside > 0)) return 0;
  // Most sequences give up little beyond their ends' groups: when no
  // sample value lies g_crit deviations from the sample's mean, the rough
  // run stops at its first step, and the sample need not be sorted (a
  // deviation whose square overflows says nothing: the rough run is made).
  {
    double least = infinity, most = -infinity, sum = 0, squares = 0;
    for (size_t i = 0; i < m; i++) {
      least = std::min(least, sample[i]);
      most = std::max(most, sample[i]);
      sum += sample[i];
    }
    const double mean = sum / double(m);
    for (size_t i = 0; i < m; i++) squares += (sample[i] - mean) * (sample[i] - mean);
    const double sd = std::sqrt(squares / double(m - 1));
    if (sd <= DBL_MAX && !(std::max(most - mean, mean - least) > g_crit * sd))
      return std::max(in_play.top_live, in_play.bottom_live);
  }
  std::vector<double> t(sample.begin(), sample.begin() + std::ptrdiff_t(m));
  std::sort(t.begin(), t.end());
  // prefix sums of the sample less its median, so that they do not cancel
  const double c = t[m / 2];
  std::vector<double> s1(m + 1, 0.0), s2(m + 1, 0.0);
  for (size_t i = 0; i < m; i++) {
    s1[i + 1] = s1[i] + (t[i] - c);
    s2[i + 1] = s2[i] + (t[i] - c) * (t[i] - c);
  }
  size_t lo = 0, hi = m - 1;
  while (hi > lo + 2) {
    const double k = double(hi - lo + 1), a = s1[hi + 1] - s1[lo], b = s2[hi + 1] - s2[lo];
    const double mean = a / k, sd = std::sqrt(std::max(0.0, (b - a * mean) / (k - 1)));
    const double up_dev = (t[hi] - c) - mean, down_dev = mean - (t[lo] - c);
    if (!(std::max(up_dev, down_dev) > g_crit * sd)) break;
    if (up_dev >= down_dev) hi--;
    else lo++;
  }
  const double w = inside / double(m);
  return std::max(in_play.top_live + w * double(m - 1 - hi), in_play.bottom_live + w * double(lo));
}

void seed_cuts(std::vector<double> sample, int keep, const InPlay &in_play, double *top_above, double *bottom_below) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  *top_above = -infinity;
  *bottom_below = infinity;
  constexpr int least_beyond = 16;
  const double m = double(sample.size());
  const double live[2] = {in_play.top_live, in_play.bottom_live};
  // the values in play between the ends
  const double inside = in_play.count - live[0] - live[1];
  for (int end = 0; end < 2; end++) {
    const double want = 1.25 * keep - live[end];
    if (!(inside > 0) || want <= 0) continue;
    const double r = std::floor(want / inside * m);
    if (r < least_beyond || r >= m) continue;
    auto nth = sample.begin() + std::ptrdiff_t(r);
    if (end == 0) {
      std::nth_element(sample.begin(), nth, sample.end(), std::greater<double>());
      *top_above = *nth;
    } else {
      std::nth_element(sample.begin(), nth, sample.end());
      *bottom_below = *nth;
    }
  }
}

} // namespace grubbs
