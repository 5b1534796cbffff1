// The --json document of the built tool, parsed: every number compared bit
// for bit with the run made in this process and with the text report's
// printed numbers; NaN and infinities as null with their kind beside, from a
// document written here with such values in every place.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/in_process.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

using nlohmann::json;

const char *kind_of(double v) { return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf"; }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// obj[key] is want to the bit, or null with obj[key + "_kind"] naming its kind.
void expect_number(const json &obj, const std::string &key, double want) {
  ASSERT_TRUE(obj.contains(key)) << key;
  if (std::isfinite(want)) {
    ASSERT_TRUE(obj[key].is_number()) << key;
    EXPECT_TRUE(same_bits(obj[key].get<double>(), want)) << key << " " << obj[key] << " " << want;
    EXPECT_FALSE(obj.contains(key + "_kind")) << key;
  } else {
    EXPECT_TRUE(obj[key].is_null()) << key;
    EXPECT_EQ(obj[key + "_kind"], kind_of(want)) << key;
  }
}

// obj[key] is the list want, non-finite elements null and listed with their
// kind in obj[key + "_nonfinite"].
void expect_numbers(const json &obj, const std::string &key, const std::vector<double> &want) {
  ASSERT_TRUE(obj.contains(key)) << key;
  const json &a = obj[key];
  ASSERT_EQ(a.size(), want.size()) << key;
  json nonfinite = json::array();
  for (size_t i = 0; i < want.size(); i++) {
    if (std::isfinite(want[i])) {
      ASSERT_TRUE(a[i].is_number()) << key << "[" << i << "]";
      EXPECT_TRUE(same_bits(a[i].get<double>(), want[i])) << key << "[" << i << "]";
    } else {
      EXPECT_TRUE(a[i].is_null()) << key << "[" << i << "]";
      nonfinite.push_back({{"index", i}, {"kind", kind_of(want[i])}});
    }
  }
  if (nonfinite.empty()) EXPECT_FALSE(obj.contains(key + "_nonfinite")) << key;
  else EXPECT_EQ(obj[key + "_nonfinite"], nonfinite) << key;
}

struct Fixture {
  const char *name;
  int rows, cols;
};

class Json : public testing::TestWithParam<Fixture> {};

TEST_P(Json, EveryNumberIsTheRunsOwn) {
  const Fixture &fx = GetParam();
  std::string path = fixture(fx.name);
  std::string args = path + " " + std::to_string(fx.rows) + " " + std::to_string(fx.cols) + " 0.05";
  InProcess ip(path, fx.rows, fx.cols, 0.05);
  ToolRun r = run_tool(args + " --json");
  ASSERT_EQ(r.status, 0);
  json d = json::parse(r.out);

  EXPECT_EQ(d["input"]["path"], path);
  EXPECT_EQ(d["input"]["rows"], fx.rows);
  EXPECT_EQ(d["input"]["cols"], fx.cols);
  expect_number(d["input"], "alpha", 0.05);

  const json &h = d["histogram"];
  int bins = ip.fit.reached;
  EXPECT_EQ(h["bins"], bins);
  expect_number(h, "bin_width", ip.fit.h);
  std::vector<double> col[3];
  for (int k = 0; k < bins; k++)
    for (int c = 0; c < 3; c++) col[c].push_back(ip.hist[k][c]);
  expect_numbers(h, "lower_edges", col[0]);
  expect_numbers(h, "counts", col[1]);
  expect_numbers(h, "curve", col[2]);

  const json &f = d["fit"];
  expect_numbers(f, "start", std::vector<double>(ip.fit.start, ip.fit.start + 4));
  expect_numbers(f, "parameters", std::vector<double>(ip.fit.p, ip.fit.p + 4));
  expect_numbers(f, "errors", std::vector<double>(ip.fit.errors, ip.fit.errors + 4));
  EXPECT_EQ(f["status"], ip.fit.status);
  expect_number(f, "chi2", ip.fit.chi2);
  EXPECT_EQ(f["iterations"], ip.fit.iterations);
  EXPECT_EQ(f["evaluations"], ip.fit.evaluations);
  char buf[512];
  const char *why = fit_meaningless(&ip.fit, ip.hist, buf, sizeof buf);
  if (why) EXPECT_EQ(f["warning"], why);
  else EXPECT_TRUE(f["warning"].is_null());
  expect_number(d, "corrcoef", ip.fit.corrcoef);

  const json &t = d["test"];
  EXPECT_EQ(t["n"], ip.test.n);
  expect_number(t, "critical_value", ip.test.g_crit);
  EXPECT_EQ(t["iterations"], ip.test.iterations);
  expect_number(t, "last_mean", ip.test.last_mean);
  expect_number(t, "last_sd", ip.test.last_sd);

  // The result's positions, each in its list by its value's kind.
  std::vector<int> nan_pos, inf_pos;
  size_t o = 0;
  for (int k = 0; k < ivec_length(ip.idx); k++) {
    int p = ip.idx[k];
    double v = ip.values[p];
    if (std::isnan(v)) nan_pos.push_back(p);
    else if (std::isinf(v)) inf_pos.push_back(p);
    else {
      ASSERT_LT(o, d["outliers"].size());
      const json &e = d["outliers"][o++];
      EXPECT_EQ(e["position"], p);
      EXPECT_EQ(e["row"], p % fx.rows);
      EXPECT_EQ(e["column"], p / fx.rows);
      expect_number(e, "value", v);
    }
  }
  EXPECT_EQ(o, d["outliers"].size());
  EXPECT_EQ(d["nan_positions"], json(nan_pos));
  EXPECT_EQ(d["infinite_positions"], json(inf_pos));
  EXPECT_FALSE(d.contains("trace"));

  // The text report prints the same numbers with six decimals.
  std::string text = run_tool(args).out;
  auto lf = [](double v) {
    char b[512];
    return std::string(b, size_t(std::snprintf(b, sizeof b, "%lf", v)));
  };
  std::string line = "Gaussian parameters => p:";
  // A null stands for the run's own non-finite value (its kind checked above).
  auto value = [](const json &j, double own) { return j.is_null() ? own : j.get<double>(); };
  for (int i = 0; i < 4; i++) line.append(" ").append(lf(value(f["parameters"][i], ip.fit.p[i])));
  EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
  EXPECT_NE(text.find("corrcoef: " + lf(value(d["corrcoef"], ip.fit.corrcoef)) + "\n"), std::string::npos);
  for (const json &e : d["outliers"]) {
    std::string pos = std::string("\n").append(std::to_string(e["position"].get<int>())).append("\n");
    std::string val = std::string("\n").append(lf(e["value"].get<double>())).append("\n");
    EXPECT_NE(text.find(pos), std::string::npos);
    EXPECT_NE(text.find(val), std::string::npos);
  }

  // With --trace=exact the document also holds the plain iterations.
  json traced = json::parse(run_tool(args + " --json --trace=exact").out);
  ASSERT_EQ(traced["trace"].size(), ip.steps.size());
  for (size_t i = 0; i < ip.steps.size(); i++) {
    const GrubbsStep &s = ip.steps[i];
    const json &e = traced["trace"][i];
    EXPECT_EQ(e["iteration"], s.iteration);
    EXPECT_EQ(e["in_play"], s.in_play);
    expect_number(e, "mean", s.mean);
    expect_number(e, "sd", s.sd);
    EXPECT_EQ(e["position"], s.position);
    expect_number(e, "value", s.value);
    expect_number(e, "g", s.g);
    expect_number(e, "g_crit", s.g_crit);
    EXPECT_EQ(e["taken"], s.taken);
  }
  traced.erase("trace");
  EXPECT_EQ(traced, d);
}

INSTANTIATE_TEST_SUITE_P(Fields, Json,
                         testing::Values(Fixture{"noise_outliers_20x20", 20, 20}, Fixture{"nan_inf_12x12", 12, 12},
                                         Fixture{"constant_6x6", 6, 6}, Fixture{"nonsquare_5x12", 5, 12},
                                         Fixture{"image_16x16", 16, 16}, Fixture{"one_row_1x30", 1, 30}),
                         [](const testing::TestParamInfo<Fixture> &i) { return std::string(i.param.name); });

// A document written here with NaN, both infinities and extreme finite values
// in the scalars, lists, outliers and iterations, read back.
TEST(JsonDocument, NonFiniteNumbersAreNullWithTheirKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = INFINITY;
  mat hist = mat_new_zeros(256, 3);
  for (int k = 0; k < 3; k++) hist[k][0] = k;
  hist[0][2] = nan;
  hist[2][2] = -inf;
  hist[1][2] = 5e-324;
  GaussFitReport fit{};
  fit.reached = 3;
  fit.h = 1;
  double p[4] = {0.1, inf, -0.0, 1.7976931348623157e308};
  for (int i = 0; i < 4; i++) fit.p[i] = p[i], fit.errors[i] = nan, fit.start[i] = i;
  fit.chi2 = inf;
  fit.corrcoef = nan;
  GrubbsSummary test{7, nan, 0, nan, -inf};
  double values[7] = {1, nan, 3e300, inf, -inf, 2.2250738585072014e-308, 0.1};
  int positions[5] = {1, 2, 3, 4, 5};
  std::vector<GrubbsStep> steps = {{1, 5, nan, inf, 2, 3e300, nan, 2.5, false}};
  ReportInput in{
      "weird \"name\"\n\xff.txt", 7, 1, 0.05, hist, &fit, &test, values, positions, 5, &steps, "reason", nullptr};

  char path[] = "/tmp/vexaro_json_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  static OutBuffer b;
  out_init(&b, fd);
  write_json_report(&b, &in);
  ASSERT_TRUE(out_flush(&b));
  close(fd);
  json d = json::parse(slurp(path));
  std::remove(path);
  mat_delete(hist);

  EXPECT_EQ(d["input"]["path"], "weird \"name\"\n\xef\xbf\xbd.txt"); // invalid UTF-8 replaced
  expect_numbers(d["histogram"], "curve", {nan, 5e-324, -inf});
  expect_numbers(d["fit"], "parameters", std::vector<double>(p, p + 4));
  expect_numbers(d["fit"], "errors", {nan, nan, nan, nan});
  expect_number(d["fit"], "chi2", inf);
  EXPECT_EQ(d["fit"]["warning"], "reason");
  expect_number(d, "corrcoef", nan);
  expect_number(d["test"], "critical_value", nan);
  expect_number(d["test"], "last_sd", -inf);
  ASSERT_EQ(d["outliers"].size(), 2u);
  expect_number(d["outliers"][0], "value", 3e300);
  expect_number(d["outliers"][1], "value", 2.2250738585072014e-308);
  EXPECT_EQ(d["outliers"][1]["row"], 5);
  EXPECT_EQ(d["nan_positions"], json({1}));
  EXPECT_EQ(d["infinite_positions"], json({3, 4}));
  expect_number(d["trace"][0], "mean", nan);
  expect_number(d["trace"][0], "sd", inf);
  expect_number(d["trace"][0], "value", 3e300);
  EXPECT_EQ(d["trace"][0]["taken"], false);
}

} // namespace
