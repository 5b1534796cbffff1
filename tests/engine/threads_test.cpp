// The tool's threads (engine/threads.hpp): parallel_for runs its body once
// for every worker, also past the most threads the tool uses, and
// tool_threads reads VEXARO_THREADS within 1 .. max_threads.
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/threads.hpp"

namespace {

TEST(Threads, ParallelForRunsEveryWorkerOnce) {
  for (int workers : {0, 1, 2, 3, 8, max_threads, max_threads + 44}) {
    std::vector<std::atomic<int>> runs(size_t(workers > 1 ? workers : 1));
    parallel_for(workers, [&runs](int w) { runs[size_t(w)].fetch_add(1); });
    for (size_t w = 0; w < runs.size(); w++) EXPECT_EQ(runs[w].load(), 1) << workers << " workers, worker " << w;
  }
}

// A body that is an lvalue, with state of its own, is called in place.
TEST(Threads, ParallelForTakesAnLvalueBody) {
  std::atomic<long> sum{0};
  auto body = [&sum](int w) { sum += w; };
  parallel_for(5, body);
  EXPECT_EQ(sum.load(), 0 + 1 + 2 + 3 + 4);
}

TEST(Threads, ToolThreadsReadsTheVariableWithinItsRange) {
  unsetenv("VEXARO_THREADS");
  const int machine = tool_threads();
  EXPECT_GE(machine, 1);
  EXPECT_LE(machine, max_threads);
  struct Case {
    const char *value;
    int want; // 0: the machine's count
  };
  const Case cases[] = {{"1", 1}, {"3", 3}, {"256", 256}, {"257", 0}, {"100000000000", 0},
                        {"0", 0}, {"", 0},  {"-2", 0},    {"4x", 0},  {" 4", 0}};
  for (const Case &c : cases) {
    setenv("VEXARO_THREADS", c.value, 1);
    EXPECT_EQ(tool_threads(), c.want ? c.want : machine) << '"' << c.value << '"';
  }
  unsetenv("VEXARO_THREADS");
}

} // namespace
