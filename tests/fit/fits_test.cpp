// Fits with known solutions through mpfit: lines, the Gaussian with offset on
// a histogram as the analysis tool sets it up, an exponential decay, a
// Rosenbrock pair, fixed and bounded parameters, every derivative mode, and
// the iteration and evaluation limits; optima and errors are checked against
// a long double Gauss-Newton oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "problems.hpp"

namespace {

using problems::Data;
constexpr auto line_fn = problems::residuals<2, problems::line>;
constexpr auto gauss_fn = problems::residuals<4, problems::gauss>;
constexpr auto decay_fn = problems::residuals<3, problems::decay>;

void expect_close(const std::vector<double> &got, const std::vector<double> &want, double rel) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); k++)
    EXPECT_NEAR(got[k], want[k], rel * (1.0 + std::fabs(want[k]))) << "parameter " << k;
}

// |got - want| within a fraction of each parameter's standard error: the
// default tolerances stop a fit when the sum of squares no longer changes in
// its tenth digit, which leaves the parameters that far from the optimum.
void expect_within_errors(const std::vector<double> &got, const std::vector<double> &want,
                          const std::vector<double> &errors, double fraction) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); k++) EXPECT_NEAR(got[k], want[k], fraction * errors[k]) << "parameter " << k;
}

bool converged(int status) { return status >= MP_DONE_CHI2 && status <= MP_DONE_ORTHO; }

TEST(Fits, ExactLine) {
  Data data = problems::line_data(8);
  for (size_t i = 0; i < data.t.size(); i++) data.y[i] = 2.0 - 0.75 * data.t[i];
  std::vector<double> p = {0.0, 0.0};
  mp_fit_result r{};
  int status = mpfit(line_fn, 8, 2, p.data(), nullptr, nullptr, &data, &r);
  EXPECT_TRUE(converged(status)) << status;
  expect_close(p, {2.0, -0.75}, 1e-12);
  EXPECT_LT(r.chi2_final, 1e-20);
}

// The analysis tool's call: 256 bins, errors 0.5, four all-zero records, no
// options, start {0, 1, 1, 1}, only the parameter errors asked for.
TEST(Fits, GaussianOnHistogramAsTheToolCallsIt) {
  struct Case {
    double mean, sd;
    int samples;
  };
  const Case cases[] = {{0.0, 1.0, 2000}, {2.0, 1.5, 5000}, {1.0, 0.3, 3000}, {0.0, 0.5, 10000}};
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message() << "mean " << c.mean << " sd " << c.sd);
    Data data = problems::histogram_data(c.mean, c.sd, c.samples);
    std::vector<mp_param_spec> specs(4, mp_param_spec{});
    std::vector<double> p = {0, 1, 1, 1}, errors(4, -1.0);
    mp_fit_result r{};
    r.param_errors = errors.data();
    int status = mpfit(gauss_fn, 256, 4, p.data(), specs.data(), nullptr, &data, &r);
    EXPECT_TRUE(converged(status)) << status;
    EXPECT_LT(r.iterations, 200);
    double h = data.t[1] - data.t[0];
    std::vector<double> want_err;
    auto want = problems::optimum<4, problems::gauss>(
        data, {0.0, c.samples * h / (c.sd * 2.5066282746310002), c.mean + 0.5 * h, c.sd}, &want_err);
    p[3] = std::fabs(p[3]);
    want[3] = std::fabs(want[3]);
    expect_within_errors(p, want, want_err, 1e-2);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(errors[k], want_err[k], 1e-3 * want_err[k]);
    EXPECT_NEAR(p[2], c.mean, 0.1 * c.sd);
    EXPECT_EQ(r.n_pegged, 0);
    EXPECT_EQ(r.evaluations, data.calls);
  }
}

TEST(Fits, ExponentialDecayAndRosenbrock) {
  Data data = problems::decay_data();
  std::vector<double> p = {1.0, 0.1, 0.0}, errors(3);
  mp_fit_result r{};
  r.param_errors = errors.data();
  EXPECT_TRUE(converged(mpfit(decay_fn, 40, 3, p.data(), nullptr, nullptr, &data, &r)));
  std::vector<double> want_err;
  auto want = problems::optimum<3, problems::decay>(data, {5.0, 0.6, 1.0}, &want_err);
  expect_within_errors(p, want, want_err, 1e-2);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(errors[k], want_err[k], 1e-3 * want_err[k]);

  Data rosen;
  std::vector<double> q = {-1.2, 1.0};
  int status = mpfit(problems::rosenbrock, 2, 2, q.data(), nullptr, nullptr, &rosen, &r);
  EXPECT_TRUE(converged(status)) << status;
  expect_close(q, {1.0, 1.0}, 1e-7);
  EXPECT_LT(r.chi2_final, 1e-14);
}

