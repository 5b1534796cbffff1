// End-to-end: the built outlier_sieve on small fixture fields, its whole
// standard output and exit status compared with the stored reports.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Runs the program once per fixture through a shell pipe, gathers what it prints until end of
// file, then takes its exit status and compares the text with a stored file. The fixture's name
// gives both paths, name.txt for the input and name.out for the expected output, which is read in
// binary so that the comparison is byte for byte.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Fixture {
  const char *name;
  int rows, cols;
};

class Report : public testing::TestWithParam<Fixture> {};

TEST_P(Report, MatchesTheStoredReport) {
  const Fixture &fx = GetParam();
  std::string dir = std::string(VEXARO_SOURCE_DIR) + "/tests/tool/fixtures/";
  // CI runs the tool under a memory checker through VEXARO_TOOL_WRAPPER.
  const char *wrapper = std::getenv("VEXARO_TOOL_WRAPPER");
  std::string cmd = (wrapper ? std::string(wrapper) + " " : std::string()) + VEXARO_TOOL + " " + dir + fx.name +
                    ".txt " + std::to_string(fx.rows) + " " + std::to_string(fx.cols) + " 0.05";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the child, so it comes after the pipe is drained. A child ended by a signal
  // has no exit status, hence WIFEXITED before WEXITSTATUS.
  int st = pclose(p);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(out, slurp(dir + fx.name + ".out"));
}

// The last argument names each test after its fixture; GoogleTest accepts only letters, digits and
// underscores there, so fixture names must keep to them.
INSTANTIATE_TEST_SUITE_P(Fields, Report,
                         testing::Values(Fixture{"noise_outliers_20x20", 20, 20}, Fixture{"nan_inf_12x12", 12, 12},
                                         Fixture{"constant_6x6", 6, 6}, Fixture{"nonsquare_5x12", 5, 12},
                                         Fixture{"image_16x16", 16, 16}, Fixture{"one_row_1x30", 1, 30}),
                         [](const testing::TestParamInfo<Fixture> &i) { return std::string(i.param.name); });

} // namespace
