// The tool's command line: usage, whole arguments, options, help and
// version, file messages, write failures and exit statuses of the built
// binary, each case with its exact standard output and standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/options.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

// Named by the process: other test binaries write files of their own beside it.
std::string write_file(const std::string &name, const std::string &text) {
  std::string path = testing::TempDir() + "/cli_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path) << text;
  return path;
}

const char *usage_text =
    "wrong number of arguments...\n"
    "example:\n ./outlier_sieve file.txt SizeX SizeY alpha\n"
    "example:\n ./outlier_sieve file.txt 64 64 0.05\n";

const char *sizes = "SizeX and SizeY must be positive integers\n";
const char *test_alpha = "alpha must lie strictly between 0 and 1\n";
const char *open = "Problem while opening file /nonexistent\n";

std::string option_error(const std::string &line) { return "outlier_sieve: " + line + "\n" + usage_line; }

TEST(Cli, WrongArgumentCountPrintsUsageAndExitsZero) {
  for (const char *args : {"", "a 1 2", "a 1 2 0.05 extra"}) {
    ToolRun r = run_tool(args);
    EXPECT_EQ(r.out, usage_text) << args;
    EXPECT_EQ(r.status, 0) << args;
  }
}

TEST(Cli, ArgumentChecksComeBeforeTheFileInTheirOrder) {
  struct Case {
    const char *args, *out;
  } cases[] = {
      {"/nonexistent 0 3 0.05", sizes},
      {"/nonexistent 3 -1 0.05", sizes},
      {"/nonexistent 0 3 7", sizes},
      {"/nonexistent 65536 65536 0.05", "field of 65536 x 65536 values is too large\n"},
      {"/nonexistent 2147483647 1 0.05", "Problem while opening file /nonexistent\n"},
      {"/nonexistent 2147483647 2 0.05", "field of 2147483647 x 2 values is too large\n"},
      {"/nonexistent 3000000000 10 0.05", sizes},
      {"/nonexistent 2 2 0", test_alpha},
      {"/nonexistent 2 2 1", test_alpha},
      {"/nonexistent 2 2 nan", test_alpha},
      {"/nonexistent 2 2 abc", test_alpha},
      {"/nonexistent 2 2 0.05", open},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.status, 1) << c.args;
  }
}

// Sizes are decimal integers written whole and alpha one whole number: a
// typo is refused with the argument's message, never read in part.
TEST(Cli, ArgumentsAreReadWhole) {
  struct Case {
    const char *args, *out;
  } cases[] = {
      {"/nonexistent 64abc 2 0.05", sizes},
      {"/nonexistent 1e1 2 0.05", sizes},
      {"/nonexistent 64.9 2 0.05", sizes},
      {"/nonexistent ' 64' 2 0.05", sizes},
      {"/nonexistent '64 ' 2 0.05", sizes},
      {"/nonexistent 2 4294967360 0.05", sizes},
      {"/nonexistent 2147483648 1 0.05", sizes},
      {"/nonexistent 99999999999 2 0.05", sizes},
      {"/nonexistent '' 2 0.05", sizes},
      {"/nonexistent + 2 0.05", sizes},
      {"/nonexistent 0x10 2 0.05", sizes},
      {"/nonexistent +0 2 0.05", sizes},
      {"/nonexistent 2 2 0.05abc", test_alpha},
      {"/nonexistent 2 2 ''", test_alpha},
      {"/nonexistent 2 2 ' 0.05'", test_alpha},
      {"/nonexistent 2 2 '0.05 '", test_alpha},
      {"/nonexistent +2 002 0.05", open},
      {"/nonexistent 2 2 5e-2", open},
      {"/nonexistent 2 2 .05", open},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.status, 1) << c.args;
  }
}

// Options stand anywhere before "--"; a problem with them is one line on
// standard error, then the usage, and exit status 2, with nothing read.
TEST(Cli, OptionProblemsNameTheProblemAndExitTwo) {
  struct Case {
    const char *args, *line;
  } cases[] = {
      {"--bogus /nonexistent 2 2 0.05", "unknown option '--bogus'"},
      {"/nonexistent 2 2 0.05 --bogus=3", "unknown option '--bogus'"},
      {"-x /nonexistent 2 2 0.05", "unknown option '-x'"},
      {"-hv /nonexistent 2 2 0.05", "unknown option '-hv'"},
      {"--jso /nonexistent 2 2 0.05", "unknown option '--jso'"},
      {"/nonexistent 2 2 0.05 --digits", "option '--digits' needs a value"},
      {"/nonexistent 2 2 0.05 --plot", "option '--plot' needs a value"},
      {"--json=yes /nonexistent 2 2 0.05", "option '--json' takes no value"},
      {"--digits=0 /nonexistent 2 2 0.05", "option '--digits' takes a whole number from 1 to 17, not '0'"},
      {"--digits 18 /nonexistent 2 2 0.05", "option '--digits' takes a whole number from 1 to 17, not '18'"},
      {"--digits=3x /nonexistent 2 2 0.05", "option '--digits' takes a whole number from 1 to 17, not '3x'"},
      {"--json /nonexistent 2 2", "expected 2 or 4 arguments (FILE alpha, or file.txt SizeX SizeY alpha), got 3"},
      {"--json", "expected 2 or 4 arguments (FILE alpha, or file.txt SizeX SizeY alpha), got 0"},
      {"/nonexistent 2 2 0.05 extra --trace",
       "expected 2 or 4 arguments (FILE alpha, or file.txt SizeX SizeY alpha), got 5"},
      {"-- /nonexistent 2 2", "expected 2 or 4 arguments (FILE alpha, or file.txt SizeX SizeY alpha), got 3"},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, option_error(c.line)) << c.args;
    EXPECT_EQ(r.status, 2) << c.args;
  }
}

