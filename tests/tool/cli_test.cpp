// The tool's command line: usage, argument checks, file messages and exit
// statuses of the built binary.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>



namespace {

// Runs the built tool through a shell and compares its standard output and exit status with exact
// expected values. Each test builds an argument string, passes it to run_tool and reads both
// results from a ToolRun. Cases about file contents first write the input with write_file, and the
// others name paths meant not to open.
struct ToolRun {
  std::string out;
  int status;
};

// Runs the built tool with the given argument text (already shell-quoted),
// under the command that VEXARO_TOOL_WRAPPER holds when it is set (CI runs
// the tool under a memory checker that way).
ToolRun run_tool(const std::string &args) {
  const char *wrapper = std::getenv("VEXARO_TOOL_WRAPPER");
  // The text goes to the shell as it stands, so callers must quote special characters. Only
  // standard output reaches the pipe, since standard error is discarded.
  std::string cmd = (wrapper ? std::string(wrapper) + " " : std::string()) + VEXARO_TOOL + " " + args + " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  ToolRun r{"", -1};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  // An end other than a normal exit becomes -1, which matches no status expected here.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string write_file(const std::string &name, const std::string &text) {
  std::string path = testing::TempDir() + "/" + name;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(path) << text;
  return path;
}

const char *kUsage =
    "wrong number of arguments...\n"
    "example:\n ./outlier_sieve file.txt SizeX SizeY alpha\n"
    "example:\n ./outlier_sieve file.txt 64 64 0.05\n";

TEST(Cli, WrongArgumentCountPrintsUsageAndExitsZero) {
  for (const char *args : {"", "a 1 2", "a 1 2 0.05 extra"}) {
    ToolRun r = run_tool(args);
    EXPECT_EQ(r.out, kUsage) << args;
    EXPECT_EQ(r.status, 0) << args;
  }
}

TEST(Cli, ArgumentChecksComeBeforeTheFileInTheirOrder) {
  // The expected texts pin 32-bit wrapping of sizes: 99999999999 - 23 * 4294967296 = 1215752191,
  // while 3000000000 wraps to a negative number and fails the positive check.
  struct Case {
    const char *args, *out;
  } cases[] = {
      {"/nonexistent 0 3 0.05", "SizeX and SizeY must be positive integers\n"},
      {"/nonexistent 3 -1 0.05", "SizeX and SizeY must be positive integers\n"},
      {"/nonexistent 0 3 7", "SizeX and SizeY must be positive integers\n"},
      {"/nonexistent 65536 65536 0.05", "field of 65536 x 65536 values is too large\n"},
      {"/nonexistent 99999999999 2 0.05", "field of 1215752191 x 2 values is too large\n"},
      {"/nonexistent 3000000000 10 0.05", "SizeX and SizeY must be positive integers\n"},
      {"/nonexistent 2 2 0", "alpha must lie strictly between 0 and 1\n"},
      {"/nonexistent 2 2 1", "alpha must lie strictly between 0 and 1\n"},
      {"/nonexistent 2 2 nan", "alpha must lie strictly between 0 and 1\n"},
      {"/nonexistent 2 2 abc", "alpha must lie strictly between 0 and 1\n"},
      {"/nonexistent 2 2 0.05", "Problem while opening file /nonexistent\n"},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.status, 1) << c.args;
  }
}

TEST(Cli, LongPathIsUsedWhole) {
  std::string dir = testing::TempDir() + "/" + std::string(200, 'd');
  // Each component has at most 204 characters, but the whole path exceeds 400, so a cut-off name
  // would change the message.
  std::string path = dir + "/" + std::string(200, 'f') + ".txt";
  ToolRun r = run_tool("'" + path + "' 2 2 0.05");
  EXPECT_EQ(r.out, "Problem while opening file " + path + "\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Cli, ShortOrMalformedFieldIsAReadFailure) {
  // A 2 by 3 field needs six values: these inputs give five, a non-number in fifth place, and
  // none.
  for (const char *text : {"1 2 3 4 5", "1 2 3\n4 x 6\n", ""}) {
    std::string path = write_file("bad.txt", text);
    ToolRun r = run_tool(path + " 2 3 0.05");
    EXPECT_EQ(r.out, "load_TXT: Problem reading " + path + "\n") << text;
    EXPECT_EQ(r.status, 1) << text;
  }
}

} // namespace
