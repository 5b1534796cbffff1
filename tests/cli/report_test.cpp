// End-to-end: the built outlier_sieve on small fixture fields, its whole
// standard output and exit status compared with the stored reports, with the
// same report made by printf from the values computed in this process, and
// in its --digits and --trace forms; the line that says the fit means nothing.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/in_process.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

struct Fixture {
  const char *name;
  int rows, cols;
};

std::string args_of(const Fixture &fx) {
  return fixture(fx.name) + " " + std::to_string(fx.rows) + " " + std::to_string(fx.cols) + " 0.05";
}

// The report as printf prints it, each double through fmt ("%lf", "%.3g").
std::string printf_report(const InProcess &ip, const char *fmt) {
  auto num = [&](double v) {
    char b[512];
    return std::string(b, size_t(std::snprintf(b, sizeof b, fmt, v)));
  };
  std::string s = "\nGaussian parameters => p: " + num(ip.fit.p[0]) + " " + num(ip.fit.p[1]) + " " + num(ip.fit.p[2]) +
                  " " + num(ip.fit.p[3]) + "\n";
  s += "\ncorrcoef: " + num(ip.fit.corrcoef) + "\n\n";
  s += "---------------------------\nOutliers from Grubbs test\n---------------------------\nidx: \n";
  for (int k = 0; k < ivec_length(ip.idx); k++) s += std::to_string(ip.idx[k]) + "\n";
  s += "\noutliers: \n";
  for (int k = 0; k < ivec_length(ip.idx); k++) s += num(ip.values[ip.idx[k]]) + "\n";
  return s + "\n";
}

class Report : public testing::TestWithParam<Fixture> {};

TEST_P(Report, MatchesTheStoredReport) {
  const Fixture &fx = GetParam();
  ToolRun r = run_tool(args_of(fx));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, slurp(std::string(VEXARO_SOURCE_DIR) + "/tests/cli/fixtures/" + fx.name + ".out"));
}

TEST_P(Report, IsWhatPrintfMakesOfTheRun) {
  const Fixture &fx = GetParam();
  InProcess ip(fixture(fx.name), fx.rows, fx.cols, 0.05);
  EXPECT_EQ(run_tool(args_of(fx)).out, printf_report(ip, "%lf"));
  for (int d : {1, 3, 10, 17}) {
    char fmt[16];
    std::snprintf(fmt, sizeof fmt, "%%.%dg", d);
    ToolRun r = run_tool(args_of(fx) + " --digits " + std::to_string(d));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, printf_report(ip, fmt)) << d;
  }
}

// --trace=exact leaves the report as it is and lists the plain iterations on
// standard error, numbers in their shortest round-trip form.
TEST_P(Report, TraceListsEveryIteration) {
  const Fixture &fx = GetParam();
  InProcess ip(fixture(fx.name), fx.rows, fx.cols, 0.05);
  ToolRun plain = run_tool(args_of(fx));
  ToolRun r = run_tool(args_of(fx) + " --trace=exact");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, plain.out);
  auto num = [](double v) {
    char b[64];
    return std::string(b, std::to_chars(b, b + sizeof b, v).ptr);
  };
  std::string want = plain.err;
  for (const GrubbsStep &s : ip.steps)
    want += "grubbs: iteration=" + std::to_string(s.iteration) + " in_play=" + std::to_string(s.in_play) +
            " mean=" + num(s.mean) + " sd=" + num(s.sd) + " position=" + std::to_string(s.position) +
            " value=" + num(s.value) + " G=" + num(s.g) + " G_crit=" + num(s.g_crit) +
            (s.taken ? " taken\n" : " kept\n");
  EXPECT_EQ(r.err, want);
  EXPECT_FALSE(ip.steps.empty());
}

