// The Levenberg-Marquardt driver mpfit: set-up of a fit's state in one block of
// work storage, the outer iterations (Jacobian, QR factorization, scaling,
// orthogonality test), the inner iterations (damped step kept inside the
// bounds, trial evaluation, step bound and damping updates, convergence
// tests), and the end phase that writes back the parameters and the result.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "fit_core.hpp"

namespace {

using namespace vx::fit;

constexpr double eps = machine_precision;

// A trial is taken when its actual reduction is at least this fraction of
// the predicted one; otherwise the next trial uses the same factorization.
constexpr double accept_ratio = 0.0001;

// Hands out consecutive, 8-byte aligned pieces of one block. A first pass
// with no block only adds up the size, so every array of a fit comes from a
// single allocation that is released in one place.
struct Carver {
  char *base = nullptr;
  std::size_t used = 0;
  bool overflow = false;

  template <class T> T *take(std::size_t count) {
    static_assert(alignof(T) <= 8);
    if (count == 0) return nullptr;
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(T), &bytes) || __builtin_add_overflow(bytes, 7, &bytes)) {
      overflow = true;
      return nullptr;
    }
    bytes &= ~std::size_t(7);
    T *p = base ? reinterpret_cast<T *>(base + used) : nullptr;
    if (__builtin_add_overflow(used, bytes, &used)) overflow = true;
    return p;
  }
};

class LmFit {
 public:
  LmFit(mp_residual_fn fn, int m, int n_params, int n_free, double *params, const mp_param_spec *specs,
        const FitSettings &settings, void *private_data, mp_fit_result *result)
      : fn_(fn),
        m_(m),
        np_(n_params),
        n_(n_free),
        params_(params),
        specs_(specs),
        s_(settings),
        private_(private_data),
        result_(result) {}
  ~LmFit() { std::free(block_); }
  LmFit(const LmFit &) = delete;
  LmFit &operator=(const LmFit &) = delete;

  bool allocate();
  int run();

 private:
  void carve(Carver &c);
  void describe_parameters();
  bool start();
  bool factor_jacobian();
  void initial_scale_and_bound();
  std::optional<int> outer_iteration();
  std::optional<int> inner_iteration(double *ratio);
  void damped_step(double *alpha, double *step_len);
  double actual_reduction() const;
  void update_bound(double ratio, double actual, double slope, double step_len);
  void accept_trial();
  std::optional<int> convergence(double actual, double predicted, double ratio);
  int evaluate(double *at, double *out) {
    evaluations_++;
    return fn_(m_, np_, at, out, nullptr, private_);
  }
  double scaled_norm(const double *v);
  void zero_outward_columns();
  void form_qtf();
  bool factor_is_finite();
  double orthogonality();
  double trial_point();
  double predicted_reduction(double alpha, double step_len, double *slope);
  int finish(int status);

  double &jac(int i, int j) { return at(jac_, m_, i, j); }

  // The problem.
  mp_residual_fn fn_;
  int m_, np_, n_;
  double *params_;
  const mp_param_spec *specs_;
  FitSettings s_;
  void *private_;
  mp_fit_result *result_;

  // Work storage, all within block_.
  void *block_ = nullptr;
  int *free_ = nullptr, *perm_ = nullptr;
  double *x_ = nullptr, *trial_ = nullptr, *resid_ = nullptr, *resid_t_ = nullptr;
  double *jac_ = nullptr, *r_diag_ = nullptr, *col_norm_ = nullptr, *work_n_ = nullptr;
  double *c_ = nullptr, *scale_ = nullptr, *step_ = nullptr, *t_ = nullptr;
  double *s_diag_ = nullptr, *lm_u_ = nullptr, *lm_v_ = nullptr, *tmp_n_ = nullptr;
  double *work_m_ = nullptr, *jac_work_ = nullptr, *plus_ = nullptr;
  double **deriv_ptrs_ = nullptr;
  // With constraint records: the free parameters' bounds, and the Jacobian
  // settings of all parameters.
  int *has_lower_ = nullptr, *has_upper_ = nullptr;
  double *lower_ = nullptr, *upper_ = nullptr;
  double *abs_step_ = nullptr, *rel_step_ = nullptr, *rel_tol_ = nullptr, *abs_tol_ = nullptr;
  int *modes_ = nullptr, *check_ = nullptr;
  bool bounded_ = false;

  // Iteration state.
  double rho_ = 0, rho_t_ = -1, delta_ = 0, lambda_ = 0, xi_ = 0, gamma_ = 0, chi2_initial_ = 0;
  int iterations_ = 1, evaluations_ = 0;
};

