// The test's choices on the command line: --side, --max-outliers, --test and
// --critical, their refusals, the line a cap adds after the text report and
// the members they give the JSON document's test.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/run_tool.hpp"

namespace {

using nlohmann::json;

// File, rows, columns and alpha, in the order of the four-argument call. Cases put their options
// in front, so the data stays the same while the choices vary.
const std::string field = fixture("noise_outliers_20x20") + " 20 20 0.05";

// The expected standard output of a run with default choices, which the runs that spell out the
// defaults must match byte for byte.
std::string stored_report() {
  return slurp(std::string(VEXARO_SOURCE_DIR) + "/tests/cli/fixtures/noise_outliers_20x20.out");
}

// The report's positions, between "idx:" and "outliers:".
std::vector<int> report_positions(const std::string &out) {
  std::vector<int> p;
  // The 6 is the length of "idx: \n", so at starts on the first position. With no positions, the
  // newline of the idx line is also the one before "outliers:", end is at - 1 and the result is
  // empty.
  size_t at = out.find("idx: \n") + 6, end = out.find("\noutliers:");
  while (at < end) {
    size_t nl = out.find('\n', at);
    // A blank line gives nl == at and is skipped, since std::stoi throws on an empty string.
    if (nl > at) p.push_back(std::stoi(out.substr(at, nl - at)));
    at = nl + 1;
  }
  return p;
}

TEST(Choices, RefusedValuesNameTheOption) {
  struct Case {
    std::string args, message;
    int status;
  } cases[] = {
      {"--side up", "outlier_sieve: option '--side' takes high, low or both, not 'up'\n", 2},
      {"--max-outliers 0",
       "outlier_sieve: option '--max-outliers' takes a whole number from 1 to 2147483647, not '0'\n", 2},
      {"--max-outliers=-3",
       "outlier_sieve: option '--max-outliers' takes a whole number from 1 to 2147483647, not '-3'\n", 2},
      {"--test esd", "outlier_sieve: option '--test' takes grubbs or gesd, not 'esd'\n", 2},
      {"--critical n", "outlier_sieve: option '--critical' takes fixed or in-play, not 'n'\n", 2},
      {"--test gesd", "outlier_sieve: --test gesd needs --max-outliers K, the most outliers it looks for\n", 1},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args + " " + field);
    EXPECT_EQ(r.status, c.status) << c.args;
    // Messages with status 2 may be followed by the usage, so the start of standard error is
    // compared and one table serves both statuses.
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// The call that takes the sizes from the file refuses the uncapped
// generalized test as the four-argument call does, before reading the file.
TEST(Choices, GesdWithoutCapIsRefusedWithTwoArguments) {
  const ToolRun r = run_tool("--test gesd " + fixture("noise_outliers_20x20") + " 0.05");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "outlier_sieve: --test gesd needs --max-outliers K, the most outliers it looks for\n");
  EXPECT_EQ(r.out, "");
}

TEST(Choices, ChosenDefaultsKeepTheReport) {
  const std::string want = stored_report();
  EXPECT_EQ(run_tool("--side both --critical fixed --test grubbs " + field).out, want);
  // A cap adds one line after the report, saying whether it was reached.
  EXPECT_EQ(run_tool("--max-outliers 10 " + field).out, want + "max outliers: 10, not reached\n");
  // With one outlier taken the list itself differs from the stored report, so the last line alone
  // is compared. The newline that begins the expected text makes it a whole line.
  const ToolRun capped = run_tool("--max-outliers 1 " + field);
  const std::string line = "\nmax outliers: 1, reached\n";
  EXPECT_EQ(capped.out.substr(capped.out.size() - line.size()), line);
}

TEST(Choices, SidesAndTestsFindTheirOutliers) {
  struct Case {
    std::string args;
    std::vector<int> positions;
  } cases[] = {
      {"", {62, 155, 389}},
      {"--side high", {62, 389}},
      {"--side=low", {155}},
      {"--max-outliers 2", {62, 155}}, // 5.5 goes first, then 90
      {"--critical in-play", {62, 155, 389}},
      {"--test gesd --max-outliers 5", {62, 155, 389}},
      {"--test gesd --max-outliers 2 --side high", {62, 389}},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args + " " + field);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    // Vector equality checks the order too: under a cap of 2 the low value at 155 is taken before
    // the one at 62, yet 62 is listed first.
    EXPECT_EQ(report_positions(r.out), c.positions) << c.args;
  }
}

TEST(Choices, JsonTestSaysTheChoicesAndTheirFigures) {
  // The default document tells no choices, also when the defaults are named.
  const std::string plain_text = run_tool("--json " + field).out;
  const json plain = json::parse(plain_text)["test"];
  for (const char *member : {"method", "side", "critical", "max_outliers", "capped", "gesd_r", "gesd_lambda"})
    EXPECT_FALSE(plain.contains(member)) << member;
  EXPECT_EQ(run_tool("--json --side both --test grubbs --critical fixed " + field).out, plain_text);

  // One choice away from its default brings in the members for the others as well: method and
  // critical appear with their default values, and a missing cap is null rather than absent.
  const json low = json::parse(run_tool("--json --side low " + field).out)["test"];
  EXPECT_EQ(low["method"], "grubbs");
  EXPECT_EQ(low["side"], "low");
  EXPECT_EQ(low["critical"], "fixed");
  EXPECT_TRUE(low["max_outliers"].is_null());
  EXPECT_EQ(low["capped"], false);
  EXPECT_FALSE(low.contains("gesd_r"));

  const json g = json::parse(run_tool("--json --test gesd --max-outliers 5 --side high " + field).out)["test"];
  EXPECT_EQ(g["method"], "gesd");
  EXPECT_EQ(g["side"], "high");
  // No --critical was given here: gesd reports in-play by itself, where grubbs above reports
  // fixed.
  EXPECT_EQ(g["critical"], "in-play");
  EXPECT_EQ(g["max_outliers"], 5);
  EXPECT_EQ(g["capped"], false);
  // Both arrays have one entry per step up to the cap of 5, not per outlier found. The sizes are
  // asserted because the lines below index into them.
  ASSERT_EQ(g["gesd_r"].size(), 5u);
  ASSERT_EQ(g["gesd_lambda"].size(), 5u);
  // Index 1 is the second step. Its statistic exceeds the critical value and the third one's does
  // not, which agrees with the two high outliers, 62 and 389.
  EXPECT_GT(g["gesd_r"][1].get<double>(), g["gesd_lambda"][1].get<double>());
  EXPECT_LT(g["gesd_r"][2].get<double>(), g["gesd_lambda"][2].get<double>());

  // A cap of 1 ends the search after one iteration, the JSON counterpart of "max outliers: 1,
  // reached".
  const json c = json::parse(run_tool("--json --max-outliers 1 --critical in-play " + field).out)["test"];
  EXPECT_EQ(c["capped"], true);
  EXPECT_EQ(c["critical"], "in-play");
  EXPECT_EQ(c["iterations"], 1);
}

} // namespace
