// vx_analysis_run, the analysis library's entry point, on a 4096 x 4096
// field in column order already in memory, on all the CPUs the process may
// use: the figure bench/python_bench.py holds vexaro.sieve against, to give
// what calling from Python costs on top of the C library. Beside it: the
// same values in row order (the library's copy into column order first), and
// the stages of a call one by one.
//
// With --field=PATH --rows=R --cols=C the field is read from PATH: R * C
// native doubles in column order (python_bench.py writes its own array so,
// that both time the same values); without them the field is generated:
// normal noise (mean 10, sd 2) with 20 planted outliers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/engine.hpp"
#include "engine/test_summary.hpp"
#include "engine/threads.hpp"
#include "toolkit/core.hpp"

namespace {

std::vector<double> field_values;
long field_rows = 4096;
long field_cols = 4096;

std::vector<double> generated_field(long rows, long cols) {
  std::vector<double> v(static_cast<size_t>(rows * cols));
  std::mt19937_64 gen(29);
  std::normal_distribution<double> noise(10.0, 2.0);
  for (double &x : v) x = noise(gen);
  for (size_t k = 0; k < 20; ++k) v[(k * 7919u * 7919u) % v.size()] = 60.0 + static_cast<double>(k);
  return v;
}

bool read_field(const char *path, long rows, long cols, std::vector<double> &out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  out.assign(static_cast<size_t>(rows * cols), 0.0);
  size_t got = std::fread(out.data(), sizeof(double), out.size(), f);
  std::fclose(f);
  return got == out.size();
}

void bm_analysis_run(benchmark::State &state) {
  vx_analysis_field field{field_values.data(), field_rows, field_cols, 1, field_rows};
  char message[256];
  int outliers = 0;
  for (auto _ : state) {
    vx_analysis_result *result = nullptr;
    int status = vx_analysis_run(&field, 0.05, 0, nullptr, &result, message, sizeof message);
    if (status != VX_ANALYSIS_OK) {
      state.SkipWithError(message);
      return;
    }
    outliers = result->n_outliers;
    benchmark::DoNotOptimize(result);
    vx_analysis_free(result);
  }
  state.counters["outliers"] = outliers;
}
BENCHMARK(bm_analysis_run)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Single runs, each its own repetition: the form python_bench.py times
// vexaro.sieve in (best and median of single calls), for a like-for-like ratio.
BENCHMARK(bm_analysis_run)
    ->Name("bm_analysis_run_single")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(20);

// The stages of one analysis on the same field and threads, to show where a
// call's time goes: the histogram (range and counting passes), the histogram
// with the fit (the fit alone is the difference), and the Grubbs test with
// and without its own summary.
void bm_stage_histogram(benchmark::State &state) {
  CallThreads threads(process_cpus());
  for (auto _ : state) {
    mat hist = mat_new_zeros(histogram_bins, 3);
    int reached = 0;
    benchmark::DoNotOptimize(
        fill_histogram_columns(field_values.data(), int(field_rows), int(field_cols), hist, &reached));
    mat_delete(hist);
  }
}
BENCHMARK(bm_stage_histogram)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_stage_histogram_and_fit(benchmark::State &state) {
  CallThreads threads(process_cpus());
  for (auto _ : state) {
    mat hist = mat_new_zeros(histogram_bins, 3);
    GaussFitReport fit;
    gauss_fit_columns(field_values.data(), int(field_rows), int(field_cols), hist, &fit);
    benchmark::DoNotOptimize(fit.p[2]);
    mat_delete(hist);
  }
}
BENCHMARK(bm_stage_histogram_and_fit)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_stage_grubbs(benchmark::State &state) {
  CallThreads threads(process_cpus());
  for (auto _ : state) {
    GrubbsSummary summary{};
    ivec positions = outlier_sieve_values(field_values.data(), int(field_rows * field_cols), 0.05, &summary, nullptr);
    benchmark::DoNotOptimize(positions);
    ivec_delete(positions);
  }
}
BENCHMARK(bm_stage_grubbs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The test without its summary: the difference is the summary's last mean
// and standard deviation, two sequential passes over the values in play.
void bm_stage_grubbs_no_summary(benchmark::State &state) {
  CallThreads threads(process_cpus());
  for (auto _ : state) {
    ivec positions = outlier_sieve_values(field_values.data(), int(field_rows * field_cols), 0.05, nullptr, nullptr);
    benchmark::DoNotOptimize(positions);
    ivec_delete(positions);
  }
}
BENCHMARK(bm_stage_grubbs_no_summary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The summary as the library forms it from the test's answer, on the
// threads: the same numbers as the test's own summary, which adds its two
// sums on one thread (bm_stage_grubbs less bm_stage_grubbs_no_summary).
void bm_stage_summary_of_answer(benchmark::State &state) {
  CallThreads threads(process_cpus());
  const int n = int(field_rows * field_cols);
  ivec positions = outlier_sieve_values(field_values.data(), n, 0.05, nullptr, nullptr);
  for (auto _ : state) {
    GrubbsSummary s = summary_of_answer(field_values.data(), n, 0.05, positions, ivec_length(positions));
    benchmark::DoNotOptimize(s.last_sd);
  }
  ivec_delete(positions);
}
BENCHMARK(bm_stage_summary_of_answer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same values handed over as a field in row order (row_stride cols,
// col_stride 1: the transpose of the column-order field, of the same
// size), which the library copies into column order first: the copy's cost
// is the difference from bm_analysis_run.
void bm_analysis_run_row_order(benchmark::State &state) {
  vx_analysis_field field{field_values.data(), field_cols, field_rows, field_rows, 1};
  char message[256];
  for (auto _ : state) {
    vx_analysis_result *result = nullptr;
    if (vx_analysis_run(&field, 0.05, 0, nullptr, &result, message, sizeof message) != VX_ANALYSIS_OK) {
      state.SkipWithError(message);
      return;
    }
    benchmark::DoNotOptimize(result);
    vx_analysis_free(result);
  }
}
BENCHMARK(bm_analysis_run_row_order)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_analysis_run_row_order)
    ->Name("bm_analysis_run_row_order_single")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(20);

} // namespace

int main(int argc, char **argv) {
  const char *path = nullptr;
  std::vector<char *> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--field=", 8) == 0) path = argv[i] + 8;
    else if (std::strncmp(argv[i], "--rows=", 7) == 0) field_rows = std::atol(argv[i] + 7);
    else if (std::strncmp(argv[i], "--cols=", 7) == 0) field_cols = std::atol(argv[i] + 7);
    else rest.push_back(argv[i]);
  }
  if (field_rows < 1 || field_cols < 1) {
    std::fprintf(stderr, "analysis_run_bench: --rows and --cols must be positive\n");
    return 2;
  }
  if (path) {
    if (!read_field(path, field_rows, field_cols, field_values)) {
      std::fprintf(stderr, "analysis_run_bench: cannot read %ld x %ld doubles from %s\n", field_rows, field_cols, path);
      return 2;
    }
  } else {
    field_values = generated_field(field_rows, field_cols);
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
