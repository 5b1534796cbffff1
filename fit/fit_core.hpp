// Internal core of the fitter: its three precision constants, column-order
// element access, and the pieces of the Jacobian and the driver's set-up that
// the public functions share. Never installed.
#ifndef VEXARO_FIT_CORE_HPP
#define VEXARO_FIT_CORE_HPP

#include <cstddef>

#include "fit.h"

namespace vx::fit {

// Written as rounded decimals on purpose: the iteration's decisions are tuned
// to these values, not to the exact limits of double.
inline constexpr double machine_precision = 2.220446e-16;
inline constexpr double smallest_magnitude = 2.2250739e-308;
inline constexpr double largest_magnitude = 1.7976931e+308;

// Element (i, j) of a column-order matrix whose columns lie ld apart. The
// offset is formed in size_t so that large m * n products cannot overflow int.
inline double &at(double *a, int ld, int i, int j) { return a[std::size_t(i) + std::size_t(j) * std::size_t(ld)]; }
inline double *column(double *a, int ld, int j) { return a + std::size_t(j) * std::size_t(ld); }

// The per-parameter settings that steer the Jacobian. The first group is
// indexed by parameter number, the upper bounds by free position; a null
// array stands for all zeros.
struct JacobianSettings {
  const double *abs_step;
  const double *rel_step;
  const int *deriv_mode;
  const int *upper_flags;
  const double *upper_bounds;
  const int *check_deriv;
  const double *check_rel_tol;
  const double *check_abs_tol;
};

// mp_fdjac2 on storage the caller provides: n_params derivative pointers and
// m doubles that keep the residuals at v + h of a central difference. The
// driver allocates both once per fit, so forming a Jacobian allocates nothing.
int fdjac2(mp_residual_fn fn, int m, int n, const int *free_list, int n_params, double *x, const double *base,
           double *jac, double diff_epsilon, double *work, void *private_data, int *evaluations,
           const JacobianSettings &settings, double **deriv_ptrs, double *plus);

// The fit settings after the defaults and acceptance rules are applied.
struct FitSettings {
  double chi2_tol = 1e-10;
  double param_tol = 1e-10;
  double ortho_tol = 1e-10;
  double diff_epsilon = machine_precision;
  double initial_step_factor = 100.0;
  double rank_tol = 1e-14;
  int max_iterations = 200;
  int max_evaluations = 0;
  int final_call = 1;
  int user_scale = 0;
  int check_finite = 0;
};

FitSettings take_options(const mp_options *options);

// Runs the input checks in their order; returns 0 and the number of free
// parameters when all pass, else the status of the first that fails.
int check_problem(mp_residual_fn fn, int m, int n_params, const double *params, const mp_param_spec *specs,
                  const FitSettings &settings, int *n_free);

} // namespace vx::fit

#endif // VEXARO_FIT_CORE_HPP