INSTANTIATE_TEST_SUITE_P(Fields, Report,
                         testing::Values(Fixture{"noise_outliers_20x20", 20, 20}, Fixture{"nan_inf_12x12", 12, 12},
                                         Fixture{"constant_6x6", 6, 6}, Fixture{"nonsquare_5x12", 5, 12},
                                         Fixture{"image_16x16", 16, 16}, Fixture{"one_row_1x30", 1, 30}),
                         [](const testing::TestParamInfo<Fixture> &i) { return std::string(i.param.name); });

// The warning line names why the fit means nothing, beside an unchanged report.
TEST(FitWarning, NamesTheReasonOnStandardError) {
  const std::string prefix = "outlier_sieve: warning: the Gaussian fit means nothing: ";
  ToolRun sound = run_tool(fixture("noise_outliers_20x20") + " 20 20 0.05");
  EXPECT_EQ(sound.err, "");
  ToolRun flat = run_tool(fixture("constant_6x6") + " 6 6 0.05");
  EXPECT_EQ(flat.err, prefix + "no histogram was made (the field holds fewer than two different finite values)\n");
  EXPECT_EQ(flat.status, 0);
}

// Each reason on a fit report made to show it; a sound fit gives none.
TEST(FitWarning, EachReason) {
  mat hist = mat_new_zeros(256, 3);
  for (int k = 0; k < 255; k++) {
    hist[k][0] = 10 + k * 0.1; // the range 10 .. 35.5
    hist[k][1] = k == 100 ? 50 : 1;
  }
  GaussFitReport sound{};
  sound.reached = 255;
  sound.h = 0.1;
  sound.status = 1;
  sound.iterations = 12;
  double p[4] = {1, 49, 20, 2};
  for (int i = 0; i < 4; i++) sound.p[i] = p[i];
  char buf[512];
  EXPECT_EQ(fit_meaningless(&sound, hist, buf, sizeof buf), nullptr);

  struct Case {
    int status, iterations;
    double p0, p1, p2, p3;
    const char *reason;
  } cases[] = {
      {5, 200, 1, 49, 20, 2, "the fit stopped at its iteration limit (200 iterations) without converging"},
      {5, 37, 1, 49, 20, 2, "the fit stopped at its evaluation limit (0 evaluations) without converging"},
      {-16, 3, 1, 49, 20, 2, "the fit stopped at a step that is not a finite number"},
      {-20, 0, 1, 49, 20, 2, "the fitter failed (status -20)"},
      {1, 9, 1, 49, 9.99, 2, "the centre p2 = 9.99 lies outside the histogram's range [10, 35.5]"},
      {1, 9, 1, 49, 35.6, 2, "the centre p2 = 35.6 lies outside the histogram's range [10, 35.5]"},
      {1, 9, 1, 49, 20, -256, "the width p3 = -256 is wider than ten times the histogram's range 25.5"},
      {1, 9, 1, 5001, 20, 2, "the height p1 = 5001 is above a hundred times the largest count 50"},
      {1, 9, NAN, 49, 20, 2, "a fitted parameter is not a finite number"},
      {5, 200, 0, 2.3e8, 20, 2,
       "the fit stopped at its iteration limit (200 iterations) without converging; the height p1 = 2.3e+08 is "
       "above a hundred times the largest count 50"},
  };
  for (const Case &c : cases) {
    GaussFitReport f = sound;
    f.status = c.status;
    f.iterations = c.iterations;
    f.p[0] = c.p0;
    f.p[1] = c.p1;
    f.p[2] = c.p2;
    f.p[3] = c.p3;
    const char *why = fit_meaningless(&f, hist, buf, sizeof buf);
    ASSERT_NE(why, nullptr) << c.reason;
    EXPECT_STREQ(why, c.reason);
  }
  // The edges of the data are inside: centre at either end, width of exactly
  // ten ranges, height of exactly a hundred largest counts.
  for (double p2 : {10.0, 35.5}) {
    GaussFitReport f = sound;
    f.p[2] = p2;
    f.p[3] = 255;
    f.p[1] = 5000;
    EXPECT_EQ(fit_meaningless(&f, hist, buf, sizeof buf), nullptr) << p2;
  }
  mat_delete(hist);
}

} // namespace
