// Golden traces of the driver: three fits whose status, counts, chi-square,
// parameters and errors are held bit for bit, so that any change in the
// order or form of the driver's arithmetic shows; and the step that only the
// acceptance threshold decides. The values were taken from this code on
// x86-64 with glibc; the Gaussian's residuals call exp, so another libm may
// move its last bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "problems.hpp"

namespace {

using problems::Data;
constexpr auto gauss_fn = problems::residuals<4, problems::gauss>;
constexpr auto decay_fn = problems::residuals<3, problems::decay>;

uint64_t bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

std::vector<uint64_t> bits(const std::vector<double> &xs) {
  std::vector<uint64_t> r;
  for (double x : xs) r.push_back(bits(x));
  return r;
}

struct Trace {
  int status, iterations, evaluations;
  uint64_t chi2_final;
  std::vector<uint64_t> params, errors;
};

struct Fit {
  int status;
  mp_fit_result result;
  std::vector<double> params, errors;
};

Trace trace_of(const Fit &f) {
  return {f.status,       f.result.iterations, f.result.evaluations, bits(f.result.chi2_final),
          bits(f.params), bits(f.errors)};
}

void expect_trace(const Fit &f, const Trace &want) {
  Trace got = trace_of(f);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.iterations, want.iterations);
  EXPECT_EQ(got.evaluations, want.evaluations);
  EXPECT_EQ(got.chi2_final, want.chi2_final) << std::hex << got.chi2_final;
  EXPECT_EQ(got.params, want.params);
  EXPECT_EQ(got.errors, want.errors);
}

// The analysis tool's call on a narrow histogram: refused steps, a step with
// a ratio of 0.0039, and both branches of the step bound update.
Fit tool_gaussian() {
  Data data = problems::histogram_data(1.0, 0.3, 3000);
  std::vector<mp_param_spec> specs(4, mp_param_spec{});
  Fit f{0, {}, {0, 1, 1, 1}, std::vector<double>(4)};
  f.result.param_errors = f.errors.data();
  f.status = mpfit(gauss_fn, 256, 4, f.params.data(), specs.data(), nullptr, &data, &f.result);
  return f;
}

// The Rosenbrock valley from the classic start: many refused steps.
Fit rosenbrock_valley() {
  Data data;
  Fit f{0, {}, {-1.2, 1.0}, std::vector<double>(2)};
  f.result.param_errors = f.errors.data();
  f.status = mpfit(problems::rosenbrock, 2, 2, f.params.data(), nullptr, nullptr, &data, &f.result);
  return f;
}

// A decay whose optimum lies beyond an upper and a lower bound: shortened
// steps, values put onto bounds, zeroed outward columns, two pegged.
Fit bounded_decay() {
  Data data = problems::decay_data();
  std::vector<mp_param_spec> specs(3, mp_param_spec{});
  specs[1].has_upper = 1;
  specs[1].upper_bound = 0.5;
  specs[2].has_lower = 1;
  specs[2].lower_bound = 1.05;
  Fit f{0, {}, {1.0, 0.1, 2.0}, std::vector<double>(3)};
  f.result.param_errors = f.errors.data();
  f.status = mpfit(decay_fn, 40, 3, f.params.data(), specs.data(), nullptr, &data, &f.result);
  EXPECT_EQ(f.result.n_pegged, 2);
  return f;
}

TEST(Traces, ThreeFitsBitForBit) {
  struct Case {
    std::string name;
    Fit (*run)();
    Trace want;
  };
  const Case cases[] = {
      {"tool gaussian",
       tool_gaussian,
       {MP_DONE_CHI2,
        18,
        92,
        0x40c779ecf4d7a745,
        {0xbfd39890f0979faf, 0x4041c0f3a3a5b3b5, 0x3ff00e5b96edece9, 0xbfd3e0068d719ab4},
        {0x3fadf6382eadc7a8, 0x3fb6af71d050548b, 0x3f49e34c2b46c56b, 0x3f51811a4d67476b}}},
      {"rosenbrock valley",
       rosenbrock_valley,
       {MP_DONE_STEP,
        17,
        55,
        0x0000000000000000,
        {0x3ff0000000000000, 0x3ff0000000000000},
        {0x3ff000000105e369, 0x4000051de9e5f461}}},
      {"bounded decay",
       bounded_decay,
       {MP_DONE_CHI2,
        10,
        43,
        0x3ff2265651669ff3,
        {0x4012094bb87839e4, 0x3fe0000000000000, 0x3ff0cccccccccccd},
        {0x3fde19de54868643, 0x0000000000000000, 0x0000000000000000}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expect_trace(c.run(), c.want);
  }
}

// From (3, 5) the first trial step lowers the sum of squares by much less
// than predicted: its ratio is 0.0025, above the acceptance threshold 1e-4
// but below 1e-2. It is taken, so the next calls form a Jacobian around the
// trial point (forward differences, one parameter moved at a time) instead of
// trying a shorter step from the start.
TEST(Traces, StepWithSmallPositiveRatioIsTaken) {
  Data data;
  std::vector<double> p = {3.0, 5.0};
  mp_fit_result r{};
  int status = mpfit(problems::rosenbrock, 2, 2, p.data(), nullptr, nullptr, &data, &r);
  EXPECT_EQ(status, MP_DONE_STEP);
  EXPECT_EQ(r.iterations, 5);
  EXPECT_EQ(r.evaluations, 14);
  // Calls: start, two for the Jacobian, the first trial, then the next Jacobian.
  ASSERT_GE(data.seen.size(), 6u);
  const std::vector<double> &trial = data.seen[3];
  EXPECT_NE(trial, data.seen[0]);
  EXPECT_NE(data.seen[4][0], trial[0]);
  EXPECT_EQ(data.seen[4][1], trial[1]);
  EXPECT_EQ(data.seen[5][0], trial[0]);
  EXPECT_NE(data.seen[5][1], trial[1]);
}

} // namespace