void LmFit::carve(Carver &c) {
  std::size_t m = std::size_t(m_), n = std::size_t(n_), np = std::size_t(np_);
  std::size_t mn = 0;
  if (__builtin_mul_overflow(m, n, &mn)) c.overflow = true;
  std::size_t with_specs = specs_ ? 1 : 0;
  free_ = c.take<int>(n);
  perm_ = c.take<int>(n);
  x_ = c.take<double>(n);
  trial_ = c.take<double>(np);
  resid_ = c.take<double>(m);
  resid_t_ = c.take<double>(m);
  jac_ = c.take<double>(mn);
  r_diag_ = c.take<double>(n);
  col_norm_ = c.take<double>(n);
  work_n_ = c.take<double>(n);
  c_ = c.take<double>(n);
  scale_ = c.take<double>(np);
  step_ = c.take<double>(n);
  t_ = c.take<double>(n);
  s_diag_ = c.take<double>(n);
  lm_u_ = c.take<double>(n);
  lm_v_ = c.take<double>(n);
  tmp_n_ = c.take<double>(n);
  work_m_ = c.take<double>(m);
  jac_work_ = c.take<double>(m);
  plus_ = c.take<double>(m);
  deriv_ptrs_ = c.take<double *>(np);
  has_lower_ = c.take<int>(with_specs * n);
  has_upper_ = c.take<int>(with_specs * n);
  lower_ = c.take<double>(with_specs * n);
  upper_ = c.take<double>(with_specs * n);
  abs_step_ = c.take<double>(with_specs * np);
  rel_step_ = c.take<double>(with_specs * np);
  rel_tol_ = c.take<double>(with_specs * np);
  abs_tol_ = c.take<double>(with_specs * np);
  modes_ = c.take<int>(with_specs * np);
  check_ = c.take<int>(with_specs * np);
}

bool LmFit::allocate() {
  Carver sizing;
  carve(sizing);
  if (sizing.overflow) return false;
  block_ = std::malloc(sizing.used);
  if (!block_) return false;
  Carver cut;
  cut.base = static_cast<char *>(block_);
  carve(cut);
  return true;
}

// The free list, and with records the free parameters' bounds and every
// parameter's Jacobian settings.
void LmFit::describe_parameters() {
  int j = 0;
  for (int k = 0; k < np_; k++)
    if (!specs_ || !specs_[k].is_fixed) free_[j++] = k;
  for (int k = 0; k < np_; k++) scale_[k] = 0.0;
  if (!specs_) return;
  for (j = 0; j < n_; j++) {
    const mp_param_spec &p = specs_[free_[j]];
    has_lower_[j] = p.has_lower;
    has_upper_[j] = p.has_upper;
    lower_[j] = p.lower_bound;
    upper_[j] = p.upper_bound;
    if (p.has_lower || p.has_upper) bounded_ = true;
  }
  for (int k = 0; k < np_; k++) {
    const mp_param_spec &p = specs_[k];
    abs_step_[k] = p.abs_step;
    rel_step_[k] = p.rel_step;
    rel_tol_[k] = p.check_rel_tol;
    abs_tol_[k] = p.check_abs_tol;
    modes_[k] = p.deriv_mode;
    check_[k] = p.check_deriv;
  }
}

// ||D v|| for a vector v over the free parameters.
double LmFit::scaled_norm(const double *v) {
  for (int j = 0; j < n_; j++) tmp_n_[j] = scale_[free_[j]] * v[j];
  return mp_enorm(n_, tmp_n_);
}

// A parameter on a bound whose gradient points out of the box gets a zero
// column, so the step cannot push it outward.
void LmFit::zero_outward_columns() {
  for (int j = 0; j < n_; j++) {
    bool on_lower = has_lower_[j] && x_[j] == lower_[j];
    bool on_upper = has_upper_[j] && x_[j] == upper_[j];
    if (!on_lower && !on_upper) continue;
    double s = 0.0;
    for (int i = 0; i < m_; i++) s += resid_[i] * jac(i, j);
    if ((on_lower && s > 0.0) || (on_upper && s < 0.0))
      for (int i = 0; i < m_; i++) jac(i, j) = 0.0;
  }
}

// c = first n elements of Q^T resid, applying each Householder reflection as
// the factorization applied it to the later columns; then R's diagonal is put
// in place of the reflections' first elements.
void LmFit::form_qtf() {
  for (int i = 0; i < m_; i++) work_m_[i] = resid_[i];
  for (int j = 0; j < n_; j++) {
    if (jac(j, j) != 0.0) {
      double s = 0.0;
      for (int i = j; i < m_; i++) s += jac(i, j) * work_m_[i];
      double t = -s / jac(j, j);
      for (int i = j; i < m_; i++) work_m_[i] += jac(i, j) * t;
    }
    jac(j, j) = r_diag_[j];
    c_[j] = work_m_[j];
  }
}

