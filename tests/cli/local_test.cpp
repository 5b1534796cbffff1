// The tool's --local and --grow: a field with a gradient and three planted
// spikes that the global test misses and the test against the running
// median finds; the JSON document's values, backgrounds and residuals held
// to the plain median; the masks and cleaned fields of --grow read back
// against the Chebyshev squares around the outliers, with NaN and ignored
// values keeping their flags; --trace=exact on what the test saw; the same
// output on every thread count; the windows and radii refused.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/plain_forms.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

using nlohmann::json;

constexpr int rows = 48, cols = 40;
// The spikes, (row, column): inside, on an edge and at a corner.
const int spikes[3][2] = {{20, 11}, {0, 27}, {47, 39}};

std::string temp(const std::string &name) {
  return testing::TempDir() + "/local_" + std::to_string(getpid()) + "_" + name;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Normal noise (sd 1) on a gradient from 0 to 20 along the rows, with three
// spikes of 8 sd above their background; column order.
std::vector<double> gradient_field() {
  std::mt19937_64 gen(8);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> v(size_t(rows) * cols);
  for (int c = 0; c < cols; c++)
    for (int r = 0; r < rows; r++) v[size_t(c * rows + r)] = 20.0 * c / (cols - 1) + noise(gen);
  for (const auto &s : spikes) v[size_t(s[1] * rows + s[0])] += 8;
  return v;
}

// The field as text, row order, every double in a form that reads back to
// its bits.
std::string write_field(const std::vector<double> &v, const std::string &name) {
  const std::string path = temp(name);
  FILE *f = std::fopen(path.c_str(), "w");
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) std::fprintf(f, "%.17g%c", v[size_t(c * rows + r)], c + 1 < cols ? ' ' : '\n');
  std::fclose(f);
  return path;
}

std::vector<double> numbers_of(const std::string &path) {
  std::vector<double> v;
  std::ifstream f(path);
  std::string word;
  while (f >> word) v.push_back(std::strtod(word.c_str(), nullptr));
  return v;
}

// The lines of the text report under "idx:".
std::vector<int> positions_of(const std::string &report) {
  std::vector<int> p;
  std::istringstream in(report.substr(report.find("idx: \n") + 6));
  std::string line;
  while (std::getline(in, line) && !line.empty()) p.push_back(std::stoi(line));
  return p;
}

std::string args(const std::string &field, const std::string &more) {
  return field + " " + std::to_string(rows) + " " + std::to_string(cols) + " 0.05 " + more;
}

std::vector<int> spike_positions() {
  std::vector<int> p;
  for (const auto &s : spikes) p.push_back(s[1] * rows + s[0]);
  std::sort(p.begin(), p.end());
  return p;
}

TEST(Local, TheGlobalTestMissesTheSpikesTheLocalOneFindsThem) {
  const std::vector<double> v = gradient_field();
  const std::string field = write_field(v, "gradient.txt");
  const ToolRun global = run_tool(args(field, ""));
  ASSERT_EQ(global.status, 0) << global.err;
  EXPECT_EQ(positions_of(global.out), std::vector<int>());
  for (int k : {5, 7, 9}) {
    const ToolRun local = run_tool(args(field, "--local " + std::to_string(k)));
    ASSERT_EQ(local.status, 0) << local.err;
    EXPECT_EQ(positions_of(local.out), spike_positions()) << k;
  }
  // The report lists the field's own values, as six decimals.
  const ToolRun local = run_tool(args(field, "--local=5"));
  std::string values = "\noutliers: \n";
  for (int p : spike_positions()) {
    char line[64];
    std::snprintf(line, sizeof line, "%lf\n", v[size_t(p)]);
    values += line;
  }
  EXPECT_NE(local.out.find(values + "\n"), std::string::npos) << local.out;
  std::remove(field.c_str());
}

