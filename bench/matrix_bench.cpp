// Matrix benchmarks: the product of two 512 x 512 matrices, and the sum, the
// column sums and the variance of a 4096 x 4096 matrix.
#include <random>

#include <benchmark/benchmark.h>

#include "toolkit/mat.h"

namespace {

// The fixed seed gives the same values in [-1, 1) on every run; the caller deletes the matrix.
mat random_mat(int h, int w, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  mat m = mat_new(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = u(g);
  return m;
}

void BM_mat_new_mul(benchmark::State &state) {
  int n = int(state.range(0));
  mat a = random_mat(n, n, 1), b = random_mat(n, n, 2);
  for (auto _ : state) {
    // Each product is a new matrix, so its allocation and deletion are timed too.
    mat c = mat_new_mul(a, b);
    benchmark::DoNotOptimize(c[0][0]);
    mat_delete(c);
  }
  // An n x n product takes about n^3 multiplications and n^3 additions: for n = 512, 2 * 512^3 =
  // 268435456 operations per iteration.
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * n * n * double(n) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
  mat_delete(a);
  mat_delete(b);
}
BENCHMARK(BM_mat_new_mul)->Arg(512)->Unit(benchmark::kMillisecond);

// One 4096 x 4096 matrix shared by the reductions.
mat big() {
  // Filled once, on the first call and before that caller's timed loop; later callers share it, so
  // none may delete or change it.
  static mat m = random_mat(4096, 4096, 3);
  return m;
}

void BM_mat_sum(benchmark::State &state) {
  mat m = big();
  for (auto _ : state) benchmark::DoNotOptimize(mat_sum(m));
  // The int64_t comes first to keep the product in 64 bits: 2^27 bytes per iteration pass int's
  // range at 16 iterations.
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096 * 4096 * 8);
}
BENCHMARK(BM_mat_sum)->Unit(benchmark::kMillisecond);

void BM_mat_cols_sum(benchmark::State &state) {
  mat m = big();
  for (auto _ : state) {
    vec s = mat_cols_sum(m);
    benchmark::DoNotOptimize(s[0]);
    vec_delete(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096 * 4096 * 8);
}
BENCHMARK(BM_mat_cols_sum)->Unit(benchmark::kMillisecond);

void BM_mat_variance(benchmark::State &state) {
  mat m = big();
  for (auto _ : state) benchmark::DoNotOptimize(mat_variance(m));
  // Counts the matrix once per iteration, however many passes mat_variance makes.
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096 * 4096 * 8);
}
BENCHMARK(BM_mat_variance)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