bool LmFit::factor_is_finite() {
  for (int j = 0; j < n_; j++)
    for (int i = 0; i < n_; i++)
      if (!std::isfinite(jac(i, j))) return false;
  return true;
}

// The largest scaled cosine between the residual vector and a Jacobian column.
double LmFit::orthogonality() {
  double g = 0.0;
  if (rho_ == 0.0) return g;
  for (int j = 0; j < n_; j++) {
    int l = perm_[j];
    if (col_norm_[l] == 0.0) continue;
    double s = 0.0;
    for (int i = 0; i <= j; i++) s += jac(i, j) * (c_[i] / rho_);
    g = mp_dmax1(g, std::fabs(s) / col_norm_[l]);
  }
  return g;
}

// Trial values t = x + step with the step kept inside the bounds: components
// that push a parameter held on a bound outward are dropped, the rest is
// shortened as a whole to the first bound reached, and values within a
// relative eps of a bound are put exactly on it. Returns the factor alpha.
double LmFit::trial_point() {
  double alpha = 1.0;
  if (!bounded_) {
    for (int j = 0; j < n_; j++) t_[j] = x_[j] + step_[j];
    return alpha;
  }
  for (int j = 0; j < n_; j++) {
    double xj = x_[j], pj = step_[j];
    bool held_low = has_lower_[j] && xj <= lower_[j];
    bool held_high = has_upper_[j] && xj >= upper_[j];
    bool significant = std::fabs(pj) > eps;
    if ((held_low && pj < 0.0) || (held_high && pj > 0.0)) step_[j] = pj = 0.0;
    if (significant && has_lower_[j] && xj + pj < lower_[j]) alpha = mp_dmin1(alpha, (lower_[j] - xj) / pj);
    if (significant && has_upper_[j] && xj + pj > upper_[j]) alpha = mp_dmin1(alpha, (upper_[j] - xj) / pj);
  }
  for (int j = 0; j < n_; j++) {
    step_[j] = alpha * step_[j];
    t_[j] = x_[j] + step_[j];
    if (has_upper_[j]) {
      double u = upper_[j], sign = u >= 0.0 ? 1.0 : -1.0;
      double near = u * (1.0 - sign * eps) - (u == 0.0 ? eps : 0.0);
      if (t_[j] >= near) t_[j] = u;
    }
    if (has_lower_[j]) {
      double l = lower_[j], sign = l >= 0.0 ? 1.0 : -1.0;
      double near = l * (1.0 + sign * eps) + (l == 0.0 ? eps : 0.0);
      if (t_[j] <= near) t_[j] = l;
    }
  }
  return alpha;
}

// Predicted relative reduction of the sum of squares for the (shortened)
// step, from ||R P^T step|| and the damping term; *slope receives the
// directional derivative used by the step bound update.
double LmFit::predicted_reduction(double alpha, double step_len, double *slope) {
  for (int i = 0; i < n_; i++) tmp_n_[i] = 0.0;
  for (int j = 0; j < n_; j++) {
    double p = step_[perm_[j]];
    for (int i = 0; i <= j; i++) tmp_n_[i] += jac(i, j) * p;
  }
  double t1 = mp_enorm(n_, tmp_n_) * alpha / rho_;
  double t2 = std::sqrt(alpha * lambda_) * step_len / rho_;
  *slope = -(t1 * t1 + t2 * t2);
  return t1 * t1 + t2 * t2 / 0.5;
}

// Before the first outer iteration: the free list and the parameters'
// settings, the residuals at the start values, and x and the trial copy
// filled from them. False when the residual function refuses the start.
bool LmFit::start() {
  describe_parameters();
  if (evaluate(params_, resid_) < 0) return false;
  rho_ = mp_enorm(m_, resid_);
  chi2_initial_ = rho_ * rho_;
  for (int j = 0; j < n_; j++) x_[j] = params_[free_[j]];
  for (int k = 0; k < np_; k++) trial_[k] = params_[k];
  lambda_ = 0.0;
  iterations_ = 1;
  return true;
}

