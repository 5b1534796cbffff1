// The trace of the Grubbs iterations: the fast test's own trace (--trace)
// held to the plain iteration's (--trace=exact) on fields where the bounds
// decide, where they leave the last candidate open and where G is NaN; the
// option's values; its lines and JSON entries from the built tool; a trace
// that cannot be written.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/options.hpp"
#include "cli/report.hpp"
#include "tests/cli/run_tool.hpp"
#include "tests/engine/trace_check.hpp"

namespace {

using nlohmann::json;

std::vector<GrubbsStep> plain_steps(const std::vector<double> &x, double alpha) {
  vec v = vec_new(int(x.size()));
  for (size_t i = 0; i < x.size(); i++) v[i] = x[i];
  std::vector<GrubbsStep> steps;
  ivec_delete(outlier_sieve_plain(v, alpha, nullptr, &steps));
  vec_delete(v);
  return steps;
}

struct Tuning {
  int min_fast, ends, stretch;
};
const Tuning tunings[] = {{3, 1, grubbs_stretch_default}, {16, 3, 97}, {1 << 14, 1024, grubbs_stretch_default}};

// Equal values stop at once with G = 0 / 0 or d / 0 where the plain
// standard deviation is 0, which bounds cannot hold: the last iteration is
// then decided again exactly, and its G given as the plain iteration gives it.
TEST(FastTrace, EqualValuesGiveThePlainG) {
  for (double v : {5.0, 0.1, -0.0, 1e6 + 0.1, 3e-310})
    for (int n : {3, 64, 20000}) {
      const std::vector<double> x(size_t(n), v);
      const std::vector<GrubbsStep> steps = plain_steps(x, 0.05);
      ASSERT_EQ(steps.size(), 1u);
      for (const Tuning &t : tunings)
        expect_trace_holds(x, 0.05, t.min_fast, t.ends, t.stretch, steps, true,
                           "value " + std::to_string(v) + ", n " + std::to_string(n));
    }
}

// Ends that lie equally far from the mean: the bounds stop the test without
// naming the candidate (the first position of the two), so the last
// iteration is decided again exactly to name it.
TEST(FastTrace, TiedEndsAreNamedExactly) {
  for (int n : {101, 20001}) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) x[size_t(i)] = double((i * 37) % n - n / 2);
    const std::vector<GrubbsStep> steps = plain_steps(x, 0.05);
    ASSERT_EQ(steps.size(), 1u);
    for (const Tuning &t : tunings)
      expect_trace_holds(x, 0.05, t.min_fast, t.ends, t.stretch, steps, false, "tied ends, n " + std::to_string(n));
  }
}

// A heavy-tailed field takes thousands of outliers, most of them in runs
// certified together: under the default sizes nearly every iteration is
// decided from bounds, and the trace still names what the plain iteration
// names.
TEST(FastTrace, HeavyTailsAreTracedFromTheBounds) {
  std::mt19937_64 gen(61);
  std::cauchy_distribution<double> cauchy(0, 1);
  std::normal_distribution<double> normal(0, 1);
  struct Case {
    const char *what;
    std::vector<double> x;
  } cases[] = {{"Cauchy", std::vector<double>(40000)}, {"noise at 1e6 with outliers", std::vector<double>(30000)}};
  for (double &v : cases[0].x) v = cauchy(gen);
  for (double &v : cases[1].x) v = 1e6 + normal(gen);
  for (int k = 0; k < 200; k++) cases[1].x[gen() % cases[1].x.size()] = 1e6 + (k % 2 ? 7 : -7) + 0.01 * k;
  for (const Case &c : cases) {
    const std::vector<GrubbsStep> steps = plain_steps(c.x, 0.05);
    TraceCount count = expect_trace_holds(c.x, 0.05, 1 << 14, 1024, grubbs_stretch_default, steps, false, c.what);
    EXPECT_GT(count.steps, 100) << c.what;
    EXPECT_GT(count.bounded, count.steps * 9 / 10) << c.what;
    vec v = vec_new(int(c.x.size()));
    for (size_t i = 0; i < c.x.size(); i++) v[i] = c.x[i];
    GrubbsWork work{};
    ivec_delete(outlier_sieve_counted(v, 0.05, 1 << 14, 1024, nullptr, &work));
    vec_delete(v);
    EXPECT_GT(work.runs, 0) << c.what;
  }
}

// The fields of one trace line "grubbs: name=value ... verdict", in order,
// each split at its first '=' ("G>=x" is "G>" and "x"), the verdict under
// "verdict".
std::vector<std::pair<std::string, std::string>> fields_of(const std::string &line) {
  std::vector<std::pair<std::string, std::string>> f;
  std::istringstream in(line);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "grubbs:");
  while (in >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) f.emplace_back("verdict", word);
    else f.emplace_back(word.substr(0, eq), word.substr(eq + 1));
  }
  return f;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

