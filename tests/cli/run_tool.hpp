// Runs the built outlier_sieve for the end-to-end tests and gives back its
// standard output, standard error and exit status.
#ifndef VEXARO_TESTS_TOOL_RUN_TOOL_HPP
#define VEXARO_TESTS_TOOL_RUN_TOOL_HPP

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

struct ToolRun {
  std::string out, err;
  int status;
};

inline std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the tool with the given argument text (already shell-quoted, and may
// end in redirections), under the command that VEXARO_TOOL_WRAPPER holds when
// it is set (CI runs the tool under a memory checker that way); feed, when
// given, is a shell command whose output is piped into the tool's standard
// input.
inline ToolRun run_tool(const std::string &args, const std::string &feed = "") {
  const char *wrapper = std::getenv("VEXARO_TOOL_WRAPPER");
  // One file per test process: ctest runs the cases side by side.
  std::string err_path = testing::TempDir() + "/tool_stderr_" + std::to_string(getpid()) + ".txt";
  std::string cmd = (feed.empty() ? std::string() : feed + " | ") + "{ " +
                    (wrapper ? std::string(wrapper) + " " : std::string()) + VEXARO_TOOL + " " + args + "; } 2>" +
                    err_path;
  FILE *p = popen(cmd.c_str(), "r");
  ToolRun r{"", "", -1};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = slurp(err_path);
  std::remove(err_path.c_str());
  return r;
}

// The path of a stored fixture field.
inline std::string fixture(const std::string &name) {
  return std::string(VEXARO_SOURCE_DIR) + "/tests/cli/fixtures/" + name + ".txt";
}

#endif // VEXARO_TESTS_TOOL_RUN_TOOL_HPP
