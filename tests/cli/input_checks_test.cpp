// What the built tool says about what it is told: the warning for a file
// whose sizes are swapped or that holds more numbers than asked for, the byte
// order mark passed over, on every path of the loader (a file on one and on
// several threads, standard input as a file and as a pipe); alphas without a
// finite critical value refused; and the note when six decimals show a value
// that is not zero as zero, with the text report's own account of it.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/report.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

std::string write_file(const std::string &name, const std::string &text) {
  std::string path = testing::TempDir() + "/input_checks_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// lines_of_values x per_line values of noise in [-1, 1) from a fixed
// sequence, a hot pixel of 40 every 61441 values, written in lines of
// per_line values, tab-separated.
std::string field_text(int lines_of_values, int per_line) {
  std::string t;
  unsigned x = 12345;
  long long n = (long long)lines_of_values * per_line;
  char b[32];
  for (long long k = 0; k < n; k++) {
    x = x * 1103515245u + 12345u;
    double v = double((x >> 8) % 20000) / 10000.0 - 1.0;
    if (k % 61441 == 777) v = 40;
    std::snprintf(b, sizeof b, "%.4f", v);
    t += b;
    t += (k + 1) % per_line ? '\t' : '\n';
  }
  return t;
}

// The tool with the argument text, its standard input fed through a pipe
// with the bytes of path.
ToolRun run_tool_piped(const std::string &path, const std::string &args) {
  return run_tool(args, "cat '" + path + "'");
}

// The tool on path with the given sizes, on every path of the loader: the
// file on 1 and on 4 threads, standard input redirected from it and fed
// through a pipe.
std::vector<ToolRun> runs_on_every_path(const std::string &path, const std::string &sizes) {
  std::vector<ToolRun> runs;
  for (const char *threads : {"1", "4"}) {
    setenv("VEXARO_THREADS", threads, 1);
    runs.push_back(run_tool("'" + path + "' " + sizes + " 0.05"));
    unsetenv("VEXARO_THREADS");
  }
  runs.push_back(run_tool("- " + sizes + " 0.05 < '" + path + "'"));
  runs.push_back(run_tool_piped(path, "- " + sizes + " 0.05"));
  return runs;
}

void expect_on_every_path(const std::string &path, const std::string &sizes, const std::string &out,
                          const std::string &err) {
  for (const ToolRun &r : runs_on_every_path(path, sizes)) {
    EXPECT_EQ(r.status, 0) << path << " " << sizes;
    EXPECT_EQ(r.out, out) << path << " " << sizes;
    EXPECT_EQ(r.err, err) << path << " " << sizes;
  }
}

const std::string warning = "outlier_sieve: warning: ";

// 480 lines of 640 numbers run as 640 480: the report is that of the same
// numbers written as 640 lines of 480, and one warning says what the file
// holds and what was asked; the file that matches gets none.
TEST(InputChecks, SwappedSizesWarnOnce) {
  std::string swapped = write_file("swapped.txt", field_text(480, 640));
  std::string matching = write_file("matching.txt", field_text(640, 480));
  ToolRun want = run_tool("'" + matching + "' 640 480 0.05");
  ASSERT_EQ(want.status, 0);
  ASSERT_EQ(want.err, "");
  expect_on_every_path(matching, "640 480", want.out, "");
  expect_on_every_path(swapped, "640 480", want.out,
                       warning +
                           "the file holds 480 lines of 640 numbers, but SizeX x SizeY = 640 x 480 asks for 640 "
                           "rows of 480 numbers\n");
  // Read as it is written, the same file matches.
  expect_on_every_path(swapped, "480 640", run_tool("'" + swapped + "' 480 640 0.05").out, "");
}

// Trailing line ends and blank lines are no numbers left unread; a number
// after the field is, and the report is that of the field alone.
TEST(InputChecks, NumbersLeftUnreadWarnOnce) {
  std::string text = field_text(48, 64);
  std::string field = write_file("field.txt", text);
  ToolRun want = run_tool("'" + field + "' 48 64 0.05");
  ASSERT_EQ(want.err, "");
  expect_on_every_path(write_file("blank_lines.txt", text + "\n\n \t\n\n"), "48 64", want.out, "");
  const std::string unread =
      warning + "the file goes on after the first SizeX x SizeY = 48 x 64 = 3072 numbers, and the rest is not read\n";
  expect_on_every_path(write_file("oversized.txt", text + "1.5\n"), "48 64", want.out, unread);
  expect_on_every_path(write_file("oversized_line.txt", text + field_text(1, 64)), "48 64", want.out, unread);
  // Fewer values asked for than each line holds and than the file holds.
  ToolRun part = run_tool("'" + field + "' 32 64 0.05");
  EXPECT_EQ(part.status, 0);
  EXPECT_EQ(part.err, warning +
                          "the file goes on after the first SizeX x SizeY = 32 x 64 = 2048 numbers, and the "
                          "rest is not read\n");
}

// A UTF-8 byte order mark at the start is passed over on every path; the
// report is that of the file without it.
TEST(InputChecks, ByteOrderMarkIsSkipped) {
  const std::string text = field_text(48, 64), bom = "\xEF\xBB\xBF";
  ToolRun want = run_tool(std::string("'") + write_file("plain.txt", text) + "' 48 64 0.05");
  ASSERT_EQ(want.status, 0);
  expect_on_every_path(write_file("bom.txt", bom + text), "48 64", want.out, "");
  // A word that is no number after it is placed as in the text without it.
  ToolRun bad = run_tool(std::string("'") + write_file("bom_bad.txt", bom + "1 2 x\n") + "' 1 3 0.05");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "line 1, column 5: \"x\" is not a number\n");
}