// Accepted spellings reach the file (whose message shows they were taken);
// after "--" everything is an argument, and "-" is one too.
TEST(Cli, OptionsAndArgumentsMix) {
  struct Case {
    const char *args, *out;
  } cases[] = {
      {"--json /nonexistent 2 2 0.05", open},
      {"/nonexistent --trace 2 --digits 4 2 --json 0.05", open},
      {"/nonexistent 2 2 0.05 --digits=17 --plot=/tmp/p.svg --map /tmp/m.png", open},
      {"-- /nonexistent 2 2 0.05", open},
      {"-- --json 2 2 0.05", "Problem while opening file --json\n"},
      {"--json -- -h 2 2 0.05", "Problem while opening file -h\n"},
      {"--trace /nonexistent -1 2 0.05", sizes},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.status, 1) << c.args;
  }
}

TEST(Cli, HelpAndVersionAnswerFirstAndExitZero) {
  struct Case {
    const char *args, *out;
  } cases[] = {
      {"-h", help_text},
      {"--help", help_text},
      {"/nonexistent 2 --help", help_text},
      {"--help --bogus", help_text},
      {"--version", version_text},
      {"--json --version /nonexistent", version_text},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.status, 0) << c.args;
  }
  EXPECT_EQ(std::string(version_text), std::string("outlier_sieve (vexaro) ") + VEXARO_VERSION + "\n");
  EXPECT_EQ(run_tool("--bogus --help").status, 2);
}

// The README shows the help as the tool prints it.
TEST(Cli, ReadmeHoldsTheHelpText) {
  std::string readme = slurp(std::string(VEXARO_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find(std::string("```\n") + help_text + "```\n"), std::string::npos);
}

TEST(Cli, LongPathIsUsedWhole) {
  std::string dir = testing::TempDir() + "/" + std::string(200, 'd');
  std::string path = dir + "/" + std::string(200, 'f') + ".txt";
  ToolRun r = run_tool("'" + path + "' 2 2 0.05");
  EXPECT_EQ(r.out, "Problem while opening file " + path + "\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Cli, ShortOrMalformedFieldIsAReadFailure) {
  for (const char *text : {"1 2 3 4 5", "1 2 3\n4 x 6\n", ""}) {
    std::string path = write_file("bad.txt", text);
    ToolRun r = run_tool(path + " 2 3 0.05");
    EXPECT_EQ(r.out, "load_TXT: Problem reading " + path + "\n") << text;
    EXPECT_EQ(r.status, 1) << text;
  }
}

// Output that could not be written is a failure: on a full device, on a
// closed standard output, in every form of the report and for the help.
TEST(Cli, UnwrittenOutputEndsWithStatusOne) {
  std::string field = fixture("noise_outliers_20x20") + " 20 20 0.05";
  struct Case {
    std::string args, err;
  } cases[] = {
      {field + " >/dev/full", "No space left on device"},
      {field + " --json >/dev/full", "No space left on device"},
      {field + " --digits 3 >/dev/full", "No space left on device"},
      {field + " >&-", "Bad file descriptor"},
      {field + " --json >&-", "Bad file descriptor"},
      {"--help >/dev/full", "No space left on device"},
      {"--version >&-", "Bad file descriptor"},
      {"a b c >/dev/full", "No space left on device"},
  };
  // Under a wrapper (valgrind) a descriptor closed by the shell is taken by
  // the wrapper's own log before the tool starts, so it is not closed there.
  const bool wrapped = std::getenv("VEXARO_TOOL_WRAPPER") != nullptr;
  for (const Case &c : cases) {
    if (wrapped && c.args.find(">&-") != std::string::npos) continue;
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.err, "outlier_sieve: the report could not be written: " + c.err + "\n") << c.args;
    EXPECT_EQ(r.status, 1) << c.args;
  }
  // The pictures are written beside an unchanged report.
  std::string svg = testing::TempDir() + "/cli_plot_" + std::to_string(getpid()) + ".svg";
  std::string png = testing::TempDir() + "/cli_map_" + std::to_string(getpid()) + ".png";
  ToolRun drawn = run_tool(field + " --plot " + svg + " --map=" + png);
  EXPECT_EQ(drawn.status, 0);
  EXPECT_EQ(drawn.out, run_tool(field).out);
  EXPECT_FALSE(slurp(svg).empty());
  EXPECT_EQ(slurp(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  std::remove(svg.c_str());
  std::remove(png.c_str());
  // A picture that cannot be written fails the run after the report.
  ToolRun r = run_tool(field + " --plot /nonexistent/p.svg");
  EXPECT_EQ(r.err, "outlier_sieve: cannot write /nonexistent/p.svg: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, run_tool(field).out);
}

} // namespace
