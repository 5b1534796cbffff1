// Tests of the finite-difference Jacobian: the step and direction rules, exact
// restoring of each parameter, columns in place around supplied ones,
// evaluation counts, the stop on a negative return, and the debug listing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fit/fit.h"

namespace {

// Residuals r_i = x[k] * t_i - y_i summed over the parameters, t_i = i + 1; the
// derivatives it supplies are (i + 1) + wrong[k] * i. Records every call.
struct Recorder {
  std::vector<std::vector<double>> calls;
  std::vector<bool> with_derivs;
  std::vector<double> wrong = std::vector<double>(8, 0.0);
  int fail_at = -1; // call number that returns -7
};

int linear_fn(int m, int n, double *x, double *r, double **d, void *priv) {
  auto *rec = static_cast<Recorder *>(priv);
  rec->calls.emplace_back(x, x + n);
  rec->with_derivs.push_back(d != nullptr);
  if (int(rec->calls.size()) - 1 == rec->fail_at) return -7;
  for (int i = 0; i < m; i++) {
    r[i] = -1.0;
    for (int k = 0; k < n; k++) r[i] += x[k] * (i + 1);
  }
  if (d)
    for (int k = 0; k < n; k++)
      if (d[k])
        for (int i = 0; i < m; i++) d[k][i] = (i + 1) + rec->wrong[k] * i;
  return 0;
}

struct Settings {
  std::vector<double> abs_step = std::vector<double>(4, 0.0), rel_step = abs_step;
  std::vector<int> mode = std::vector<int>(4, 0), check = mode;
  std::vector<double> rel_tol = abs_step, abs_tol = abs_step;
};

struct Jacobian {
  int status;
  std::vector<double> jac;
  int evaluations;
};

Jacobian run(Recorder &rec, std::vector<double> &x, const std::vector<int> &free_list, const Settings &s,
             const int *upper_flags = nullptr, const double *upper = nullptr, int m = 3) {
  int n = int(free_list.size());
  std::vector<double> base(m), work(m), jac(size_t(m) * n, 99.0);
  linear_fn(m, int(x.size()), x.data(), base.data(), nullptr, &rec);
  rec.calls.clear();
  rec.with_derivs.clear();
  int evals = 0;
  int status = mp_fdjac2(linear_fn, m, n, free_list.data(), int(x.size()), x.data(), base.data(), jac.data(),
                         2.220446e-16, work.data(), &rec, &evals, s.abs_step.data(), s.rel_step.data(), s.mode.data(),
                         upper_flags, upper, s.check.data(), s.rel_tol.data(), s.abs_tol.data());
  return {status, jac, evals};
}

const double eps_step = 1.4901161028591027e-08;

TEST(Fdjac2, StepAndDirectionRules) {
  struct Case {
    const char *what;
    double v, abs_step, rel_step;
    int mode;
    bool has_upper;
    double upper;
    double h; // expected signed step
  };
  const Case cases[] = {
      {"zero value, automatic", 0.0, 0, 0, 0, false, 0, eps_step},
      {"automatic relative", 4.0, 0, 0, 0, false, 0, 4.0 * eps_step},
      {"absolute", 4.0, 0.5, 0, 0, false, 0, 0.5},
      {"relative wins", 4.0, 0.5, 0.25, 0, false, 0, 1.0},
      {"relative of negative value", -4.0, 0, 0.25, 0, false, 0, 1.0},
      {"relative at zero falls back", 0.0, 0.5, 0.25, 0, false, 0, eps_step},
      {"backward", 4.0, 0.5, 0, -1, false, 0, -0.5},
      {"below -1 acts as forward", 4.0, 0.5, 0, -4, false, 0, 0.5},
      {"within a step below the upper bound", 4.0, 0.5, 0, 0, true, 4.25, -0.5},
      {"exactly one step below", 4.0, 0.5, 0, 0, true, 4.5, 0.5},
      {"forward mode ignores the bound", 4.0, 0.5, 0, 1, true, 4.25, 0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Recorder rec;
    Settings s;
    s.abs_step[1] = c.abs_step;
    s.rel_step[1] = c.rel_step;
    s.mode[1] = c.mode;
    std::vector<double> x = {7.0, c.v};
    int flag = c.has_upper;
    Jacobian j = run(rec, x, {1}, s, &flag, &c.upper);
    ASSERT_EQ(j.status, 0);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0][1], c.v + c.h);
    EXPECT_EQ(rec.calls[0][0], 7.0);
    EXPECT_EQ(x[1], c.v); // restored exactly
    for (int i = 0; i < 3; i++) EXPECT_NEAR(j.jac[i], i + 1, 1e-6 * (i + 1));
  }
}

