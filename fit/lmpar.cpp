// The damped least-squares step of each trial: the Levenberg-Marquardt
// parameter search and the solve for one damping value by Givens rotations,
// both working on the triangular factor inside the driver's Jacobian array.
#include <cmath>

#include "fit_core.hpp"

using namespace vx::fit;

namespace {

// The damped solves of one call; the search returns what it has after the last.
constexpr int max_damped_solves = 10;

// The triangular factor R inside the driver's Jacobian array (columns ld
// apart), its column permutation, and the scale factors by parameter number.
struct Factor {
  int n;
  double *r;
  int ld;
  const int *perm;
  const int *free_list;
  const double *scale;

  double &elem(int i, int j) const { return at(r, ld, i, j); }
  // D_j, the scale factor of free parameter j.
  double scale_of(int j) const { return scale[free_list[j]]; }
};

// The Gauss-Newton direction x = P R^-1 c, with the components from the first
// zero diagonal element of R on (in pivoted order) set to 0; returns the
// position of that element, n when there is none. u is work space.
int gauss_newton(const Factor &f, const double *c, double *x, double *u) {
  int n = f.n, rank = n;
  for (int j = 0; j < n; j++) {
    u[j] = c[j];
    if (f.elem(j, j) == 0.0 && rank == n) rank = j;
    if (rank < n) u[j] = 0.0;
  }
  for (int j = rank - 1; j >= 0; j--) {
    u[j] /= f.elem(j, j);
    double t = u[j];
    for (int i = 0; i < j; i++) u[i] -= f.elem(i, j) * t;
  }
  for (int j = 0; j < n; j++) x[f.perm[j]] = u[j];
  return rank;
}

// ||D x||, leaving D x in v.
double scaled_length(const Factor &f, const double *x, double *v) {
  for (int j = 0; j < f.n; j++) v[j] = f.scale_of(j) * x[j];
  return mp_enorm(f.n, v);
}

// u[j] = D v / len at the parameter of pivoted column j: the unit direction of
// the scaled step, in the order of R's columns.
void pivoted_direction(const Factor &f, const double *v, double len, double *u) {
  for (int j = 0; j < f.n; j++) {
    int l = f.perm[j];
    u[j] = f.scale_of(l) * (v[l] / len);
  }
}

// The Newton step toward the root of phi, from the direction solved into u.
double newton_term(int n, const double *u, double phi, double delta) {
  double t = mp_enorm(n, u);
  return ((phi / delta) / t) / t;
}

// Lower bound of lambda from the Newton step at lambda 0, through R^T; only
// defined when R has full rank.
double lower_bound(const Factor &f, const double *v, double len, double phi, double delta, double *u) {
  pivoted_direction(f, v, len, u);
  for (int j = 0; j < f.n; j++) {
    double sum = 0.0;
    for (int i = 0; i < j; i++) sum += f.elem(i, j) * u[i];
    u[j] = (u[j] - sum) / f.elem(j, j);
  }
  return newton_term(f.n, u, phi, delta);
}

// Upper bound of lambda from the scaled gradient ||D^-1 (R^T c)||, which goes
// to *gnorm; a zero gradient gives the smallest magnitude over min(delta, 0.1).
double upper_bound(const Factor &f, const double *c, double delta, double *u, double *gnorm) {
  for (int j = 0; j < f.n; j++) {
    double sum = 0.0;
    for (int i = 0; i <= j; i++) sum += f.elem(i, j) * c[i];
    u[j] = sum / f.scale_of(f.perm[j]);
  }
  *gnorm = mp_enorm(f.n, u);
  double high = *gnorm / delta;
  if (high == 0.0) high = smallest_magnitude / mp_dmin1(delta, 0.1);
  return high;
}

// x for one value of lambda: the rows sqrt(lambda) D eliminated by mp_qrsolv,
// which leaves the new factor S in s_diag and the lower triangle. v is work.
void damped_solve(const Factor &f, const double *c, double lam, double *x, double *s_diag, double *u, double *v) {
  double root = std::sqrt(lam);
  for (int j = 0; j < f.n; j++) u[j] = root * f.scale_of(j);
  mp_qrsolv(f.n, f.r, f.ld, f.perm, u, c, x, s_diag, v);
}

// The Newton correction of lambda through the factor S of the last damped
// solve (its diagonal in s_diag, the rest transposed below R's diagonal).
double newton_correction(const Factor &f, const double *v, double len, double phi, double delta, const double *s_diag,
                         double *u) {
  int n = f.n;
  pivoted_direction(f, v, len, u);
  for (int j = 0; j < n; j++) {
    u[j] /= s_diag[j];
    double t = u[j];
    for (int i = j + 1; i < n; i++) u[i] -= f.elem(i, j) * t;
  }
  return newton_term(n, u, phi, delta);
}

} // namespace

extern "C" {

// Eliminates the rows of the diagonal matrix d from R one by one with Givens
// rotations, giving the triangular S of the damped normal equations, then
// back-substitutes. R's diagonal is saved in x while S's diagonal is built in
// its place, and restored afterwards.
void mp_qrsolv(int n, double *r, int ld, const int *perm, const double *d, const double *c, double *x, double *s_diag,
               double *w) {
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
void mp_lmpar(int n, double *r, int ld, const int *perm, const int *free_list, const double *scale, const double *c,
              double delta, double *lambda, double *x, double *s_diag, double *u, double *v) {
  const Factor f{n, r, ld, perm, free_list, scale};
  int rank = gauss_newton(f, c, x, u);
  double len = scaled_length(f, x, v);
  double phi = len - delta;
  if (phi <= 0.1 * delta) {
    *lambda = 0.0;
    return;
  }

  double lambda_low = rank == n ? lower_bound(f, v, len, phi, delta, u) : 0.0;
  double gnorm = 0.0;
  double lambda_high = upper_bound(f, c, delta, u, &gnorm);
  double lam = mp_dmax1(*lambda, lambda_low);
  lam = mp_dmin1(lam, lambda_high);
  if (lam == 0.0) lam = gnorm / len;

  for (int solves = 1;; solves++) {
    if (lam == 0.0) lam = mp_dmax1(smallest_magnitude, 0.001 * lambda_high);
    damped_solve(f, c, lam, x, s_diag, u, v);
    len = scaled_length(f, x, v);
    double phi_old = phi;
    phi = len - delta;
    if (std::fabs(phi) <= 0.1 * delta || (lambda_low == 0.0 && phi <= phi_old && phi_old < 0.0) ||
        solves == max_damped_solves)
      break;
    double correction = newton_correction(f, v, len, phi, delta, s_diag, u);
    if (phi > 0.0) lambda_low = mp_dmax1(lambda_low, lam);
    if (phi < 0.0) lambda_high = mp_dmin1(lambda_high, lam);
    lam = mp_dmax1(lambda_low, lam + correction);
  }
  *lambda = lam;
}

} // extern "C"