TEST(Local, TheDocumentGivesValueBackgroundAndResidual) {
  const std::vector<double> v = gradient_field();
  const std::string field = write_field(v, "document.txt");
  std::vector<double> background(v.size());
  ASSERT_EQ(plain::median_background(v.data(), rows, cols, 5, background.data()), median_ok);
  const ToolRun run = run_tool(args(field, "--json --local 5"));
  ASSERT_EQ(run.status, 0) << run.err;
  const json doc = json::parse(run.out);
  EXPECT_EQ(doc["input"]["local"], 5);
  ASSERT_EQ(doc["outliers"].size(), 3u);
  for (const json &o : doc["outliers"]) {
    const int p = o["position"];
    const double value = o["value"], m = o["background"], r = o["residual"];
    EXPECT_TRUE(same_bits(value, v[size_t(p)])) << p;
    EXPECT_TRUE(same_bits(m, background[size_t(p)])) << p;
    EXPECT_TRUE(same_bits(r, v[size_t(p)] - background[size_t(p)])) << p;
    EXPECT_GT(r, 6.0);
  }
  // The histogram is the residuals': centred near 0, not on the gradient.
  EXPECT_LT(std::fabs(double(doc["fit"]["parameters"][2])), 1.0);
  // Without the window the document says nothing of it.
  const json plain_doc = json::parse(run_tool(args(field, "--json")).out);
  EXPECT_FALSE(plain_doc["input"].contains("local"));
  EXPECT_EQ(plain_doc["outliers"].size(), 0u);
  std::remove(field.c_str());
}

// The flags --grow R gives: 1 at the outliers, 2 at NaN, 4 at the ignored
// values, 8 at the other values within Chebyshev distance R of an outlier.
std::vector<int> expected_flags(const std::vector<int> &outliers, const std::vector<int> &nans,
                                const std::vector<int> &ignored, int grow) {
  std::vector<int> flags(size_t(rows) * cols, 0); // row order
  const auto at = [&](int p) -> int & { return flags[size_t(p % rows) * cols + size_t(p / rows)]; };
  for (int p : outliers)
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < cols; c++)
        if (std::abs(r - p % rows) <= grow && std::abs(c - p / rows) <= grow) flags[size_t(r) * cols + c] = 8;
  for (int p : outliers) at(p) = 1;
  for (int p : nans) at(p) = 2;
  for (int p : ignored) at(p) = 4;
  return flags;
}

TEST(Local, GrownMasksAndCleanedFieldsReadBack) {
  std::vector<double> v = gradient_field();
  // A NaN beside the first spike and an ignored value beside the second:
  // both keep their own flags whatever R.
  const int nan_at = 12 * rows + 21, ignored_at = 26 * rows + 1;
  v[size_t(nan_at)] = std::nan("");
  const std::string field = write_field(v, "grow.txt"), bad = temp("grow_bad.txt");
  {
    std::ofstream b(bad);
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < cols; c++) b << (c * rows + r == ignored_at ? 1 : 0) << (c + 1 < cols ? ' ' : '\n');
  }
  const std::string mask = temp("grow_mask.txt"), clean = temp("grow_clean.txt");
  for (int grow : {0, 1, 2, 5, 100}) {
    SCOPED_TRACE(grow);
    const ToolRun run = run_tool(args(field, "--local 5 --ignore " + bad + " --grow " + std::to_string(grow) +
                                                 " --mask " + mask + " --clean " + clean));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<int> answer = spike_positions();
    answer.push_back(nan_at);
    std::sort(answer.begin(), answer.end());
    ASSERT_EQ(positions_of(run.out), answer);
    const std::vector<int> want = expected_flags(spike_positions(), {nan_at}, {ignored_at}, grow);
    const std::vector<double> got = numbers_of(mask), cleaned = numbers_of(clean);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(cleaned.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(int(got[i]), want[i]) << "row " << i / cols << " column " << i % cols;
      const double x = v[(i % cols) * rows + i / cols];
      if (want[i] == 1 || want[i] == 8 || want[i] == 2) EXPECT_TRUE(std::isnan(cleaned[i])) << i;
      else EXPECT_TRUE(same_bits(cleaned[i], x)) << i;
    }
  }
  // Without --mask or --clean it changes nothing but says so.
  const ToolRun with = run_tool(args(field, "--local 5 --grow 3")), without = run_tool(args(field, "--local 5"));
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, "outlier_sieve: note: --grow widens --mask and --clean only; neither was asked for\n");
  for (const std::string &f : {field, bad, mask, clean}) std::remove(f.c_str());
}

// The candidates' positions of the trace's lines.
std::vector<std::string> trace_positions(const std::string &err) {
  std::vector<std::string> p;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(" position=");
    if (line.rfind("grubbs: ", 0) == 0 && at != std::string::npos)
      p.push_back(line.substr(at, line.find(' ', at + 1) - at));
  }
  return p;
}

