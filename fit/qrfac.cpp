// Householder QR factorization with optional column pivoting, in place in a
// column-order matrix, as the fitter applies it to its Jacobian.
#include <cmath>

#include "fit_core.hpp"

using namespace vx::fit;

extern "C" {

// Pivoting brings the column with the largest remaining norm forward; the
// remaining norms are downdated after each reflection and recomputed from the
// elements only once cancellation has eaten most of their precision.
void mp_qrfac(int m, int n, double *a, int pivot, int *perm, double *r_diag, double *col_norm, double *work) {
  for (int j = 0; j < n; j++) {
    col_norm[j] = mp_enorm(m, column(a, m, j));
    r_diag[j] = col_norm[j];
    work[j] = r_diag[j];
    if (pivot) perm[j] = j;
  }

  int steps = mp_min0(m, n);
  for (int j = 0; j < steps; j++) {
    if (pivot) {
      int best = j;
      for (int k = j; k < n; k++)
        if (r_diag[k] > r_diag[best]) best = k;
      if (best != j) {
        for (int i = 0; i < m; i++) {
          double t = at(a, m, i, j);
          at(a, m, i, j) = at(a, m, i, best);
          at(a, m, i, best) = t;
        }
        r_diag[best] = r_diag[j];
        work[best] = work[j];
        int k = perm[j];
        perm[j] = perm[best];
        perm[best] = k;
      }
    }

    double nu = mp_enorm(m - j, &at(a, m, j, j));
    if (nu == 0.0) {
      r_diag[j] = -nu;
      continue;
    }
    if (at(a, m, j, j) < 0.0) nu = -nu;
    for (int i = j; i < m; i++) at(a, m, i, j) /= nu;
    at(a, m, j, j) += 1.0;

    for (int k = j + 1; k < n; k++) {
      double s = 0.0;
      for (int i = j; i < m; i++) s += at(a, m, i, j) * at(a, m, i, k);
      double t = s / at(a, m, j, j);
      for (int i = j; i < m; i++) at(a, m, i, k) -= t * at(a, m, i, j);
      if (pivot && r_diag[k] != 0.0) {
        t = at(a, m, j, k) / r_diag[k];
        r_diag[k] *= std::sqrt(mp_dmax1(0.0, 1.0 - t * t));
        double q = r_diag[k] / work[k];
        if (0.05 * (q * q) <= machine_precision) {
          r_diag[k] = j + 1 < m ? mp_enorm(m - j - 1, &at(a, m, j + 1, k)) : 0.0;
          work[k] = r_diag[k];
        }
      }
    }
    r_diag[j] = -nu;
  }
}

} // extern "C"