// A fixed parameter keeps its value exactly; the others reach the optimum of
// the reduced problem.
TEST(Fits, FixedParameter) {
  Data data = problems::decay_data();
  std::vector<mp_param_spec> specs(3, mp_param_spec{});
  specs[2].is_fixed = 1;
  std::vector<double> p = {1.0, 0.1, 0.9}, errors(3, -1.0);
  mp_fit_result r{};
  r.param_errors = errors.data();
  EXPECT_TRUE(converged(mpfit(decay_fn, 40, 3, p.data(), specs.data(), nullptr, &data, &r)));
  EXPECT_EQ(p[2], 0.9);
  std::vector<double> want_err;
  auto want = problems::optimum<3, problems::decay>(data, {5.0, 0.6, 0.9}, &want_err, {false, false, true});
  expect_within_errors(p, want, want_err, 1e-2);
  EXPECT_EQ(errors[2], 0.0);
  EXPECT_NEAR(errors[0], want_err[0], 1e-3 * want_err[0]);
  EXPECT_EQ(r.n_free, 2);
}

// An optimum beyond a bound: the fit ends exactly on it, counts it as
// pegged, gives it error 0, and the other parameter is optimal with it held
// there.
TEST(Fits, OptimumOnABound) {
  struct Case {
    int k;
    bool upper;
    double bound;
  };
  // Unconstrained optimum near (2, -0.75).
  for (Case c : {Case{1, true, -0.9}, Case{0, false, 2.5}, Case{1, false, -0.5}}) {
    SCOPED_TRACE(testing::Message() << "parameter " << c.k << " bound " << c.bound);
    Data data = problems::line_data(12);
    std::vector<mp_param_spec> specs(2, mp_param_spec{});
    (c.upper ? specs[c.k].has_upper : specs[c.k].has_lower) = 1;
    (c.upper ? specs[c.k].upper_bound : specs[c.k].lower_bound) = c.bound;
    std::vector<double> p = {0.0, 0.0}, errors(2, -1.0);
    p[c.k] = c.upper ? c.bound - 1.0 : c.bound + 1.0;
    mp_fit_result r{};
    r.param_errors = errors.data();
    int status = mpfit(line_fn, 12, 2, p.data(), specs.data(), nullptr, &data, &r);
    EXPECT_TRUE(converged(status)) << status;
    EXPECT_EQ(p[c.k], c.bound);
    EXPECT_EQ(r.n_pegged, 1);
    EXPECT_EQ(errors[c.k], 0.0);
    std::vector<bool> fixed(2, false);
    fixed[c.k] = true;
    std::vector<double> start = {1.0, -1.0};
    start[c.k] = c.bound;
    std::vector<double> want_err;
    auto want = problems::optimum<2, problems::line>(data, start, &want_err, fixed);
    EXPECT_NEAR(p[1 - c.k], want[1 - c.k], 1e-2 * want_err[1 - c.k]);
    EXPECT_NEAR(errors[1 - c.k], want_err[1 - c.k], 1e-6 * want_err[1 - c.k]);
  }
}

// Every derivative mode, also the out-of-range values that act as forward or
// central, reaches the same optimum; mode 3 uses the supplied derivatives.
TEST(Fits, EveryDerivativeModeReachesTheOptimum) {
  Data base = problems::decay_data();
  std::vector<double> want_err;
  auto want = problems::optimum<3, problems::decay>(base, {5.0, 0.6, 1.0}, &want_err);
  for (int mode : {0, 1, -1, 2, 3, -4, 6}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    Data data = problems::decay_data();
    std::vector<mp_param_spec> specs(3, mp_param_spec{});
    for (auto &s : specs) s.deriv_mode = mode;
    specs[1].has_upper = 1; // in force, far away: mode 0 stays forward
    specs[1].upper_bound = 50.0;
    std::vector<double> p = {1.0, 0.1, 0.0};
    mp_fit_result r{};
    EXPECT_TRUE(converged(mpfit(decay_fn, 40, 3, p.data(), specs.data(), nullptr, &data, &r)));
    expect_within_errors(p, want, want_err, 1e-2);
    EXPECT_EQ(r.n_pegged, 0);
  }
}

// Evaluations: 1 at the start, n per one-sided Jacobian, 1 per trial, 1 final.
TEST(Fits, IterationAndEvaluationLimits) {
  Data data = problems::decay_data();
  std::vector<double> p = {1.0, 0.1, 0.0};
  mp_options o{};
  o.final_call = 1;
  o.max_iterations = 1;
  mp_fit_result r{};
  EXPECT_EQ(mpfit(decay_fn, 40, 3, p.data(), nullptr, &o, &data, &r), MP_DONE_LIMIT);
  EXPECT_EQ(r.evaluations, 1 + 3 + 1 + 1);
  EXPECT_LE(r.iterations, 2);

  for (int limit : {5, 9, 12}) {
    Data d = problems::decay_data();
    p = {1.0, 0.1, 0.0};
    mp_options lim{};
    lim.final_call = 0;
    lim.max_evaluations = limit;
    EXPECT_EQ(mpfit(decay_fn, 40, 3, p.data(), nullptr, &lim, &d, &r), MP_DONE_LIMIT);
    EXPECT_GE(r.evaluations, limit);
    EXPECT_LE(r.evaluations, limit + 3); // checked after a trial, so one Jacobian past it
  }
}

