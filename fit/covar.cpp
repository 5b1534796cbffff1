// The covariance matrix (A^T A)^-1 of the free parameters, formed in place from
// the pivoted QR factor R of the Jacobian, with a numerical rank decided by a
// relative tolerance.
#include <cmath>

#include "fit_core.hpp"

using namespace vx::fit;

extern "C" {

// Inverts R up to the first diagonal element at or below tol * |R(0, 0)|
// (the columns are pivoted by decreasing norm, so everything from there on is
// taken as dependent), forms R^-1 R^-T, then undoes the pivoting into the
// lower triangle and mirrors it, which makes the result exactly symmetric.
int mp_covar(int n, double *r, int ld, const int *perm, double tol, double *w) {
  if (n <= 0) return 0;
  double tau = tol * std::fabs(at(r, ld, 0, 0));
  int last = -1;
  for (int k = 0; k < n; k++) {
    if (std::fabs(at(r, ld, k, k)) <= tau) break;
    at(r, ld, k, k) = 1.0 / at(r, ld, k, k);
    for (int j = 0; j < k; j++) {
      double t = at(r, ld, k, k) * at(r, ld, j, k);
      at(r, ld, j, k) = 0.0;
      for (int i = 0; i <= j; i++) at(r, ld, i, k) -= t * at(r, ld, i, j);
    }
    last = k;
  }

  for (int k = 0; k <= last; k++) {
    for (int j = 0; j < k; j++) {
      double t = at(r, ld, j, k);
      for (int i = 0; i <= j; i++) at(r, ld, i, j) += t * at(r, ld, i, k);
    }
    double t = at(r, ld, k, k);
    for (int i = 0; i <= k; i++) at(r, ld, i, k) *= t;
  }

  for (int j = 0; j < n; j++) {
    int a = perm[j];
    for (int i = 0; i <= j; i++) {
      if (j > last) at(r, ld, i, j) = 0.0;
      int b = perm[i];
      if (b > a) at(r, ld, b, a) = at(r, ld, i, j);
      if (b < a) at(r, ld, a, b) = at(r, ld, i, j);
    }
    w[a] = at(r, ld, j, j);
  }

  for (int j = 0; j < n; j++) {
    for (int i = 0; i < j; i++) at(r, ld, i, j) = at(r, ld, j, i);
    at(r, ld, j, j) = w[j];
  }
  return 0;
}

} // extern "C"
