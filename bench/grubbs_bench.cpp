// Speed of the Grubbs outlier test on a million values of normal noise with
// 100 planted outliers.
#include <random>

#include <benchmark/benchmark.h>

#include "tool/tool.hpp"

static void BM_OutlierSieve(benchmark::State &state) {
  const int n = int(state.range(0));
  vec v = vec_new(n);
  std::mt19937 gen(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int i = 0; i < n; i++) v[i] = noise(gen);
  for (int k = 0; k < 100; k++) v[gen() % n] = (k % 2 ? 1 : -1) * (20.0 + k);
  for (auto _ : state) {
    ivec r = outlier_sieve_fn(v, 0.05);
    benchmark::DoNotOptimize(r);
    state.counters["outliers"] = ivec_length(r);
    ivec_delete(r);
  }
  vec_delete(v);
}
BENCHMARK(BM_OutlierSieve)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