// With tolerances too small to be met, the machine-precision floors end
// the fit, at the optimum.
TEST(Fits, PrecisionFloorsEndAnUnreachableTolerance) {
  Data data = problems::line_data(12);
  std::vector<double> p = {0.0, 0.0};
  mp_options o{};
  o.final_call = 1;
  o.chi2_tol = o.param_tol = o.ortho_tol = 1e-300;
  mp_fit_result r{};
  int status = mpfit(line_fn, 12, 2, p.data(), nullptr, &o, &data, &r);
  EXPECT_GE(status, MP_DONE_CHI2_FLOOR);
  EXPECT_LE(status, MP_DONE_ORTHO_FLOOR);
  std::vector<double> want_err;
  auto want = problems::optimum<2, problems::line>(data, {1.0, -1.0}, &want_err);
  expect_within_errors(p, want, want_err, 1e-6);
}

// user_scale leaves every scale factor at 0: the undamped step is taken once
// and the step bound collapses to 0, which ends the fit with status 2 or 3.
TEST(Fits, UserScaleEndsAfterTheFirstStep) {
  Data data = problems::decay_data();
  std::vector<double> p = {1.0, 0.1, 0.0};
  mp_options o{};
  o.final_call = 1;
  o.user_scale = 1;
  mp_fit_result r{};
  int status = mpfit(decay_fn, 40, 3, p.data(), nullptr, &o, &data, &r);
  EXPECT_TRUE(status == MP_DONE_STEP || status == MP_DONE_BOTH) << status;
  EXPECT_EQ(r.evaluations, 1 + 3 + 1 + 1);
}

// Residuals that are zero at the start values: status 4 before any step.
TEST(Fits, ZeroResidualsEndBeforeAnyStep) {
  Data data = problems::line_data(6);
  for (size_t i = 0; i < data.t.size(); i++) data.y[i] = 2.0 - 0.75 * data.t[i];
  std::vector<double> p = {2.0, -0.75};
  mp_fit_result r{};
  EXPECT_EQ(mpfit(line_fn, 6, 2, p.data(), nullptr, nullptr, &data, &r), MP_DONE_ORTHO);
  EXPECT_EQ(r.iterations, 1);
  EXPECT_EQ(r.chi2_final, 0.0);
  EXPECT_EQ(r.chi2_initial, 0.0);
  EXPECT_EQ(r.evaluations, 1 + 2 + 1);
  EXPECT_EQ(p, (std::vector<double>{2.0, -0.75}));
}

// A Jacobian that is not finite ends with -16 when checked, nothing written.
TEST(Fits, NonFiniteJacobianWhenChecked) {
  auto fn = [](int m, int, double *x, double *r, double **, void *) {
    for (int i = 0; i < m; i++) r[i] = x[0] == 1.0 ? 1.0 + i : std::nan("");
    return 0;
  };
  std::vector<double> p = {1.0};
  mp_options o{};
  o.check_finite = 1;
  mp_fit_result r{};
  r.iterations = 77;
  EXPECT_EQ(mpfit(fn, 3, 1, p.data(), nullptr, &o, nullptr, &r), MP_FAIL_NONFINITE);
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(r.iterations, 77);
}

// Residuals that are not numbers anywhere leave nothing to compare: the fit
// ends with -16 even unchecked, rather than trying the same step for ever;
// nothing is written.
TEST(Fits, NotANumberEverywhereEndsTheFit) {
  auto fn = [](int m, int, double *, double *r, double **, void *) {
    for (int i = 0; i < m; i++) r[i] = std::nan("");
    return 0;
  };
  std::vector<double> p = {1.0, 2.0};
  mp_fit_result r{};
  r.iterations = 77;
  EXPECT_EQ(mpfit(fn, 3, 2, p.data(), nullptr, nullptr, nullptr, &r), MP_FAIL_NONFINITE);
  EXPECT_EQ(p, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(r.iterations, 77);
}

// The debug listing goes to standard output, one block per Jacobian.
TEST(Fits, DerivativeDebugListingPerJacobian) {
  Data data = problems::decay_data();
  std::vector<mp_param_spec> specs(3, mp_param_spec{});
  specs[1].deriv_mode = 3;
  specs[1].check_deriv = 1;
  specs[1].check_rel_tol = 1e-3;
  std::vector<double> p = {1.0, 0.1, 0.0};
  mp_fit_result r{};
  testing::internal::CaptureStdout();
  int status = mpfit(decay_fn, 40, 3, p.data(), specs.data(), nullptr, &data, &r);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(converged(status));
  auto count = [&](const std::string &what) {
    int c = 0;
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) c++;
    return c;
  };
  EXPECT_GE(count("FJAC DEBUG BEGIN\n"), 1);
  EXPECT_EQ(count("FJAC DEBUG BEGIN\n"), count("FJAC DEBUG END\n"));
  EXPECT_EQ(count("FJAC PARM 1\n"), count("FJAC DEBUG BEGIN\n"));
  EXPECT_EQ(count("FJAC PARM 0\n"), 0);
  std::vector<double> want_err;
  auto want = problems::optimum<3, problems::decay>(data, {5.0, 0.6, 1.0}, &want_err);
  expect_within_errors(p, want, want_err, 1e-2);
}

} // namespace
