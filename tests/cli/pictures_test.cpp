// The pictures committed beside the sample field (examples/, shown in the
// README) are what the tool draws of it today, byte for byte: `make pictures`
// redraws them, and this test fails until they are redrawn and committed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/run_tool.hpp"

namespace {

TEST(Pictures, SampleFieldPicturesAreTheCommittedOnes) {
  // The run of `make pictures`, from the source directory, so that the
  // plot's title is the same relative path.
  const std::string svg = testing::TempDir() + "/pictures_" + std::to_string(getpid()) + ".svg";
  const std::string png = testing::TempDir() + "/pictures_" + std::to_string(getpid()) + ".png";
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(VEXARO_SOURCE_DIR), 0);
  ToolRun r = run_tool("examples/field_64x64.txt 64 64 0.05 --plot " + svg + " --map " + png);
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string examples = std::string(VEXARO_SOURCE_DIR) + "/examples/";
  EXPECT_TRUE(slurp(svg) == slurp(examples + "field_64x64_plot.svg")) << "run make pictures and commit examples/";
  EXPECT_TRUE(slurp(png) == slurp(examples + "field_64x64_map.png")) << "run make pictures and commit examples/";
  EXPECT_FALSE(slurp(png).empty());
  std::remove(svg.c_str());
  std::remove(png.c_str());
}

} // namespace
