// The analysis library's test settings (vx_analysis_options' side,
// max_outliers, method and critical): a record of an older, smaller size
// takes the defaults for what it lacks, members out of range are refused,
// and the result carries the settings, a reached cap and the generalized ESD
// test's R_i and lambda_i, as the engine gives them.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis.h"
#include "engine/grubbs_choices.hpp"

namespace {

// Rosner's 54 values (the NIST handbook's generalized ESD example) as a
// 6 x 9 field in column order.
const std::vector<double> rosner = {-0.25, 0.68, 0.94, 1.15, 1.20, 1.26, 1.26, 1.34, 1.38, 1.43, 1.49, 1.49, 1.55, 1.56,
                                    1.58,  1.65, 1.69, 1.70, 1.76, 1.77, 1.81, 1.91, 1.94, 1.96, 1.99, 2.06, 2.09, 2.10,
                                    2.14,  2.15, 2.23, 2.24, 2.26, 2.35, 2.37, 2.40, 2.47, 2.54, 2.62, 2.64, 2.90, 2.92,
                                    2.92,  2.93, 3.21, 3.26, 3.30, 3.59, 3.68, 4.30, 4.64, 5.34, 5.42, 6.01};
const vx_analysis_field field{rosner.data(), 6, 9, 1, 6};

TEST(AnalysisChoices, GeneralizedEsdResult) {
  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.method = VX_TEST_GESD;
  o.max_outliers = 10;
  vx_analysis_result *r = nullptr;
  ASSERT_EQ(vx_analysis_run(&field, 0.05, 1, &o, &r, nullptr, 0), VX_ANALYSIS_OK);
  EXPECT_EQ(r->method, VX_TEST_GESD);
  EXPECT_EQ(r->max_outliers, 10);
  EXPECT_EQ(r->capped, 0);
  ASSERT_EQ(r->n_outliers, 3);
  EXPECT_EQ(std::vector<int>(r->outlier_positions, r->outlier_positions + 3), (std::vector<int>{51, 52, 53}));
  GrubbsChoices c;
  c.test = GrubbsTest::gesd;
  c.max_outliers = 10;
  GrubbsOutcome want;
  ivec_delete(outlier_sieve_choices(rosner.data(), 54, 0.05, c, nullptr, nullptr, &want));
  ASSERT_EQ(r->n_gesd, 10);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(std::memcmp(&r->gesd_r[i], &want.r[size_t(i)], sizeof(double)), 0) << i;
    EXPECT_EQ(std::memcmp(&r->gesd_lambda[i], &want.lambda[size_t(i)], sizeof(double)), 0) << i;
  }
  vx_analysis_free(r);
}

TEST(AnalysisChoices, SmallerRecordsTakeTheDefaultsForWhatTheyLack) {
  struct Case {
    size_t size;
    int n_outliers, side, capped;
  } cases[] = {
      {sizeof(size_t), 0, VX_SIDE_BOTH, 0},                                    // an older caller: the defaults
      {offsetof(vx_analysis_options, side), 0, VX_SIDE_BOTH, 0},               // up to the ignore mask: the same
      {offsetof(vx_analysis_options, side) + sizeof(int), 1, VX_SIDE_HIGH, 0}, // side alone
      {sizeof(vx_analysis_options), 1, VX_SIDE_HIGH, 1},                       // side and the cap
  };
  for (const Case &c : cases) {
    vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
    o.size = c.size;
    o.side = VX_SIDE_HIGH;
    o.max_outliers = 1;
    o.critical = VX_CRITICAL_IN_PLAY;
    vx_analysis_result *r = nullptr;
    ASSERT_EQ(vx_analysis_run(&field, 0.05, 1, &o, &r, nullptr, 0), VX_ANALYSIS_OK) << c.size;
    EXPECT_EQ(r->n_outliers, c.n_outliers) << c.size;
    EXPECT_EQ(r->side, c.side) << c.size;
    EXPECT_EQ(r->capped, c.capped) << c.size;
    EXPECT_EQ(r->n_gesd, 0);
    EXPECT_EQ(r->gesd_r, nullptr);
    vx_analysis_free(r);
  }
}

TEST(AnalysisChoices, MembersOutOfRangeAreRefused) {
  struct Case {
    int side, max_outliers, method, critical;
    const char *message;
  } cases[] = {
      {3, 0, 0, 0, "options.side is 3: VX_SIDE_BOTH, VX_SIDE_HIGH or VX_SIDE_LOW"},
      {0, -1, 0, 0, "options.max_outliers is -1: 0 (no cap) or more"},
      {0, 0, 2, 0, "options.method is 2: VX_TEST_GRUBBS or VX_TEST_GESD"},
      {0, 0, 0, -1, "options.critical is -1: VX_CRITICAL_FIXED or VX_CRITICAL_IN_PLAY"},
      {0, 0, 1, 0, "the generalized ESD test needs options.max_outliers, the most outliers it looks for"},
  };
  for (const Case &c : cases) {
    vx_analysis_options o{sizeof(vx_analysis_options), nullptr, 0, 0, c.side, c.max_outliers, c.method, c.critical, 0};
    vx_analysis_result *r = nullptr;
    char message[200] = "";
    EXPECT_EQ(vx_analysis_run(&field, 0.05, 1, &o, &r, message, sizeof message), VX_ANALYSIS_BAD_OPTIONS);
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(r, nullptr);
  }
}

} // namespace
