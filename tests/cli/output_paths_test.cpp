// The pictures' paths checked before any work (tool/output_paths.hpp): a
// picture that would overwrite the input, by its name, a symbolic link or a
// hard link, or the file standard input reads; both pictures on one file; a
// --plot not ending in .svg or a --map not ending in .png. Each is a usage
// error of the built tool with its own line, and the input stays as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "cli/options.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

TEST(OutputPaths, HarmfulPathsAreUsageErrors) {
  std::string tmpl = testing::TempDir() + "/output_paths_XXXXXX";
  const std::string dir = mkdtemp(tmpl.data());
  const std::string in = dir + "/in.txt", text = slurp(fixture("noise_outliers_20x20"));
  { std::ofstream(in) << text; }
  ASSERT_EQ(symlink("in.txt", (dir + "/link.png").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), (dir + "/hard.svg").c_str()), 0);
  { std::ofstream(dir + "/other.svg") << "x"; }
  ASSERT_EQ(link((dir + "/other.svg").c_str(), (dir + "/other.png").c_str()), 0);
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {in + " 20 20 0.05 --plot " + in, "option '--plot' takes a file name ending in .svg, not '" + in + "'"},
      {in + " 20 20 0.05 --map " + in, "option '--map' takes a file name ending in .png, not '" + in + "'"},
      {in + " 20 20 0.05 --plot " + dir + "/p.png",
       "option '--plot' takes a file name ending in .svg, not '" + dir + "/p.png'"},
      {in + " 20 20 0.05 --map " + dir + "/m.svg",
       "option '--map' takes a file name ending in .png, not '" + dir + "/m.svg'"},
      {in + " 20 20 0.05 --map=", "option '--map' takes a file name ending in .png, not ''"},
      {in + " 20 20 0.05 --plot x.svg --map x.svg", "options '--plot' and '--map' name the same file 'x.svg'"},
      {in + " 20 20 0.05 --plot " + dir + "/other.svg --map " + dir + "/other.png",
       "options '--plot' and '--map' name the same file '" + dir + "/other.png'"},
      {in + " 20 20 0.05 --map " + dir + "/link.png", "option '--map' names the input file: '" + dir + "/link.png'"},
      {in + " 20 20 0.05 --plot " + dir + "/hard.svg", "option '--plot' names the input file: '" + dir + "/hard.svg'"},
      {"- 20 20 0.05 --map " + dir + "/link.png < " + in,
       "option '--map' names the file standard input reads: '" + dir + "/link.png'"},
      // Found before the field is read: a field that cannot be read is not reached.
      {"/nonexistent 20 20 0.05 --plot x.png", "option '--plot' takes a file name ending in .svg, not 'x.png'"},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.err, "outlier_sieve: " + c.message + "\n" + usage_line) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.status, 2) << c.args;
  }
  EXPECT_EQ(slurp(in), text);
  EXPECT_EQ(slurp(dir + "/other.svg"), "x");
  // Paths that harm nothing are taken, beside the input and beside each other.
  ToolRun fine = run_tool(in + " 20 20 0.05 --plot " + dir + "/p.svg --map " + dir + "/p.png");
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(slurp(in), text);
  std::system(("rm -rf " + dir).c_str());
}

} // namespace
