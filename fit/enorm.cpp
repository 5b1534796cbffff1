// The fitter's Euclidean norm, which sums squares in three magnitude ranges so
// that no square overflows or underflows, and its small min/max helpers.
#include <cmath>

#include "fit_core.hpp"

using namespace vx::fit;

extern "C" {

double mp_dmax1(double a, double b) { return a >= b ? a : b; }
double mp_dmin1(double a, double b) { return a <= b ? a : b; }
int mp_min0(int a, int b) { return a <= b ? a : b; }

// Elements above the large threshold are summed relative to the largest of
// them, those not above the small threshold relative to the largest small one;
// the rest are squared directly. The large threshold shrinks with n so that
// the middle sum cannot overflow either.
double mp_enorm(int n, const double *v) {
  if (n <= 0) return 0.0;
  const double small = std::sqrt(1.5 * smallest_magnitude) * 10.0;
  const double large = std::sqrt(largest_magnitude) * 0.1 / double(n);
  double s_large = 0.0, s_mid = 0.0, s_small = 0.0;
  double max_large = 0.0, max_small = 0.0;
  for (int i = 0; i < n; i++) {
    double a = std::fabs(v[i]);
    if (a > small && a < large) {
      s_mid += a * a;
    } else if (a > small) {
      if (a > max_large) {
        double t = max_large / a;
        s_large = 1.0 + s_large * (t * t);
        max_large = a;
      } else {
        double t = a / max_large;
        s_large += t * t;
      }
    } else if (a > max_small) {
      double t = max_small / a;
      s_small = 1.0 + s_small * (t * t);
      max_small = a;
    } else if (a != 0.0) {
      double t = a / max_small;
      s_small += t * t;
    }
  }
  if (s_large != 0.0) return max_large * std::sqrt(s_large + (s_mid / max_large) / max_large);
  if (s_mid != 0.0) {
    if (s_mid >= max_small) return std::sqrt(s_mid * (1.0 + (max_small / s_mid) * (max_small * s_small)));
    return std::sqrt(max_small * ((s_mid / max_small) + (max_small * s_small)));
  }
  return max_small * std::sqrt(s_small);
}

} // extern "C"
