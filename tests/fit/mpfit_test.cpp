// Tests of mpfit's calling contract: the input checks in their order with
// untouched outputs, the option defaults and acceptance rules, what is written
// back on each kind of ending, and the result record's fields.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "fit/fit.h"
#include "problems.hpp"

namespace {

using problems::Data;
constexpr auto line_fn = problems::residuals<2, problems::line>;

mp_fit_result sentinel_result() {
  mp_fit_result r;
  std::memset(&r, 0x5a, sizeof r);
  r.residuals = r.param_errors = r.covariance = nullptr;
  return r;
}

bool same_bytes(const mp_fit_result &a, const mp_fit_result &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

mp_param_spec spec(int fixed, int has_lower, double lower, int has_upper, double upper) {
  mp_param_spec s{};
  s.is_fixed = fixed;
  s.has_lower = has_lower;
  s.lower_bound = lower;
  s.has_upper = has_upper;
  s.upper_bound = upper;
  return s;
}

// Each failing check returns its status before the residual function is
// called, with the parameters and the result record untouched; the table
// pairs failures to show which check comes first.
TEST(MpfitChecks, OrderAndStatuses) {
  const mp_param_spec free_ = spec(0, 0, 0, 0, 0);
  const mp_param_spec fixed = spec(1, 0, 0, 0, 0);
  struct Case {
    const char *what;
    bool no_fn, no_params;
    int m, n;
    std::vector<mp_param_spec> specs; // empty: no records
    std::vector<double> start;
    int status;
  };
  const Case cases[] = {
      {"no function before no data", true, true, 0, 0, {}, {1, 2}, MP_FAIL_NO_FUNCTION},
      {"m zero before n zero", false, false, 0, 0, {}, {1, 2}, MP_FAIL_NO_DATA},
      {"m negative", false, false, -3, 2, {}, {1, 2}, MP_FAIL_NO_DATA},
      {"no parameter array", false, true, 5, 2, {}, {1, 2}, MP_FAIL_NO_DATA},
      {"n zero", false, false, 5, 0, {}, {1, 2}, MP_FAIL_NOTHING_FREE},
      {"all fixed before start outside",
       false,
       false,
       5,
       2,
       {spec(1, 1, 5.0, 0, 0), fixed},
       {1, 2},
       MP_FAIL_NOTHING_FREE},
      {"fixed start outside its bounds",
       false,
       false,
       5,
       2,
       {free_, spec(1, 0, 0, 1, 1.5)},
       {1, 2},
       MP_FAIL_START_OUTSIDE},
      {"below lower", false, false, 5, 2, {spec(0, 1, 1.5, 0, 0), free_}, {1, 2}, MP_FAIL_START_OUTSIDE},
      {"bounds order of an earlier parameter first",
       false,
       false,
       5,
       2,
       {spec(0, 1, 2.0, 1, 2.0), spec(0, 1, 9.0, 0, 0)},
       {2, 2},
       MP_FAIL_BOUNDS_ORDER},
      {"equal bounds of a free parameter",
       false,
       false,
       5,
       2,
       {spec(0, 1, 1.0, 1, 1.0), free_},
       {1, 2},
       MP_FAIL_BOUNDS_ORDER},
      {"start outside of an earlier parameter first",
       false,
       false,
       5,
       2,
       {spec(0, 0, 0, 1, 0.5), spec(0, 1, 3.0, 1, 2.0)},
       {1, 2.5},
       MP_FAIL_START_OUTSIDE},
      {"bounds before underdetermined",
       false,
       false,
       1,
       2,
       {spec(0, 1, 1.5, 0, 0), free_},
       {1, 2},
       MP_FAIL_START_OUTSIDE},
      {"underdetermined", false, false, 1, 2, {}, {1, 2}, MP_FAIL_UNDERDETERMINED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Data data = problems::line_data(5);
    std::vector<double> params = c.start;
    mp_fit_result result = sentinel_result(), before = result;
    int status = mpfit(c.no_fn ? nullptr : line_fn, c.m, c.n, c.no_params ? nullptr : params.data(),
                       c.specs.empty() ? nullptr : c.specs.data(), nullptr, &data, &result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(data.calls, 0);
    EXPECT_EQ(params, c.start);
    EXPECT_TRUE(same_bytes(result, before));
  }
}

// Accepted: a start value on its bound, a fixed parameter whose bounds are not
// in order (equal, as any start value lies outside reversed ones), m equal to
// the number of free parameters.
TEST(MpfitChecks, EdgesThatPass) {
  Data data = problems::line_data(2);
  std::vector<mp_param_spec> specs = {spec(0, 1, 1.0, 1, 4.0), spec(1, 1, -0.5, 1, -0.5)};
  std::vector<double> params = {1.0, -0.5};
  EXPECT_GT(mpfit(line_fn, 2, 2, params.data(), specs.data(), nullptr, &data, nullptr), 0);
  EXPECT_EQ(params[1], -0.5);

  Data exact = problems::line_data(2);
  params = {0.0, 0.0};
  EXPECT_GT(mpfit(line_fn, 2, 2, params.data(), nullptr, nullptr, &exact, nullptr), 0);
}

// Storage whose size cannot even be expressed is refused before any call.
TEST(MpfitChecks, UnaddressableStorageIsNoMemory) {
  Data data;
  double params[2] = {1, 2};
  EXPECT_EQ(mpfit(line_fn, INT_MAX, INT_MAX, params, nullptr, nullptr, &data, nullptr), MP_FAIL_NO_MEMORY);
  EXPECT_EQ(data.calls, 0);
}

struct Outcome {
  int status;
  mp_fit_result result;
  std::vector<double> params;
  int calls;
};

Outcome fit_line(const mp_options *options, int fail_call = -1, int n_data = 12) {
  Data data = problems::line_data(n_data);
  data.fail_call = fail_call;
  Outcome o{0, sentinel_result(), {0.0, 0.0}, 0};
  o.status = mpfit(line_fn, n_data, 2, o.params.data(), nullptr, options, &data, &o.result);
  o.calls = data.calls;
  return o;
}

// final_call: 1 by default and for negative values, 0 from an all-zero
// options record; evaluations count the final call.
TEST(MpfitOptions, FinalCallDefaultsAndAcceptance) {
  Outcome def = fit_line(nullptr);
  ASSERT_GT(def.status, 0);
  EXPECT_EQ(def.result.evaluations, def.calls);
  mp_options zero{};
  Outcome off = fit_line(&zero);
  EXPECT_EQ(off.calls, def.calls - 1);
  EXPECT_EQ(off.params, def.params);
  mp_options negative{};
  negative.final_call = -2;
  EXPECT_EQ(fit_line(&negative).calls, def.calls);
}

// Fields that are not positive keep their defaults: max_iterations 0 or
// negative stays 200, a negative max_evaluations means no limit, and a zero
// tolerance does not stop the fit from converging as with the default.
TEST(MpfitOptions, NonPositiveFieldsKeepDefaults) {
  Outcome def = fit_line(nullptr);
  struct Case {
    int max_iterations, max_evaluations;
    double tol;
  };
  for (Case c : {Case{0, 0, 0.0}, Case{-5, -1, -1.0}}) {
    mp_options o{};
    o.final_call = 1;
    o.max_iterations = c.max_iterations;
    o.max_evaluations = c.max_evaluations;
    o.chi2_tol = o.param_tol = o.ortho_tol = o.rank_tol = o.diff_epsilon = c.tol;
    o.initial_step_factor = c.tol;
    Outcome got = fit_line(&o);
    EXPECT_EQ(got.status, def.status);
    EXPECT_EQ(got.params, def.params);
    EXPECT_EQ(got.result.evaluations, def.result.evaluations);
    EXPECT_EQ(got.result.iterations, def.result.iterations);
  }
}

TEST(MpfitWriteBack, NegativeFirstCallTouchesNothing) {
  Outcome o = fit_line(nullptr, 0);
  EXPECT_EQ(o.status, MP_ABORTED);
  EXPECT_EQ(o.calls, 1);
  EXPECT_EQ(o.params, (std::vector<double>{0.0, 0.0}));
  EXPECT_TRUE(same_bytes(o.result, sentinel_result()));
}

TEST(MpfitWriteBack, NegativeInJacobianTouchesNothing) {
  Outcome o = fit_line(nullptr, 2); // the second differencing call
  EXPECT_EQ(o.status, MP_ABORTED);
  EXPECT_EQ(o.calls, 3);
  EXPECT_EQ(o.params, (std::vector<double>{0.0, 0.0}));
  EXPECT_TRUE(same_bytes(o.result, sentinel_result()));
}

// A negative return at the first trial point: that value is the status, the
// last accepted (start) values are written back, the record is filled and no
// final call is made.
TEST(MpfitWriteBack, NegativeAtTrialPointIsPassedThrough) {
  Data data = problems::line_data(12);
  data.fail_call = 3;
  data.fail_value = -42;
  std::vector<double> params = {0.25, 0.5};
  mp_fit_result result{};
  int status = mpfit(line_fn, 12, 2, params.data(), nullptr, nullptr, &data, &result);
  EXPECT_EQ(status, -42);
  EXPECT_EQ(result.outcome, -42);
  EXPECT_EQ(data.calls, 4);
  EXPECT_EQ(result.evaluations, 4);
  EXPECT_EQ(result.iterations, 1);
  EXPECT_EQ(params, (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(result.chi2_final, result.chi2_initial);
  EXPECT_STREQ(result.version_text, "1.2");
}

// The result record of a fit with a fixed parameter: counts, version,
// degrees of freedom, residuals, zero error and covariance rows of the fixed
// parameter, a symmetric covariance whose diagonal gives the errors.
TEST(MpfitResult, FieldsOfASuccessfulFit) {
  Data data = problems::line_data(10);
  // The line with a third, fixed parameter in the middle that the model ignores.
  auto fn = [](int m, int, double *x, double *r, double **d, void *priv) {
    double y[2] = {x[0], x[2]};
    return line_fn(m, 2, y, r, d, priv);
  };
  std::vector<mp_param_spec> specs(3, spec(0, 0, 0, 0, 0));
  specs[1].is_fixed = 1;
  std::vector<double> params = {1.0, 7.5, 0.0}, residuals(10), errors(3, -1), cov(9, -1);
  mp_fit_result result{};
  result.residuals = residuals.data();
  result.param_errors = errors.data();
  result.covariance = cov.data();
  int status = mpfit(fn, 10, 3, params.data(), specs.data(), nullptr, &data, &result);
  ASSERT_GE(status, 1);
  ASSERT_LE(status, 4);
  EXPECT_EQ(result.outcome, status);
  EXPECT_STREQ(result.version_text, "1.2");
  EXPECT_EQ(result.n_params, 3);
  EXPECT_EQ(result.n_free, 2);
  EXPECT_EQ(result.n_residuals, 10);
  EXPECT_EQ(result.n_pegged, 0);
  EXPECT_EQ(result.evaluations, data.calls);
  EXPECT_EQ(params[1], 7.5);
  std::vector<double> want_err;
  auto want = problems::optimum<2, problems::line>(data, {1.0, 0.0}, &want_err);
  EXPECT_NEAR(params[0], want[0], 1e-9);
  EXPECT_NEAR(params[2], want[1], 1e-9);
  EXPECT_NEAR(errors[0], want_err[0], 1e-8);
  EXPECT_NEAR(errors[2], want_err[1], 1e-8);
  EXPECT_EQ(errors[1], 0.0);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(cov[1 * 3 + k], 0.0);
    EXPECT_EQ(cov[k * 3 + 1], 0.0);
    for (int l = 0; l < 3; l++) EXPECT_EQ(cov[k * 3 + l], cov[l * 3 + k]);
  }
  EXPECT_EQ(std::sqrt(cov[0]), errors[0]);
  EXPECT_EQ(std::sqrt(cov[8]), errors[2]);
  double chi2 = 0;
  for (int i = 0; i < 10; i++) {
    double r = (data.y[i] - (params[0] + params[2] * data.t[i])) / data.err[i];
    EXPECT_DOUBLE_EQ(residuals[i], r);
    chi2 += r * r;
  }
  EXPECT_NEAR(result.chi2_final, chi2, 1e-12);
  EXPECT_GT(result.chi2_initial, result.chi2_final);
}

} // namespace