// An alpha whose critical value is not finite for the field's N (alpha /
// 2N underflows, or the t-quantile's square overflows) is refused with
// alpha's message before the file is opened; the same alpha may serve
// another N. Fields of fewer than three values have no critical value at any
// alpha, which is no fault of alpha's.
TEST(InputChecks, AlphaWithoutAFiniteCriticalValueIsRefused) {
  const std::string refused = "alpha must lie strictly between 0 and 1\n";
  const std::string opened = "Problem while opening file /nonexistent\n";
  struct Case {
    const char *sizes, *alpha;
    bool refused;
  } cases[] = {
      {"64 64", "1e-320", true},  {"64 64", "4.9e-324", true},    {"64 64", "1e-308", true},
      {"64 64", "1e-300", false}, {"64 64", "0.05", false},       {"64 64", "0.999999", false},
      {"5 1", "1e-300", true},    {"5 1", "1e-200", false},       {"3 1", "1e-320", false},
      {"3 1", "4.9e-324", true},  {"2048 2048", "1e-300", false}, {"1 3", "5e-324", true},
      {"2 1", "1e-320", false},   {"1 1", "4.9e-324", false},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(std::string("/nonexistent ") + c.sizes + " " + c.alpha);
    EXPECT_EQ(r.out, c.refused ? refused : opened) << c.sizes << " " << c.alpha;
    EXPECT_EQ(r.status, 1) << c.sizes << " " << c.alpha;
  }
  // A refused alpha is refused whatever the file.
  std::string field = write_file("alpha_field.txt", field_text(64, 64));
  ToolRun r = run_tool("'" + field + "' 64 64 1e-320");
  EXPECT_EQ(r.out, refused);
  EXPECT_EQ(r.status, 1);
  r = run_tool("'" + field + "' 64 64 1e-300");
  EXPECT_EQ(r.status, 0);
}

