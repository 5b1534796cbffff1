// The fitter's set-up rules: which option values replace their defaults, and
// the input checks that run, in a fixed order, before anything is evaluated.
#include "fit_core.hpp"

namespace vx::fit {

FitSettings take_options(const mp_options *o) {
  FitSettings s;
  if (!o) return s;
  if (o->chi2_tol > 0.0) s.chi2_tol = o->chi2_tol;
  if (o->param_tol > 0.0) s.param_tol = o->param_tol;
  if (o->ortho_tol > 0.0) s.ortho_tol = o->ortho_tol;
  if (o->diff_epsilon > 0.0) s.diff_epsilon = o->diff_epsilon;
  if (o->initial_step_factor > 0.0) s.initial_step_factor = o->initial_step_factor;
  if (o->rank_tol > 0.0) s.rank_tol = o->rank_tol;
  if (o->max_iterations > 0) s.max_iterations = o->max_iterations;
  s.max_evaluations = o->max_evaluations;
  if (o->final_call >= 0) s.final_call = o->final_call;
  if (o->user_scale != 0) s.user_scale = o->user_scale;
  if (o->check_finite > 0) s.check_finite = o->check_finite;
  return s;
}

int check_problem(mp_residual_fn fn, int m, int n_params, const double *params, const mp_param_spec *specs,
                  const FitSettings &s, int *n_free) {
  if (!fn) return MP_FAIL_NO_FUNCTION;
  if (m <= 0 || !params) return MP_FAIL_NO_DATA;
  if (n_params <= 0) return MP_FAIL_NOTHING_FREE;

  int free_count = n_params;
  if (specs) {
    free_count = 0;
    for (int k = 0; k < n_params; k++)
      if (!specs[k].is_fixed) free_count++;
  }
  if (free_count == 0) return MP_FAIL_NOTHING_FREE;

  if (specs) {
    for (int k = 0; k < n_params; k++) {
      const mp_param_spec &p = specs[k];
      // Fixed parameters must start inside their bounds too, but the order of
      // their bounds is never looked at.
      if ((p.has_lower && params[k] < p.lower_bound) || (p.has_upper && params[k] > p.upper_bound))
        return MP_FAIL_START_OUTSIDE;
      if (!p.is_fixed && p.has_lower && p.has_upper && p.lower_bound >= p.upper_bound) return MP_FAIL_BOUNDS_ORDER;
    }
  }

  // Cannot fail after the acceptance rules, but guards the settings all the same.
  if (s.chi2_tol <= 0.0 || s.param_tol <= 0.0 || s.ortho_tol <= 0.0 || s.initial_step_factor <= 0.0 ||
      s.max_iterations < 0)
    return MP_FAIL_SETTINGS;

  if (m < free_count) return MP_FAIL_UNDERDETERMINED;
  *n_free = free_count;
  return 0;
}

} // namespace vx::fit
