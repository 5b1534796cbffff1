// What the tool's threads cost: starting and joining the threads of one
// parallel_for with an empty body, on 1, 4 and 15 workers; every stage that
// runs on the threads pays it once per call.
#include <atomic>

#include <benchmark/benchmark.h>

#include "engine/threads.hpp"

namespace {

void BM_ParallelForEmpty(benchmark::State &state) {
  const int workers = int(state.range(0));
  std::atomic<int> ran{0};
  for (auto _ : state) {
    parallel_for(workers, [&ran](int) { ran.fetch_add(1, std::memory_order_relaxed); });
  }
  benchmark::DoNotOptimize(ran.load());
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ParallelForEmpty)->Arg(1)->Arg(4)->Arg(15)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
