// The fit's error figures: the degrees of freedom, the reduced chi-square and
// the errors scaled by its root, against the covariance a least-squares
// library reports by default, computed independently on the same histogram
// (tests/engine/least_squares.hpp); and their place in the --json document.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/in_process.hpp"
#include "tests/cli/run_tool.hpp"
#include "tests/engine/least_squares.hpp"
#include "toolkit/random/random.h"

namespace {

using nlohmann::json;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Field {
  const char *name;
  double offset, spread;
  int rows, cols;
};

class FitErrors : public testing::TestWithParam<Field> {};

TEST_P(FitErrors, ScaledErrorsAreTheLibrariesDefault) {
  const Field &fd = GetParam();
  it_seed(23);
  std::vector<double> v(size_t(fd.rows) * size_t(fd.cols));
  for (double &x : v) x = fd.offset + fd.spread * it_randn();
  mat hist = mat_new_zeros(histogram_bins, 3);
  GaussFitReport fit;
  gauss_fit_columns(v.data(), fd.rows, fd.cols, hist, &fit);
  ASSERT_GE(fit.status, 1);
  std::vector<double> edge, count;
  for (int k = 0; k < fit.reached; k++) {
    edge.push_back(hist[k][0]);
    count.push_back(hist[k][1]);
  }
  mat_delete(hist);

  EXPECT_EQ(fit.dof, fit.reached - 4);
  EXPECT_TRUE(same_bits(fit.reduced_chi2, fit.chi2 / fit.dof));
  // sqrt(diag((J^T J)^-1) * S / dof) at the fitted parameters, J and S of the
  // unweighted residuals, in the field's units.
  ref::Problem pb(edge.data(), count.data(), fit.reached, fit.p[2], std::fabs(fit.p[3]));
  ref::Real a[4];
  pb.to_local(fit.p, a);
  double want[4];
  ref::default_errors(pb, a, want);
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(fit.errors_scaled[i] / want[i], 1, 1e-5) << i << " " << fit.errors_scaled[i] << " " << want[i];
    // The errors for 0.5 count per bin stay what they were: the scaled ones
    // over the root of the reduced chi-square.
    EXPECT_NEAR(fit.errors[i] * std::sqrt(fit.reduced_chi2) / fit.errors_scaled[i], 1, 1e-15) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, FitErrors,
                         testing::Values(Field{"standard", 0, 1, 256, 256}, Field{"sample_like", 10, 2, 64, 64},
                                         Field{"billion_one", 1e9, 1, 256, 256},
                                         Field{"units_1e_minus_200", 0, 1e-200, 200, 300},
                                         Field{"units_1e200", 5e200, 1e200, 300, 200}),
                         [](const testing::TestParamInfo<Field> &i) { return std::string(i.param.name); });

// The document's fit holds the three figures as the run made them; where
// there are not more bins than parameters, the reduced chi-square and the
// scaled errors are not numbers and are written as null with their kind.
TEST(FitErrorsJson, DocumentHoldsTheFigures) {
  std::string sample = std::string(VEXARO_SOURCE_DIR) + "/examples/field_64x64.txt";
  InProcess ip(sample, 64, 64, 0.05);
  ToolRun r = run_tool(sample + " 64 64 0.05 --json");
  ASSERT_EQ(r.status, 0);
  const json f = json::parse(r.out)["fit"];
  EXPECT_EQ(f["dof"], ip.fit.reached - 4);
  EXPECT_TRUE(same_bits(f["reduced_chi2"].get<double>(), ip.fit.reduced_chi2));
  ASSERT_EQ(f["errors_scaled"].size(), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(same_bits(f["errors_scaled"][i].get<double>(), ip.fit.errors_scaled[i])) << i;
    EXPECT_GT(f["errors_scaled"][i].get<double>(), f["errors"][i].get<double>()) << i;
  }
  EXPECT_FALSE(f.contains("reduced_chi2_kind"));
  EXPECT_FALSE(f.contains("errors_scaled_nonfinite"));

  ToolRun flat = run_tool(fixture("constant_6x6") + " 6 6 0.05 --json");
  ASSERT_EQ(flat.status, 0);
  const json g = json::parse(flat.out)["fit"];
  EXPECT_EQ(g["dof"], -4);
  EXPECT_TRUE(g["reduced_chi2"].is_null());
  EXPECT_EQ(g["reduced_chi2_kind"], "nan");
  for (int i = 0; i < 4; i++) EXPECT_TRUE(g["errors_scaled"][i].is_null()) << i;
  EXPECT_EQ(g["errors_scaled_nonfinite"].size(), 4u);
}

} // namespace
