// The certificate checks of the fast Grubbs test, internal to the engine.
// Built with VEXARO_CHECK_CERTIFICATES (a CMake option, on in the sanitizer
// build), every bound the test hands to a decision is checked against the
// quantity it bounds, computed afresh the plain way: the plain iteration's
// own sum, mean, standard deviation, deviations and G, and the real sums A
// and B (to within far less than any allowance). A bound that does not
// contain its quantity ends the program with a message naming the lemma of
// docs/grubbs_proof.md it rests on, so a change that breaks the argument
// fails a test even when no decision flips. Without the option the checks
// compile to nothing.
#ifndef VEXARO_ENGINE_GRUBBS_CHECK_HPP
#define VEXARO_ENGINE_GRUBBS_CHECK_HPP

#include <vector>

#include "engine/grubbs_positions.hpp"

namespace grubbs {

#if defined(VEXARO_CHECK_CERTIFICATES)
constexpr bool check_certificates = true;
#else
constexpr bool check_certificates = false;
#endif

// The quantities the plain iteration forms on the values in play, y = x s in
// sequence order (every y made, none flushed): its sum, mean, sum V of the
// squared deviations, standard deviation, candidate (the first largest
// deviation's y) and G; and the real sums A = sum (y - c), B = sum (y - c)^2
// with tolerances covering their own rounding (double-double sums).
struct PlainState {
  int n = 0;
  double sum = 0, mean = 0, v = 0, sd = 0, candidate = 0, g = 0;
  double a_hi = 0, a_lo = 0, a_tol = 0, b_hi = 0, b_lo = 0, b_tol = 0;
};
PlainState plain_state(const double *x, const std::vector<int> &removed, int length, double s, double c);

// Ends the program with "vexaro: certificate of <lemma> broken: <what> ..."
// unless lo <= value <= hi (NaN bounds never hold).
void certify(double lo, double value, double hi, const char *lemma, const char *what);
// The same for a real sum held as hi + lo to within tol.
void certify(double lo, double hi, double sum_hi, double sum_lo, double tol, const char *lemma, const char *what);
// The same for a claim that must hold.
void certify(bool holds, const char *lemma, const char *what);

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_CHECK_HPP