TEST(Local, TheExactTraceFollowsWhatTheTestSaw) {
  std::vector<double> v = gradient_field();
  const std::string field = write_field(v, "trace.txt"), bad = temp("trace_bad.txt");
  {
    // The first spike ignored: neither trace may take it.
    std::ofstream b(bad);
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < cols; c++) b << (r == spikes[0][0] && c == spikes[0][1]) << (c + 1 < cols ? ' ' : '\n');
  }
  for (const std::string &more : {std::string("--local 5"), "--ignore " + bad, "--local 9 --ignore " + bad}) {
    SCOPED_TRACE(more);
    const ToolRun fast = run_tool(args(field, more + " --trace")),
                  exact = run_tool(args(field, more + " --trace=exact"));
    ASSERT_EQ(fast.status, 0);
    ASSERT_EQ(exact.status, 0);
    EXPECT_EQ(fast.out, exact.out);
    EXPECT_FALSE(trace_positions(fast.err).empty());
    EXPECT_EQ(trace_positions(exact.err), trace_positions(fast.err));
    const size_t in_play = exact.err.find("in_play=");
    ASSERT_NE(in_play, std::string::npos);
    EXPECT_EQ(exact.err.substr(in_play, exact.err.find(' ', in_play) - in_play),
              "in_play=" + std::to_string(rows * cols - (more.find("--ignore") != std::string::npos ? 1 : 0)));
  }
  for (const std::string &f : {field, bad}) std::remove(f.c_str());
}

TEST(Local, TheSameOutputOnEveryThreadCount) {
  std::vector<double> v = gradient_field();
  v[size_t(7 * rows + 7)] = std::nan("");
  const std::string field = write_field(v, "threads.txt"), mask = temp("threads_mask.txt");
  setenv("VEXARO_THREADS", "1", 1);
  const ToolRun one = run_tool(args(field, "--json --local 7 --grow 2 --mask " + mask));
  const std::string one_mask = slurp(mask);
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char *threads : {"2", "3", "5", "8"}) {
    setenv("VEXARO_THREADS", threads, 1);
    const ToolRun many = run_tool(args(field, "--json --local 7 --grow 2 --mask " + mask));
    EXPECT_EQ(many.out, one.out) << threads;
    EXPECT_EQ(slurp(mask), one_mask) << threads;
  }
  unsetenv("VEXARO_THREADS");
  for (const std::string &f : {field, mask}) std::remove(f.c_str());
}

TEST(Local, ThePlotIsOfTheResiduals) {
  const std::string field = write_field(gradient_field(), "plot.txt"), plot = temp("plot.svg");
  ASSERT_EQ(run_tool(args(field, "--local 5 --plot " + plot)).status, 0);
  EXPECT_NE(slurp(plot).find("<title>" + field + ", residuals against the 5 x 5 median</title>"), std::string::npos);
  for (const std::string &f : {field, plot}) std::remove(f.c_str());
}

TEST(Local, BadWindowsAndRadiiAreRefused) {
  const std::string field = fixture("noise_outliers_20x20") + " 20 20 0.05";
  struct Case {
    const char *option;
    const char *message;
  };
  const Case cases[] = {
      {"--local 4", "option '--local' takes an odd whole number from 3 to 255, not '4'"},
      {"--local 1", "option '--local' takes an odd whole number from 3 to 255, not '1'"},
      {"--local 257", "option '--local' takes an odd whole number from 3 to 255, not '257'"},
      {"--local=0", "option '--local' takes an odd whole number from 3 to 255, not '0'"},
      {"--local=-3", "option '--local' takes an odd whole number from 3 to 255, not '-3'"},
      {"--local 5x", "option '--local' takes an odd whole number from 3 to 255, not '5x'"},
      {"--local=", "option '--local' takes an odd whole number from 3 to 255, not ''"},
      {"--grow=-1", "option '--grow' takes a whole number from 0, not '-1'"},
      {"--grow 1.5", "option '--grow' takes a whole number from 0, not '1.5'"},
      {"--grow 99999999999", "option '--grow' takes a whole number from 0, not '99999999999'"},
  };
  for (const Case &c : cases) {
    const ToolRun run = run_tool(field + " " + c.option);
    EXPECT_EQ(run.status, 2) << c.option;
    EXPECT_EQ(run.out, "") << c.option;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("outlier_sieve: ") + c.message) << c.option;
  }
  EXPECT_EQ(run_tool(field + " --local").status, 2);
  EXPECT_EQ(run_tool(field + " --local 255 --grow 0").status, 0);
}

} // namespace
