// The sum s = 0; s = s + t[i] for i in order, rounded after every addition,
// computed on several threads with the same result bit for bit.
//
// Why it can be shared: while the running sum stays inside one binade
// [2^e, 2^(e+1)) (or its negative), every partial sum is a multiple of that
// binade's ulp U = 2^(e-52), and adding a term t rounds to
// s + U * q with q = t / U rounded to the nearest integer, whatever s is,
// unless t / U lies exactly halfway between two integers (then the even
// result wins, which depends on s). So a stretch of terms moves the sum by
// U times an integer sum, which any thread can form once U is known; the
// threads guess U for each stretch from an approximate prefix sum, and the
// guess is checked exactly when the stretches are joined in order: the
// running sum at the stretch's start must lie in the guessed binade, no
// halfway term may occur, and every partial sum s + U * P_k must stay at
// least one ulp inside the binade (then the exact s + t_k lies within half
// an ulp of s + U * P_k and strictly inside the binade, where the multiples
// of U are the representable numbers, so it rounds there). A stretch whose
// guess fails is added term by term from the exact sum at its start, as the
// plain loop adds it. Plain form: that loop over all terms, which the tests
// hold this to bit for bit.
#ifndef VEXARO_ENGINE_SEQUENTIAL_SUM_HPP
#define VEXARO_ENGINE_SEQUENTIAL_SUM_HPP

#include <climits>
#include <cmath>
#include <cstdint>

namespace sequential_sum {

// A stretch's terms in units of a guessed ulp: their integer sum and the
// least and largest partial sums, or !ok when a term is halfway between two
// integers or too large for the integers to stay exact.
struct GridSum {
  double inv_ulp = 0; // 1 / U, a power of two; 0: no guess, the stretch is added term by term
  int64_t sum = 0, least = INT64_MAX, most = INT64_MIN;
  bool ok = true;

  // Terms below 2^48 ulps keep 2^14 partial sums within int64 and the
  // rounding trick below exact.
  static constexpr double term_limit = 0x1p48;
  static constexpr double round_shift = 0x1.8p52; // adding and subtracting it rounds to an integer, ties to even

  // checked false: the caller has bounded |t| * inv_ulp below term_limit
  // for every term of the stretch, and the check is left out.
  template <bool checked = true> void add(double t) {
    const double r = t * inv_ulp; // exact: a power of two, the result far from overflow and underflow when it counts
    if (checked && !(std::fabs(r) < term_limit)) {
      ok = false;
      return;
    }
    const double q = (r + round_shift) - round_shift;
    ok &= std::fabs(r - q) != 0.5; // r - q is exact: both lie within one unit of each other below 2^48
    sum += int64_t(q);
    least = sum < least ? sum : least;
    most = sum > most ? sum : most;
  }
};

// Binades the grid handles: U = 2^(e-52) and 1 / U normal, 2^(e+1) finite.
constexpr int least_exponent = -960, most_exponent = 1020;

// The exponent e with 2^e <= |x| < 2^(e+1), or INT_MIN when x is zero, not
// finite, or outside the binades the grid handles.
inline int binade_of(double x) {
  if (!(std::fabs(x) > 0) || !std::isfinite(x)) return INT_MIN;
  const int e = std::ilogb(x);
  return e < least_exponent || e > most_exponent ? INT_MIN : e;
}

// The stretch's grid for an approximate running sum at its start.
inline GridSum grid_for(double approximate_start) {
  GridSum g;
  const int e = binade_of(approximate_start);
  g.inv_ulp = e == INT_MIN ? 0 : std::ldexp(1.0, 52 - e);
  g.ok = e != INT_MIN;
  return g;
}

// The running sum s after a stretch whose grid g was formed with the guess
// that s lies in its binade: true and *s moved when the guess holds (see the
// file's first comment), false and *s untouched when the stretch must be
// added term by term.
inline bool join(double *s, const GridSum &g) {
  if (!g.ok) return false;
  if (g.least > g.most) return true;    // no terms
  const double scaled = *s * g.inv_ulp; // exact: a power of two
  // Not in the guessed binade (which also keeps the conversion below defined).
  if (!(std::fabs(scaled) >= 0x1p52 && std::fabs(scaled) < 0x1p53)) return false;
  const int64_t start = int64_t(scaled);
  constexpr int64_t low = (int64_t(1) << 52) + 1, high = (int64_t(1) << 53) - 1;
  if (start > 0 ? !(start + g.least >= low && start + g.most <= high)
                : !(start + g.most <= -low && start + g.least >= -high))
    return false;
  *s = double(start + g.sum) / g.inv_ulp; // exact: below 2^53 in magnitude, divided by a power of two
  return true;
}

} // namespace sequential_sum

#endif // VEXARO_ENGINE_SEQUENTIAL_SUM_HPP