TEST(Fdjac2, NoRecordsNeverTurnBackward) {
  Recorder rec;
  std::vector<double> x = {1e300, 2.0};
  std::vector<int> free_list = {0, 1};
  std::vector<double> base(2), work(2), jac(4);
  linear_fn(2, 2, x.data(), base.data(), nullptr, &rec);
  rec.calls.clear();
  ASSERT_EQ(
      mp_fdjac2(linear_fn, 2, 2, free_list.data(), 2, x.data(), base.data(), jac.data(), 2.220446e-16, work.data(),
                &rec, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      0);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_GT(rec.calls[0][0], 1e300);
  EXPECT_EQ(rec.calls[1][1], 2.0 + 2.0 * eps_step);
}

// Supplied, central and one-sided columns side by side, with a fixed
// parameter between them: each column stays with its free parameter, and the
// calls are one with derivatives, two for the central and one for the other.
TEST(Fdjac2, ColumnsStayInPlaceAndCallsAreCounted) {
  Recorder rec;
  rec.wrong[0] = 0.5; // shows which column came from the residual function
  Settings s;
  s.mode = {3, 0, 2, 0};
  s.abs_step = {0, 0, 0.25, 0.25};
  std::vector<double> x = {1.0, 2.0, 0.5, 0.75};
  Jacobian j = run(rec, x, {0, 2, 3}, s);
  ASSERT_EQ(j.status, 0);
  EXPECT_EQ(j.evaluations, 4);
  ASSERT_EQ(rec.calls.size(), 4u);
  EXPECT_TRUE(rec.with_derivs[0]);
  EXPECT_EQ(rec.calls[1][2], 0.75);
  EXPECT_EQ(rec.calls[2][2], 0.25);
  EXPECT_EQ(rec.calls[3][3], 1.0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(j.jac[i], (i + 1) + 0.5 * i); // supplied
    EXPECT_EQ(j.jac[3 + i], i + 1);         // central, exact for this step
    EXPECT_EQ(j.jac[6 + i], i + 1);         // forward
  }
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 0.5, 0.75}));
}

TEST(Fdjac2, NegativeReturnStopsAtOnce) {
  Recorder rec;
  rec.fail_at = 2; // the second differencing call
  Settings s;
  s.check = {1, 0, 0, 0};
  std::vector<double> x = {1.0, 2.0, 3.0};
  testing::internal::CaptureStdout();
  Jacobian j = run(rec, x, {0, 1, 2}, s);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(j.status, -7);
  EXPECT_EQ(rec.calls.size(), 3u); // derivatives, parameter 0, parameter 1
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 3.0}));
  for (int i = 0; i < 3; i++) EXPECT_EQ(j.jac[6 + i], 0.0); // later column untouched
  EXPECT_EQ(out.find("FJAC DEBUG END"), std::string::npos);
  EXPECT_EQ(out.rfind("FJAC DEBUG BEGIN\n", 0), 0u);
}

// The listing compares supplied (DERIV_U) with numerical (DERIV_N) values; the
// numerical ones end up in the Jacobian.
TEST(Fdjac2, DebugListing) {
  Recorder rec;
  rec.wrong = {1.0, 0.0, 0.0, 0.0};
  Settings s;
  s.mode = {2, 3, 0, 0};
  s.check = {1, 1, 0, 0};
  s.abs_step = {0.25, 0, 0, 0};
  std::vector<double> x = {0.5, 0.0};
  testing::internal::CaptureStdout();
  Jacobian j = run(rec, x, {0, 1}, s);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(j.status, 0);
  // Base residuals 0.5 * (i + 1) - 1; supplied (1, 3, 5), numerical (1, 2, 3).
  EXPECT_EQ(out,
            "FJAC DEBUG BEGIN\n"
            "#        IPNT       FUNC    DERIV_U    DERIV_N   DIFF_ABS   DIFF_REL\n"
            "FJAC PARM 0\n"
            "            0       -0.5          1          1          0          0\n"
            "            1          0          3          2          1     0.3333\n"
            "            2        0.5          5          3          2        0.4\n"
            "FJAC PARM 1\n"
            "FJAC DEBUG END\n");
  EXPECT_EQ(j.jac[1], 2.0);
  EXPECT_EQ(j.jac[4], 2.0); // parameter 1's supplied column is kept

  // With tolerances only the rows beyond them are listed.
  s.abs_tol[0] = 0.5;
  s.rel_tol[0] = 0.2;
  testing::internal::CaptureStdout();
  run(rec, x, {0, 1}, s);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n            2        0.5"), std::string::npos);
  EXPECT_EQ(out.find("\n            1          0"), std::string::npos);
}

} // namespace