// A field whose one outlier is 3e-8 among values near 1: with six decimals
// the outlier prints as 0.000000 and the note follows the report, after
// whatever else standard error says; with --digits or --json there is no
// note, nor for the same field with an outlier of 100.
TEST(InputChecks, NoteWhenValuesPrintAsZero) {
  std::string tiny, large;
  unsigned x = 99;
  char b[32];
  for (int k = 0; k < 400; k++) {
    double u = 0;
    for (int i = 0; i < 3; i++) u += double((x = x * 1103515245u + 12345u) >> 8 & 0xffff) / 65536.0 - 0.5;
    std::snprintf(b, sizeof b, "%.5f", 1 + 0.01 * u);
    const char *end = k % 20 == 19 ? "\n" : "\t";
    tiny += (k == 123 ? std::string("3e-8") : std::string(b)) + end;
    large += (k == 123 ? std::string("100") : std::string(b)) + end;
  }
  std::string tiny_path = write_file("tiny.txt", tiny), large_path = write_file("large.txt", large);
  ToolRun r = run_tool("'" + tiny_path + "' 20 20 0.05");
  ToolRun digits = run_tool("--digits 6 '" + tiny_path + "' 20 20 0.05");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\noutliers: \n0.000000\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, digits.err + hidden_values_note);
  for (const char *option : {"--digits 6", "--digits 17", "--json"}) {
    ToolRun o = run_tool(std::string(option) + " '" + tiny_path + "' 20 20 0.05");
    EXPECT_EQ(o.status, 0) << option;
    EXPECT_EQ(o.err.find("note:"), std::string::npos) << option;
  }
  ToolRun l = run_tool("'" + large_path + "' 20 20 0.05");
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("\noutliers: \n100.000000\n"), std::string::npos) << l.out;
  EXPECT_EQ(l.err, run_tool("--digits 6 '" + large_path + "' 20 20 0.05").err);
  EXPECT_EQ(l.err.find("note:"), std::string::npos);
}

// The text report tells whether a parameter or an outlier's value that is not
// zero came out as 0.000000 or -0.000000 (corrcoef is no such number), the
// report's bytes unchanged; also among outliers many enough to be formatted
// on several threads.
TEST(InputChecks, TextReportTellsOfValuesPrintedAsZero) {
  // The double nearest 5e-7 lies below it and prints as 0.000000; the next
  // one up prints as 0.000001.
  const double below = 5e-7, above = std::nextafter(5e-7, 1.0);
  struct Case {
    double p2, outlier;
    int digits;
    bool hidden;
  } cases[] = {
      {1, 2, 0, false},         {0, 2, 0, false},        {-0.0, -0.0, 0, false}, {below, 2, 0, true},
      {above, 2, 0, false},     {-below, 2, 0, true},    {1, 4.9e-324, 0, true}, {1, -1e-300, 0, true},
      {1, NAN, 0, false},       {1, INFINITY, 0, false}, {1, above, 0, false},   {1, below, 0, true},
      {below, below, 3, false}, {1, 1e-9, 17, false},
  };
  for (const Case &c : cases) {
    for (int n : {1, 40000}) {
      GaussFitReport fit{};
      fit.p[0] = 3;
      fit.p[1] = 100;
      fit.p[2] = c.p2;
      fit.p[3] = 2;
      fit.corrcoef = 1e-9;
      std::vector<double> values(size_t(n), 7.25);
      values.back() = c.outlier;
      std::vector<int> positions(static_cast<size_t>(n), 0);
      for (int k = 0; k < n; k++) positions[size_t(k)] = k;
      ReportInput in{};
      in.fit = &fit;
      in.values = values.data();
      in.positions = positions.data();
      in.n_positions = n;
      std::string with, without;
      OutBuffer a, b;
      out_init_text(&a, &with);
      out_init_text(&b, &without);
      bool hidden = !c.hidden;
      write_text_report(&a, &in, c.digits, &hidden);
      write_text_report(&b, &in, c.digits);
      out_flush(&a);
      out_flush(&b);
      EXPECT_EQ(hidden, c.hidden) << c.p2 << " " << c.outlier << " digits " << c.digits << " n " << n;
      EXPECT_EQ(with, without);
    }
  }
}

} // namespace
