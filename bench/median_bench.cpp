// The running median (engine/median_filter.hpp) on a 4096 x 4096 field in
// column order already in memory: windows of 3, 5, 9, 31 and 101 on all the
// CPUs the process may use, the thread scaling (1, 2, 4, 8 and all) at 5 and
// 31, and against them the analysis library's whole run (vx_analysis_run)
// on the same field, the run the filter comes on top of, and that run with
// the local window k (3 to 101) against the run without. The plain form
// (the window sorted at every position) is timed on a 512 x 512 corner, a
// 64th of the field, as its baseline.
//
// The field: normal noise (mean 10, sd 2) on a gradient from 0 to 20 along
// the rows, with 20 planted outliers.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/analysis.h"
#include "engine/local_residuals.hpp"
#include "engine/median_filter.hpp"
#include "engine/plain_forms.hpp"

namespace {

constexpr int side = 4096;

const std::vector<double> &field() {
  static const std::vector<double> v = [] {
    std::vector<double> f(size_t(side) * side);
    std::mt19937_64 gen(32);
    std::normal_distribution<double> noise(10.0, 2.0);
    for (size_t i = 0; i < f.size(); i++) f[i] = noise(gen) + 20.0 * double(i % side) / (side - 1);
    for (size_t k = 0; k < 20; ++k) f[(k * 7919u * 7919u) % f.size()] = 60.0 + double(k);
    return f;
  }();
  return v;
}

void bm_analysis_run(benchmark::State &state) {
  const std::vector<double> &v = field();
  vx_analysis_field f{v.data(), side, side, 1, side};
  char message[256];
  for (auto _ : state) {
    vx_analysis_result *result = nullptr;
    if (vx_analysis_run(&f, 0.05, 0, nullptr, &result, message, sizeof message) != VX_ANALYSIS_OK) {
      state.SkipWithError(message);
      return;
    }
    vx_analysis_free(result);
  }
}
BENCHMARK(bm_analysis_run)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The analysis library's whole run against the local background (options'
// local = k; 0 the run without, beside it in the same binary run): the
// filter, the residuals, the analysis on them and the backgrounds at the
// outliers. Arguments: k, threads (0: all); on one thread the ratios hold
// also on a machine shared with other work.
void bm_analysis_local(benchmark::State &state) {
  const std::vector<double> &v = field();
  vx_analysis_field f{v.data(), side, side, 1, side};
  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.local = int(state.range(0));
  const int threads = int(state.range(1));
  char message[256];
  int outliers = 0;
  for (auto _ : state) {
    vx_analysis_result *result = nullptr;
    if (vx_analysis_run(&f, 0.05, threads, &o, &result, message, sizeof message) != VX_ANALYSIS_OK) {
      state.SkipWithError(message);
      return;
    }
    outliers = result->n_outliers;
    vx_analysis_free(result);
  }
  state.counters["outliers"] = outliers;
}
BENCHMARK(bm_analysis_local)
    ->ArgNames({"k", "threads"})
    ->ArgsProduct({{0, 3, 5, 9, 31, 101}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(bm_analysis_local)
    ->Name("bm_analysis_local_one_thread")
    ->ArgNames({"k", "threads"})
    ->ArgsProduct({{0, 5, 31}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The analysis alone on the residuals for window k, made beforehand: what
// the run with the window costs beyond the filter and the subtraction.
// Arguments: k, threads (0: all).
void bm_analysis_of_residuals(benchmark::State &state) {
  const std::vector<double> &v = field();
  const int k = int(state.range(0)), threads = int(state.range(1));
  std::vector<double> r(v.size());
  if (local_residuals(v.data(), side, side, k, 0, r.data()) != median_ok) {
    state.SkipWithError("local_residuals failed");
    return;
  }
  vx_analysis_field f{r.data(), side, side, 1, side};
  char message[256];
  for (auto _ : state) {
    vx_analysis_result *result = nullptr;
    if (vx_analysis_run(&f, 0.05, threads, nullptr, &result, message, sizeof message) != VX_ANALYSIS_OK) {
      state.SkipWithError(message);
      return;
    }
    state.counters["iterations"] = result->test.iterations;
    state.counters["fit_evaluations"] = result->fit.evaluations;
    vx_analysis_free(result);
  }
}
BENCHMARK(bm_analysis_of_residuals)
    ->ArgNames({"k", "threads"})
    ->ArgsProduct({{5, 31}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: k, threads (0: all).
void bm_median(benchmark::State &state) {
  const std::vector<double> &v = field();
  std::vector<double> out(v.size());
  const int k = int(state.range(0)), threads = int(state.range(1));
  for (auto _ : state) {
    if (median_background(v.data(), side, side, k, threads, out.data()) != median_ok) {
      state.SkipWithError("median_background failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(bm_median)
    ->ArgNames({"k", "threads"})
    ->Args({3, 0})
    ->Args({5, 0})
    ->Args({9, 0})
    ->Args({31, 0})
    ->Args({101, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(bm_median)
    ->Name("bm_median_threads")
    ->ArgNames({"k", "threads"})
    ->ArgsProduct({{5, 31}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The plain form on the field's first 512 rows of its first 512 columns.
void bm_median_plain(benchmark::State &state) {
  const std::vector<double> &v = field();
  const int n = 512;
  std::vector<double> corner(size_t(n) * n), out(corner.size());
  for (int c = 0; c < n; c++)
    for (int r = 0; r < n; r++) corner[size_t(c) * n + r] = v[size_t(c) * side + r];
  const int k = int(state.range(0));
  for (auto _ : state) {
    if (plain::median_background(corner.data(), n, n, k, out.data()) != median_ok) {
      state.SkipWithError("median_background_plain failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(corner.size()));
}
BENCHMARK(bm_median_plain)->ArgName("k")->Arg(5)->Arg(31)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