// The Jacobian at x and its pivoted QR factorization; false when the residual
// function refuses a point of the Jacobian.
bool LmFit::factor_jacobian() {
  JacobianSettings js{abs_step_, rel_step_, modes_, has_upper_, upper_, check_, rel_tol_, abs_tol_};
  for (int j = 0; j < n_; j++) trial_[free_[j]] = x_[j];
  if (fdjac2(fn_, m_, n_, free_, np_, trial_, resid_, jac_, s_.diff_epsilon, jac_work_, private_, &evaluations_, js,
             deriv_ptrs_, plus_) < 0)
    return false;
  if (bounded_) zero_outward_columns();
  mp_qrfac(m_, n_, jac_, 1, perm_, r_diag_, col_norm_, work_n_);
  return true;
}

// On the first outer iteration: the scale factors from the column norms
// (a zero norm counts as 1), and the step bound from the scaled start.
void LmFit::initial_scale_and_bound() {
  if (!s_.user_scale)
    for (int j = 0; j < n_; j++) scale_[free_[j]] = col_norm_[j] == 0.0 ? 1.0 : col_norm_[j];
  xi_ = scaled_norm(x_);
  delta_ = s_.initial_step_factor * xi_;
  if (delta_ == 0.0) delta_ = s_.initial_step_factor;
}

// One outer iteration up to its first trial: the factorization at x, Q^T
// resid, the orthogonality test and the scale factors' growth. An ending
// status, or none when the trials may begin.
std::optional<int> LmFit::outer_iteration() {
  if (!factor_jacobian()) return MP_ABORTED;
  if (iterations_ == 1) initial_scale_and_bound();
  form_qtf();
  if (s_.check_finite > 0 && !factor_is_finite()) return MP_FAIL_NONFINITE;
  gamma_ = orthogonality();
  if (gamma_ <= s_.ortho_tol) return finish(MP_DONE_ORTHO);
  if (!s_.user_scale)
    for (int j = 0; j < n_; j++) scale_[free_[j]] = mp_dmax1(scale_[free_[j]], col_norm_[j]);
  return std::nullopt;
}

// The damped step on the current factorization, kept inside the bounds into
// the trial values t; *alpha receives the shortening factor and *step_len
// ||D step||. On the first iteration the step bound shrinks to the step.
void LmFit::damped_step(double *alpha, double *step_len) {
  mp_lmpar(n_, jac_, m_, perm_, free_, scale_, c_, delta_, &lambda_, step_, s_diag_, lm_u_, lm_v_);
  for (int j = 0; j < n_; j++) step_[j] = -step_[j];
  *alpha = trial_point();
  *step_len = scaled_norm(step_);
  if (iterations_ == 1) delta_ = mp_dmin1(delta_, *step_len);
}

// 1 - (rho_t / rho)^2, or -1 when the trial is no better than ten times the
// current norm.
double LmFit::actual_reduction() const {
  double actual = -1.0;
  if (0.1 * rho_t_ < rho_) {
    double q = rho_t_ / rho_;
    actual = 1.0 - q * q;
  }
  return actual;
}

// The step bound and the damping after a trial: both shrink after a poor
// ratio, the bound grows after a good one or an undamped step.
void LmFit::update_bound(double ratio, double actual, double slope, double step_len) {
  if (ratio <= 0.25) {
    double mu = actual >= 0.0 ? 0.5 : 0.5 * slope / (slope + 0.5 * actual);
    if (0.1 * rho_t_ >= rho_ || mu < 0.1) mu = 0.1;
    delta_ = mu * mp_dmin1(delta_, step_len / 0.1);
    lambda_ = lambda_ / mu;
  } else if (lambda_ == 0.0 || ratio >= 0.75) {
    delta_ = step_len / 0.5;
    lambda_ = 0.5 * lambda_;
  }
}

// The trial becomes the current point.
void LmFit::accept_trial() {
  for (int j = 0; j < n_; j++) x_[j] = t_[j];
  for (int i = 0; i < m_; i++) resid_[i] = resid_t_[i];
  xi_ = scaled_norm(x_);
  rho_ = rho_t_;
  iterations_++;
}

// The convergence tests after a trial, in two groups; within a group a later
// test overwrites the status of an earlier one. An ending status, or none.
std::optional<int> LmFit::convergence(double actual, double predicted, double ratio) {
  int status = 0;
  bool chi2_small = std::fabs(actual) <= s_.chi2_tol && predicted <= s_.chi2_tol && 0.5 * ratio <= 1.0;
  if (chi2_small) status = MP_DONE_CHI2;
  if (delta_ <= s_.param_tol * xi_) status = MP_DONE_STEP;
  if (chi2_small && status == MP_DONE_STEP) status = MP_DONE_BOTH;
  if (status != 0) return finish(status);
  if (s_.max_evaluations > 0 && evaluations_ >= s_.max_evaluations) status = MP_DONE_LIMIT;
  if (iterations_ >= s_.max_iterations) status = MP_DONE_LIMIT;
  if (std::fabs(actual) <= eps && predicted <= eps && 0.5 * ratio <= 1.0) status = MP_DONE_CHI2_FLOOR;
  if (delta_ <= eps * xi_) status = MP_DONE_STEP_FLOOR;
  if (gamma_ <= eps) status = MP_DONE_ORTHO_FLOOR;
  if (status != 0) return finish(status);
  return std::nullopt;
}

