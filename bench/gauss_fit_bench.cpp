// Speed of the histogram and Gaussian fit on a 2048 x 2048 field of normal
// noise (the report line it prints goes to /dev/null).
#include <cstdio>
#include <random>

#include <benchmark/benchmark.h>

#include "engine/engine.hpp"

static void BM_GaussFit(benchmark::State &state) {
  const int n = int(state.range(0));
  mat field = mat_new(n, n);
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(10.0, 2.0);
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) field[r][c] = noise(gen);
  FILE *saved = stdout;
  stdout = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    mat hist = mat_new_zeros(256, 3);
    benchmark::DoNotOptimize(get_gauss_fit(field, hist));
    mat_delete(hist);
  }
  std::fclose(stdout);
  stdout = saved;
  mat_delete(field);
}
BENCHMARK(BM_GaussFit)->Arg(2048)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
