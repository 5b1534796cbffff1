// Speed of the Grubbs outlier test on a million values of normal noise with
// 100 planted outliers, and of the test with and without its trace on
// heavy-tailed fields (Cauchy, 128 x 4096 and 1024 x 1024 values), where it
// takes tens of thousands of outliers: the trace kept, and its lines made.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cli/report.hpp"
#include "engine/engine.hpp"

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

static vec cauchy_new(int n) {
  vec v = vec_new(n);
  std::mt19937_64 gen(29);
  std::cauchy_distribution<double> c(0.0, 1.0);
  for (int i = 0; i < n; i++) v[i] = c(gen);
  return v;
}

// range(0) values; range(1): 0 untraced, 1 the trace kept, 2 kept and its
// lines made (into memory).
static void BM_CauchyTrace(benchmark::State &state) {
  vec v = cauchy_new(int(state.range(0)));
  const int mode = int(state.range(1));
  std::vector<GrubbsDecision> trace;
  std::string text;
  static OutBuffer out;
  for (auto _ : state) {
    trace.clear();
    ivec r = outlier_sieve_traced(v, 0.05, nullptr, mode > 0 ? &trace : nullptr);
    if (mode == 2) {
      text.clear();
      out_init_text(&out, &text);
      write_trace(&out, trace);
      out_flush(&out);
      state.counters["bytes"] = double(text.size());
    }
    state.counters["outliers"] = ivec_length(r);
    ivec_delete(r);
  }
  vec_delete(v);
}
BENCHMARK(BM_CauchyTrace)->ArgsProduct({{128 * 4096, 1024 * 1024}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