// One inner iteration: a damped step, the trial evaluation, the ratio of
// actual to predicted reduction in *ratio, the updates and the tests. An
// ending status, or none.
std::optional<int> LmFit::inner_iteration(double *ratio) {
  double alpha = 1.0, step_len = 0.0;
  damped_step(&alpha, &step_len);
  for (int j = 0; j < n_; j++) trial_[free_[j]] = t_[j];
  int trial_status = evaluate(trial_, resid_t_);
  if (trial_status < 0) return finish(trial_status);

  rho_t_ = mp_enorm(m_, resid_t_);
  double actual = actual_reduction();
  double slope = 0.0;
  double predicted = predicted_reduction(alpha, step_len, &slope);
  *ratio = predicted != 0.0 ? actual / predicted : 0.0;
  // A ratio that is not a number (residuals or a factorization that are not
  // finite) neither takes nor refuses the step, and nothing would change from
  // one iteration to the next: the fit ends as it does for a non-finite
  // Jacobian that is checked, nothing written.
  if (std::isnan(*ratio)) return MP_FAIL_NONFINITE;

  update_bound(*ratio, actual, slope, step_len);
  if (*ratio >= accept_ratio) accept_trial();
  return convergence(actual, predicted, *ratio);
}

// Outer iterations, each followed by trials on its factorization until one
// is taken, until a test or a failure ends the fit.
int LmFit::run() {
  if (!start()) return MP_ABORTED;
  for (;;) {
    if (std::optional<int> end = outer_iteration()) return *end;
    double ratio = 0.0;
    do {
      if (std::optional<int> end = inner_iteration(&ratio)) return *end;
    } while (ratio < accept_ratio);
  }
}

// Writes the accepted values back, makes the final call when asked, and fills
// the result record, the covariance coming from the last factorization.
int LmFit::finish(int status) {
  for (int j = 0; j < n_; j++) params_[free_[j]] = x_[j];
  if (s_.final_call > 0 && status > 0) evaluate(params_, resid_);

  int pegged = 0;
  if (specs_)
    for (int k = 0; k < np_; k++)
      if ((specs_[k].has_lower && params_[k] == specs_[k].lower_bound) ||
          (specs_[k].has_upper && params_[k] == specs_[k].upper_bound))
        pegged++;

  if (!result_) return status;
  std::size_t np = std::size_t(np_);
  if (result_->covariance || result_->param_errors) {
    mp_covar(n_, jac_, m_, perm_, s_.rank_tol, work_n_);
    if (double *cov = result_->covariance) {
      for (std::size_t k = 0; k < np * np; k++) cov[k] = 0.0;
      for (int j = 0; j < n_; j++)
        for (int i = 0; i < n_; i++) cov[std::size_t(free_[j]) * np + std::size_t(free_[i])] = jac(i, j);
    }
    if (double *err = result_->param_errors) {
      for (std::size_t k = 0; k < np; k++) err[k] = 0.0;
      for (int j = 0; j < n_; j++)
        if (jac(j, j) > 0.0) err[free_[j]] = std::sqrt(jac(j, j));
    }
  }
  std::memcpy(result_->version_text, "1.2", 4);
  double chi = mp_dmax1(rho_, rho_t_);
  result_->chi2_final = chi * chi;
  result_->chi2_initial = chi2_initial_;
  result_->outcome = status;
  result_->iterations = iterations_;
  result_->evaluations = evaluations_;
  result_->n_params = np_;
  result_->n_free = n_;
  result_->n_pegged = pegged;
  result_->n_residuals = m_;
  if (result_->residuals)
    for (int i = 0; i < m_; i++) result_->residuals[i] = resid_[i];
  return status;
}

} // namespace

extern "C" int mpfit(mp_residual_fn fn, int m, int n_params, double *params, const mp_param_spec *specs,
                     const mp_options *options, void *private_data, mp_fit_result *result) {
  FitSettings settings = take_options(options);
  int n_free = 0;
  int status = check_problem(fn, m, n_params, params, specs, settings, &n_free);
  if (status != 0) return status;
  LmFit fit(fn, m, n_params, n_free, params, specs, settings, private_data, result);
  if (!fit.allocate()) return MP_FAIL_NO_MEMORY;
  return fit.run();
}
