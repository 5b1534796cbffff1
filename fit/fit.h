/* The vexaro least-squares fitter: bounded Levenberg-Marquardt minimisation of
 * a sum of squared residuals, its problem records and status codes, and the
 * numerical kernels it is built from (norm, QR factorization, damped solve,
 * covariance, finite-difference Jacobian). Matrices are dense arrays of
 * doubles in column order: element (i, j) lies at index i + j * ld, ld being
 * the distance between columns. */
#ifndef VEXARO_FIT_FIT_H
#define VEXARO_FIT_FIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Computes the m residuals at the n parameter values x into residuals. When
 * derivatives is not null, each non-null derivatives[k] receives the m
 * derivatives of the residuals with respect to parameter k. A negative return
 * value stops the fit. */
typedef int (*mp_residual_fn)(int m, int n, double *x, double *residuals, double **derivatives, void *private_data);

/* Constraints and derivative settings of one parameter; all zero means free,
 * unbounded, automatic one-sided differences, no derivative debugging. */
typedef struct mp_param_spec {
  int is_fixed;
  int has_lower;
  int has_upper;
  double lower_bound;
  double upper_bound;
  const char *label; /* the caller's name for the parameter; never read */
  double abs_step;   /* absolute difference step, used when > 0 */
  double rel_step;   /* relative difference step, used when > 0; wins over abs_step */
  int deriv_mode;    /* 0 auto one-sided, 1 forward, -1 backward, 2 central, 3 supplied */
  int check_deriv;   /* non-zero: list supplied against numerical derivatives */
  double check_rel_tol;
  double check_abs_tol;
} mp_param_spec;

/* Fit settings; a field replaces its default only when it is positive
 * (final_call: not negative; max_evaluations: always). */
typedef struct mp_options {
  double chi2_tol;            /* default 1e-10 */
  double param_tol;           /* default 1e-10 */
  double ortho_tol;           /* default 1e-10 */
  double diff_epsilon;        /* default 2.220446e-16 */
  double initial_step_factor; /* default 100 */
  double rank_tol;            /* default 1e-14 */
  int max_iterations;         /* default 200 */
  int max_evaluations;        /* default 0: no limit */
  int final_call;             /* default 1 */
  int user_scale;             /* default 0 */
  int check_finite;           /* default 0 */
} mp_options;

/* What a fit reports; the three arrays are the caller's, written when set. */
typedef struct mp_fit_result {
  double chi2_final;
  double chi2_initial;
  int iterations;
  int evaluations;
  int outcome;
  int n_params;
  int n_free;
  int n_pegged;
  int n_residuals;
  double *residuals;    /* m doubles, or null */
  double *param_errors; /* n_params doubles, or null */
  double *covariance;   /* n_params * n_params doubles, row-major, or null */
  char version_text[20];
} mp_fit_result;

/* Status codes returned by mpfit. Any other negative value is one that the
 * residual function returned at a trial point. */
#define MP_DONE_CHI2 1
#define MP_DONE_STEP 2
#define MP_DONE_BOTH 3
#define MP_DONE_ORTHO 4
#define MP_DONE_LIMIT 5
#define MP_DONE_CHI2_FLOOR 6
#define MP_DONE_STEP_FLOOR 7
#define MP_DONE_ORTHO_FLOOR 8
#define MP_ABORTED 0
#define MP_FAIL_NONFINITE (-16)
#define MP_FAIL_NO_FUNCTION (-17)
#define MP_FAIL_NO_DATA (-18)
#define MP_FAIL_NOTHING_FREE (-19)
#define MP_FAIL_NO_MEMORY (-20)
#define MP_FAIL_START_OUTSIDE (-21)
#define MP_FAIL_BOUNDS_ORDER (-22)
#define MP_FAIL_SETTINGS (-23)
#define MP_FAIL_UNDERDETERMINED (-24)

/* Fits the n_params parameters (start values in, fitted values out) to the m
 * residuals of fn. specs (n_params records), options and result may be null. */
int mpfit(mp_residual_fn fn, int m, int n_params, double *params, const mp_param_spec *specs, const mp_options *options,
          void *private_data, mp_fit_result *result);

/* ---- kernels ---- */

/* Euclidean norm of the n doubles at v, free of overflow and underflow. */
double mp_enorm(int n, const double *v);

/* a when a >= b, else b (b when unordered). */
double mp_dmax1(double a, double b);
/* a when a <= b, else b (b when unordered). */
double mp_dmin1(double a, double b);
/* The smaller of a and b. */
int mp_min0(int a, int b);

/* Householder QR factorization of the m x n matrix a (columns m apart), in
 * place, with column pivoting when pivot is non-zero. perm receives the
 * permutation (column j of the result is input column perm[j]), r_diag the
 * diagonal of R, col_norm the input column norms; work is n doubles. */
void mp_qrfac(int m, int n, double *a, int pivot, int *perm, double *r_diag, double *col_norm, double *work);

/* Levenberg-Marquardt parameter: for the upper triangular R of a pivoted QR
 * factorization in r (columns ld apart), the permutation perm, the free
 * parameters' numbers free_list and the scale factors scale (by parameter number),
 * c = first n elements of Q^T f and the step bound delta, finds *lambda
 * (starting guess in, value out) and the damped solution x. s_diag, u and v
 * are n doubles each; the strict lower triangle of r is overwritten. */
void mp_lmpar(int n, double *r, int ld, const int *perm, const int *free_list, const double *scale, const double *c,
              double delta, double *lambda, double *x, double *s_diag, double *u, double *v);

/* Solves R z = c together with the diagonal rows d (free-parameter order) in
 * the least-squares sense by Givens rotations; x receives the solution in
 * free-parameter order, s_diag the diagonal of the new triangular factor,
 * whose off-diagonal part goes transposed into the strict lower triangle of
 * r. R's upper triangle and diagonal are kept. w is n doubles. */
void mp_qrsolv(int n, double *r, int ld, const int *perm, const double *d, const double *c, double *x, double *s_diag,
               double *w);

/* Turns the R of a pivoted QR factorization in r (columns ld apart) into the
 * covariance (A^T A)^-1 in free-parameter order, in the leading n x n block,
 * with zero rows and columns beyond the rank decided by tol. w is n doubles.
 * Returns 0. */
int mp_covar(int n, double *r, int ld, const int *perm, double tol, double *w);

/* Forms the m x n Jacobian jac (columns m apart) of the free parameters
 * free_list[0..n-1] at the n_params values x, from supplied derivatives or finite
 * differences around the residuals base; work is m doubles. The per-parameter
 * arrays (indexed by parameter number; null means all zero) give the steps,
 * modes, debug flags and tolerances; upper_flags and upper_bounds (indexed by
 * free position) are null without constraints. *evaluations, when given, is
 * raised once per call of fn. Returns 0, the negative value fn returned, or
 * MP_FAIL_NO_MEMORY. */
int mp_fdjac2(mp_residual_fn fn, int m, int n, const int *free_list, int n_params, double *x, const double *base,
              double *jac, double diff_epsilon, double *work, void *private_data, int *evaluations,
              const double *abs_step, const double *rel_step, const int *deriv_mode, const int *upper_flags,
              const double *upper_bounds, const int *check_deriv, const double *check_rel_tol,
              const double *check_abs_tol);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_FIT_FIT_H */