double number(const std::string &s) {
  double v = 0;
  if (s == "nan" || s == "-nan") return std::numeric_limits<double>::quiet_NaN();
  if (s == "inf") return INFINITY;
  EXPECT_EQ(std::from_chars(s.data(), s.data() + s.size(), v).ptr, s.data() + s.size()) << s;
  return v;
}

// A Cauchy field of side x side values as text, to run the built tool on.
std::string cauchy_file(int side) {
  std::string path = testing::TempDir() + "/trace_cauchy_" + std::to_string(getpid()) + ".txt";
  std::mt19937_64 gen(67);
  std::cauchy_distribution<double> cauchy(0, 1);
  std::string text;
  char b[64];
  for (int r = 0; r < side; r++)
    for (int c = 0; c < side; c++) {
      text.append(b, std::to_chars(b, b + sizeof b, cauchy(gen)).ptr);
      text += c + 1 < side ? ' ' : '\n';
    }
  FILE *f = std::fopen(path.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// The built tool's --trace lines against its --trace=exact lines: the same
// fields (but mean and sd) in the same words, G within the bounds, on the
// fixtures (short: decided exactly, both bounds G) and on a field long
// enough for the bounds to decide; the report unchanged.
TEST(FastTrace, LinesHoldToTheExactLines) {
  const std::string cauchy = cauchy_file(160);
  struct Case {
    std::string args;
    bool exact;
  } cases[] = {
      {fixture("noise_outliers_20x20") + " 20 20 0.05", true},
      {fixture("nan_inf_12x12") + " 12 12 0.05", true},
      {fixture("constant_6x6") + " 6 6 0.05", true},
      {fixture("image_16x16") + " 16 16 0.05", true},
      {fixture("one_row_1x30") + " 1 30 0.05", true},
      {cauchy + " 160 160 0.05", false},
      // the plain iteration takes the ignored values out of play as the test does
      {std::string(VEXARO_SOURCE_DIR) + "/examples/field_64x64.txt 64 64 0.05 --ignore " + VEXARO_SOURCE_DIR +
           "/tests/cli/fixtures/ignore_64x64.txt",
       true},
  };
  for (const Case &c : cases) {
    ToolRun untraced = run_tool(c.args);
    ToolRun fast = run_tool(c.args + " --trace");
    ToolRun exact = run_tool(c.args + " --trace=exact");
    EXPECT_EQ(fast.status, 0) << c.args;
    EXPECT_EQ(fast.out, untraced.out) << c.args;
    EXPECT_EQ(exact.out, untraced.out) << c.args;
    // Standard error holds the fit's warning first, when there is one.
    ASSERT_EQ(fast.err.substr(0, untraced.err.size()), untraced.err) << c.args;
    ASSERT_EQ(exact.err.substr(0, untraced.err.size()), untraced.err) << c.args;
    std::vector<std::string> fl = lines_of(fast.err.substr(untraced.err.size()));
    std::vector<std::string> el = lines_of(exact.err.substr(untraced.err.size()));
    ASSERT_EQ(fl.size(), el.size()) << c.args;
    ASSERT_FALSE(fl.empty()) << c.args;
    int bounded = 0;
    for (size_t i = 0; i < fl.size(); i++) {
      auto f = fields_of(fl[i]);
      auto e = fields_of(el[i]);
      ASSERT_EQ(f.size(), 8u) << fl[i];
      ASSERT_EQ(e.size(), 9u) << el[i];
      const char *names[] = {"iteration", "in_play", "position", "value", "G>", "G<", "G_crit", "verdict"};
      for (size_t k = 0; k < 8; k++) EXPECT_EQ(f[k].first, names[k]) << fl[i];
      // iteration, in_play; position, value; G_crit and the verdict
      EXPECT_EQ(f[0], e[0]);
      EXPECT_EQ(f[1], e[1]);
      EXPECT_EQ(f[2], e[4]);
      EXPECT_EQ(f[3], e[5]);
      EXPECT_EQ(f[6], e[7]);
      EXPECT_EQ(f[7], e[8]);
      ASSERT_EQ(e[6].first, "G");
      const std::string &low = f[4].second, &high = f[5].second;
      if (c.exact) {
        EXPECT_EQ(low, e[6].second) << fl[i];
        EXPECT_EQ(high, e[6].second) << fl[i];
      } else {
        const double g = number(e[6].second);
        EXPECT_LE(number(low), g) << fl[i];
        EXPECT_GE(number(high), g) << fl[i];
      }
      bounded += low != high ? 1 : 0;
    }
    if (!c.exact) {
      EXPECT_GT(bounded, int(fl.size()) / 2) << c.args;
    }
  }
  std::remove(cauchy.c_str());
}

// With --json the fast entries stand under "trace" with their own members,
// the numbers of the lines; the rest of the document is the untraced one.
TEST(FastTrace, JsonEntriesAreTheLines) {
  const std::string args = fixture("noise_outliers_20x20") + " 20 20 0.05 --json";
  json plain = json::parse(run_tool(args).out);
  ToolRun r = run_tool(args + " --trace");
  EXPECT_EQ(r.status, 0);
  json traced = json::parse(r.out);
  std::vector<std::string> lines = lines_of(r.err);
  ASSERT_EQ(traced["trace"].size(), lines.size());
  for (size_t i = 0; i < lines.size(); i++) {
    const json &e = traced["trace"][i];
    auto f = fields_of(lines[i]);
    EXPECT_EQ(e.size(), 8u);
    EXPECT_EQ(e["iteration"], std::stoi(f[0].second));
    EXPECT_EQ(e["in_play"], std::stoi(f[1].second));
    EXPECT_EQ(e["position"], std::stoi(f[2].second));
    EXPECT_EQ(e["value"].get<double>(), number(f[3].second));
    EXPECT_EQ(e["g_low"].get<double>(), number(f[4].second));
    EXPECT_EQ(e["g_high"].get<double>(), number(f[5].second));
    EXPECT_EQ(e["g_crit"].get<double>(), number(f[6].second));
    EXPECT_EQ(e["taken"], f[7].second == "taken");
  }
  traced.erase("trace");
  EXPECT_EQ(traced, plain);
}

// Bounds that are not finite are null with their kind, as every number of
// the document.
TEST(FastTrace, JsonEntryWithUnboundedG) {
  mat hist = mat_new_zeros(256, 3);
  GaussFitReport fit{};
  GrubbsSummary test{3, 1.15, 1, 0, 0};
  double values[3] = {1, 1, 1};
  std::vector<GrubbsDecision> decisions = {{1, 3, 2, 1, 0.5, INFINITY, 1.15, false}};
  ReportInput in{"f", 3, 1, 0.05, hist, &fit, &test, values, nullptr, 0, nullptr, nullptr, &decisions};
  std::string text;
  static OutBuffer b;
  out_init_text(&b, &text);
  write_json_report(&b, &in);
  out_flush(&b);
  mat_delete(hist);
  json d = json::parse(text);
  ASSERT_EQ(d["trace"].size(), 1u);
  EXPECT_EQ(d["trace"][0]["g_low"], 0.5);
  EXPECT_TRUE(d["trace"][0]["g_high"].is_null());
  EXPECT_EQ(d["trace"][0]["g_high_kind"], "inf");
  EXPECT_EQ(d["trace"][0]["position"], 2);
}

// --trace takes its one value only after '=': anything but "exact" is a
// usage error, and the word after a bare --trace stays an argument.
TEST(FastTrace, OptionValues) {
  struct Case {
    const char *args, *line;
  } cases[] = {
      {"--trace=fast /nonexistent 2 2 0.05", "option '--trace' takes no value or the value 'exact', not 'fast'"},
      {"--trace= /nonexistent 2 2 0.05", "option '--trace' takes no value or the value 'exact', not ''"},
      {"--trace=EXACT /nonexistent 2 2 0.05", "option '--trace' takes no value or the value 'exact', not 'EXACT'"},
      {"--trace exact /nonexistent 2 2 0.05",
       "expected 2 or 4 arguments (FILE alpha, or file.txt SizeX SizeY alpha), got 5"},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, std::string("outlier_sieve: ") + c.line + "\n" + usage_line) << c.args;
    EXPECT_EQ(r.status, 2) << c.args;
  }
  RunOptions o;
  char message[512];
  const char *argv[] = {"outlier_sieve", "--trace=exact", "--trace", "f", "2", "2", "0.05"};
  ASSERT_EQ(parse_command_line(7, const_cast<char **>(argv), &o, message, sizeof message), CliAction::run);
  EXPECT_TRUE(o.trace);
  EXPECT_FALSE(o.trace_exact); // the last one holds
  RunOptions e;
  const char *argv_exact[] = {"outlier_sieve", "f", "2", "2", "0.05", "--trace=exact"};
  ASSERT_EQ(parse_command_line(6, const_cast<char **>(argv_exact), &e, message, sizeof message), CliAction::run);
  EXPECT_TRUE(e.trace && e.trace_exact);
}

// A trace that cannot be written ends the run with status 1 (its line goes
// to standard error too, where it cannot be seen), after the whole report.
TEST(FastTrace, UnwrittenTraceEndsWithStatusOne) {
  const std::string field = fixture("noise_outliers_20x20") + " 20 20 0.05";
  // Under a wrapper (valgrind) a descriptor closed by the shell is taken by
  // the wrapper's own log before the tool starts, so it is not closed there.
  const bool wrapped = std::getenv("VEXARO_TOOL_WRAPPER") != nullptr;
  for (const char *options : {" --trace", " --trace=exact", " --trace --json", " --trace=exact --json"}) {
    const std::string args = field + options;
    const ToolRun written = run_tool(args);
    EXPECT_EQ(written.status, 0) << args;
    for (const char *err : {" 2>/dev/full", " 2>&-"}) {
      if (wrapped && std::string(err) == " 2>&-") continue;
      ToolRun r = run_tool(args + err);
      EXPECT_EQ(r.status, 1) << args << err;
      EXPECT_EQ(r.out, written.out) << args << err;
    }
  }
}

} // namespace
