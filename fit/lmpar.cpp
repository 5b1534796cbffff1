// The damped least-squares step of each trial: the Levenberg-Marquardt
// parameter search and the solve for one damping value by Givens rotations,
// both working on the triangular factor inside the driver's Jacobian array.
#include <cmath>

#include "fit_core.hpp"

using namespace vx::fit;

extern "C" {

// Eliminates the rows of the diagonal matrix d from R one by one with Givens
// rotations, giving the triangular S of the damped normal equations, then
// back-substitutes. R's diagonal is saved in x while S's diagonal is built in
// its place, and restored afterwards.
void mp_qrsolv(int n, double *r, int ld, const int *perm, const double *d, const double *c,
               double *x, double *s_diag, double *w) {
  for (int j = 0; j < n; j++) {
    for (int i = j; i < n; i++) at(r, ld, i, j) = at(r, ld, j, i);
    x[j] = at(r, ld, j, j);
    w[j] = c[j];
  }

  for (int j = 0; j < n; j++) {
    int l = perm[j];
    if (d[l] != 0.0) {
      for (int k = j; k < n; k++) s_diag[k] = 0.0;
      s_diag[j] = d[l];
      double rho = 0.0;
      for (int k = j; k < n; k++) {
        if (s_diag[k] == 0.0) continue;
        double &rkk = at(r, ld, k, k);
        double sin, cos;
        // The factors 0.5 and 0.25 keep the square of a large ratio from overflowing.
        if (std::fabs(rkk) < std::fabs(s_diag[k])) {
          double cot = rkk / s_diag[k];
          sin = 0.5 / std::sqrt(0.25 + 0.25 * (cot * cot));
          cos = sin * cot;
        } else {
          double tan = s_diag[k] / rkk;
          cos = 0.5 / std::sqrt(0.25 + 0.25 * (tan * tan));
          sin = cos * tan;
        }
        rkk = cos * rkk + sin * s_diag[k];
        double t = cos * w[k] + sin * rho;
        rho = -sin * w[k] + cos * rho;
        w[k] = t;
        for (int i = k + 1; i < n; i++) {
          double &rik = at(r, ld, i, k);
          t = cos * rik + sin * s_diag[i];
          s_diag[i] = -sin * rik + cos * s_diag[i];
          rik = t;
        }
      }
    }
    s_diag[j] = at(r, ld, j, j);
    at(r, ld, j, j) = x[j];
  }

  int rank = n;
  for (int j = 0; j < n; j++) {
    if (s_diag[j] == 0.0 && rank == n) rank = j;
    if (rank < n) w[j] = 0.0;
  }
  for (int j = rank - 1; j >= 0; j--) {
    double sum = 0.0;
    for (int i = j + 1; i < rank; i++) sum += at(r, ld, i, j) * w[i];
    w[j] = (w[j] - sum) / s_diag[j];
  }
  for (int j = 0; j < n; j++) x[perm[j]] = w[j];
}

// Searches the damping value lambda for which the scaled step length ||D x||
// comes within 10 % of delta, keeping it between a lower and an upper bound
// that each Newton correction narrows; at most ten damped solves. A short
// enough Gauss-Newton step is returned undamped with lambda 0.
void mp_lmpar(int n, double *r, int ld, const int *perm, const int *free_list, const double *scale,
              const double *c, double delta, double *lambda, double *x, double *s_diag, double *u,
              double *v) {
  // Scale factor of free parameter j, and of the parameter in pivoted column j.
  auto scale_of = [&](int j) { return scale[free_list[j]]; };

  // Gauss-Newton direction, components from the first zero diagonal on set to 0.
  int rank = n;
  for (int j = 0; j < n; j++) {
    u[j] = c[j];
    if (at(r, ld, j, j) == 0.0 && rank == n) rank = j;
    if (rank < n) u[j] = 0.0;
  }
  for (int j = rank - 1; j >= 0; j--) {
    u[j] /= at(r, ld, j, j);
    double t = u[j];
    for (int i = 0; i < j; i++) u[i] -= at(r, ld, i, j) * t;
  }
  for (int j = 0; j < n; j++) x[perm[j]] = u[j];

  int iterations = 0;
  for (int j = 0; j < n; j++) v[j] = scale_of(j) * x[j];
  double len = mp_enorm(n, v);
  double phi = len - delta;
  if (phi <= 0.1 * delta) {
    *lambda = 0.0;
    return;
  }

  // Lower bound from the Newton step at lambda 0; only defined at full rank.
  double lambda_low = 0.0;
  if (rank == n) {
    for (int j = 0; j < n; j++) {
      int l = perm[j];
      u[j] = scale_of(l) * (v[l] / len);
    }
    for (int j = 0; j < n; j++) {
      double sum = 0.0;
      for (int i = 0; i < j; i++) sum += at(r, ld, i, j) * u[i];
      u[j] = (u[j] - sum) / at(r, ld, j, j);
    }
    double t = mp_enorm(n, u);
    lambda_low = ((phi / delta) / t) / t;
  }

  // Upper bound from the scaled gradient.
  for (int j = 0; j < n; j++) {
    double sum = 0.0;
    for (int i = 0; i <= j; i++) sum += at(r, ld, i, j) * c[i];
    u[j] = sum / scale_of(perm[j]);
  }
  double gnorm = mp_enorm(n, u);
  double lambda_high = gnorm / delta;
  if (lambda_high == 0.0) lambda_high = smallest_magnitude / mp_dmin1(delta, 0.1);

  double lam = mp_dmax1(*lambda, lambda_low);
  lam = mp_dmin1(lam, lambda_high);
  if (lam == 0.0) lam = gnorm / len;

  for (;;) {
    iterations++;
    if (lam == 0.0) lam = mp_dmax1(smallest_magnitude, 0.001 * lambda_high);
    double root = std::sqrt(lam);
    for (int j = 0; j < n; j++) u[j] = root * scale_of(j);
    mp_qrsolv(n, r, ld, perm, u, c, x, s_diag, v);
    for (int j = 0; j < n; j++) v[j] = scale_of(j) * x[j];
    len = mp_enorm(n, v);
    double phi_old = phi;
    phi = len - delta;
    if (std::fabs(phi) <= 0.1 * delta || (lambda_low == 0.0 && phi <= phi_old && phi_old < 0.0) ||
        iterations == 10)
      break;

    // Newton correction of lambda through the new factor S.
    for (int j = 0; j < n; j++) {
      int l = perm[j];
      u[j] = scale_of(l) * (v[l] / len);
    }
    for (int j = 0; j < n; j++) {
      u[j] /= s_diag[j];
      double t = u[j];
      for (int i = j + 1; i < n; i++) u[i] -= at(r, ld, i, j) * t;
    }
    double t = mp_enorm(n, u);
    double correction = ((phi / delta) / t) / t;
    if (phi > 0.0) lambda_low = mp_dmax1(lambda_low, lam);
    if (phi < 0.0) lambda_high = mp_dmin1(lambda_high, lam);
    lam = mp_dmax1(lambda_low, lam + correction);
  }
  *lambda = lam;
}

}  // extern "C"
