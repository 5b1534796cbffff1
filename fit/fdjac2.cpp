// The Jacobian of the residuals with respect to the free parameters, column by
// column from supplied derivatives or finite differences, with the optional
// listing that compares supplied against numerical derivatives.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fit_core.hpp"

using namespace vx::fit;

namespace {

template <class T> T setting(const T *array, int k) { return array ? array[k] : T(0); }

enum class ColumnKind { supplied, forward_or_backward, central };

// Modes above 1 other than 3 act as central, those below -1 as forward.
ColumnKind kind_of(int mode) {
  if (mode == 3) return ColumnKind::supplied;
  if (mode >= 2) return ColumnKind::central;
  return ColumnKind::forward_or_backward;
}

// Prints row i of the comparison when the supplied derivative u and the
// numerical one d disagree beyond the tolerances (with both tolerances 0:
// whenever either is non-zero).
void list_row(int i, double base, double u, double d, double rel_tol, double abs_tol) {
  bool show =
      (abs_tol == 0.0 && rel_tol == 0.0) ? (u != 0.0 || d != 0.0) : std::fabs(u - d) > abs_tol + std::fabs(u) * rel_tol;
  if (show)
    std::printf("   %10d %10.4g %10.4g %10.4g %10.4g %10.4g\n", i, base, u, d, u - d, u == 0.0 ? 0.0 : (u - d) / u);
}

} // namespace

namespace vx::fit {

int fdjac2(mp_residual_fn fn, int m, int n, const int *free_list, int n_params, double *x, const double *base,
           double *jac, double diff_epsilon, double *work, void *private_data, int *evaluations,
           const JacobianSettings &s, double **deriv_ptrs, double *plus) {
  auto call = [&](double **derivs) {
    if (evaluations) (*evaluations)++;
    return fn(m, n_params, x, work, derivs, private_data);
  };
  const double eps = std::sqrt(mp_dmax1(diff_epsilon, machine_precision));

  for (int k = 0; k < n_params; k++) deriv_ptrs[k] = nullptr;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < m; i++) at(jac, m, i, j) = 0.0;

  // Any non-zero check_deriv turns the comparison on for its parameter.
  bool any_supplied = false, debug = false;
  for (int j = 0; j < n; j++) {
    int k = free_list[j];
    bool check = setting(s.check_deriv, k) != 0;
    if (check || kind_of(setting(s.deriv_mode, k)) == ColumnKind::supplied) {
      deriv_ptrs[k] = column(jac, m, j);
      any_supplied = true;
    }
    if (check) debug = true;
  }

  if (any_supplied) {
    int status = call(deriv_ptrs);
    if (status < 0) return status;
  }

  if (debug) {
    std::printf("FJAC DEBUG BEGIN\n");
    std::printf("#  %10s %10s %10s %10s %10s %10s\n", "IPNT", "FUNC", "DERIV_U", "DERIV_N", "DIFF_ABS", "DIFF_REL");
  }

  for (int j = 0; j < n; j++) {
    int k = free_list[j];
    int mode = setting(s.deriv_mode, k);
    bool check = setting(s.check_deriv, k) != 0;
    if (check) std::printf("FJAC PARM %d\n", k);
    ColumnKind kind = kind_of(mode);
    if (kind == ColumnKind::supplied) continue;

    double v = x[k];
    double h = eps * std::fabs(v);
    if (setting(s.abs_step, k) > 0.0) h = s.abs_step[k];
    if (setting(s.rel_step, k) > 0.0) h = std::fabs(s.rel_step[k] * v);
    if (h == 0.0) h = eps;
    if (mode == -1 || (mode == 0 && s.upper_flags && s.upper_flags[j] && v > s.upper_bounds[j] - h)) h = -h;

    x[k] = v + h;
    int status = call(nullptr);
    x[k] = v;
    if (status < 0) return status;
    if (kind == ColumnKind::central) {
      for (int i = 0; i < m; i++) plus[i] = work[i];
      x[k] = v - h;
      status = call(nullptr);
      x[k] = v;
      if (status < 0) return status;
    }

    // The column holds the supplied derivatives until each row is compared.
    double *col = column(jac, m, j);
    double rel_tol = setting(s.check_rel_tol, k), abs_tol = setting(s.check_abs_tol, k);
    for (int i = 0; i < m; i++) {
      double d = kind == ColumnKind::central ? (plus[i] - work[i]) / (2.0 * h) : (work[i] - base[i]) / h;
      if (check) list_row(i, base[i], col[i], d, rel_tol, abs_tol);
      col[i] = d;
    }
  }

  if (debug) std::printf("FJAC DEBUG END\n");
  return 0;
}

} // namespace vx::fit

extern "C" {

// The same with storage of its own for the derivative pointers and the
// residuals kept during a central difference.
int mp_fdjac2(mp_residual_fn fn, int m, int n, const int *free_list, int n_params, double *x, const double *base,
              double *jac, double diff_epsilon, double *work, void *private_data, int *evaluations,
              const double *abs_step, const double *rel_step, const int *deriv_mode, const int *upper_flags,
              const double *upper_bounds, const int *check_deriv, const double *check_rel_tol,
              const double *check_abs_tol) {
  double **ptrs = static_cast<double **>(std::calloc(std::size_t(n_params > 0 ? n_params : 1), sizeof(double *)));
  double *plus = static_cast<double *>(std::calloc(std::size_t(m > 0 ? m : 1), sizeof(double)));
  int status = MP_FAIL_NO_MEMORY;
  if (ptrs && plus) {
    JacobianSettings s{abs_step,     rel_step,    deriv_mode,    upper_flags,
                       upper_bounds, check_deriv, check_rel_tol, check_abs_tol};
    status = vx::fit::fdjac2(fn, m, n, free_list, n_params, x, base, jac, diff_epsilon, work, private_data, evaluations,
                             s, ptrs, plus);
  }
  std::free(plus);
  std::free(ptrs);
  return status;
}

} // extern "C"
