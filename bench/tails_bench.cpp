// The Grubbs stage's growth with N on normal noise and on heavy tails: the
// in-memory engine's test (outlier_sieve_counted, what the tool runs after
// loading) on generated base and Cauchy fields of side 1024 to 16384, on all
// the tool's threads and on one, with the work each run did (passes,
// iterations decided exactly, anchors, measured shifts, runs) and the
// steps between sides printed after the runs. The fields are generated in
// memory, never as text (a 16384 x 16384 field is 2.1 GB of doubles, 5 GB of
// text): blocks of 2^20 values each from a seed of their own, so a field is
// the same whatever the number of threads that makes it.
//
//   tails_bench                          the table (the 16384 fields take a minute each)
//   tails_bench --max-side 8192          the table up to 8192 x 8192
//   tails_bench --pairs 15               only the 4096 x 4096 Cauchy/base ratio from 15
//                                        alternating runs of each, medians and minima
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/grubbs_kernels.hpp"
#include "engine/grubbs_tuned.hpp"
#include "engine/threads.hpp"

namespace {

enum Kind { kind_base, kind_cauchy };
const char *const kind_names[] = {"base", "cauchy"};

constexpr int block = 1 << 20;

// Normal noise with 20 outliers at +-8..12 (base), or standard Cauchy
// values, each rounded to 6 decimals as the text fields are.
void fill(double *v, size_t n, int kind) {
  const size_t blocks = (n + block - 1) / block;
  parallel_for(workers_for(blocks, 1), [&](int w) {
    const size_t workers = size_t(workers_for(blocks, 1));
    for (size_t b = size_t(w); b < blocks; b += workers) {
      std::mt19937_64 gen(20270104 + 1000003 * uint64_t(kind) + b);
      std::normal_distribution<double> normal(0.0, 1.0);
      std::cauchy_distribution<double> cauchy(0.0, 1.0);
      const size_t i1 = std::min(n, (b + 1) * block);
      for (size_t i = b * block; i < i1; i++) {
        const double x = kind == kind_base ? normal(gen) : cauchy(gen);
        v[i] = std::round(x * 1e6) / 1e6;
      }
    }
  });
  if (kind == kind_base) {
    std::mt19937_64 gen(20270105);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 20; k++) v[gen() % n] = std::round((k % 2 ? 1 : -1) * (8.0 + 4.0 * unit(gen)) * 1e6) / 1e6;
  }
}

// One field at a time is held: the benchmarks run side by side, then kind,
// so each field is made once.
vec field(int side, int kind) {
  static vec held = nullptr;
  static int held_side = 0, held_kind = -1;
  if (held && held_side == side && held_kind == kind) return held;
  if (held) vec_delete(held);
  held = nullptr;
  held = vec_new(side * side);
  fill(held, size_t(side) * size_t(side), kind);
  held_side = side;
  held_kind = kind;
  return held;
}

// range(0): the side, range(1): the kind, range(2): the threads (0 for all
// the tool's threads).
void BM_TailsGrowth(benchmark::State &state) {
  const int side = int(state.range(0)), kind = int(state.range(1)), threads = int(state.range(2));
  vec v = field(side, kind);
  CallThreads call(threads > 0 ? threads : tool_threads());
  state.SetLabel(std::string(kind_names[kind]) + (threads == 1 ? " 1 thread" : " all threads"));
  GrubbsWork work{};
  int outliers = 0;
  for (auto _ : state) {
    work = GrubbsWork{};
    ivec r = outlier_sieve_counted(v, 0.05, 1 << 14, 1024, nullptr, &work);
    outliers = ivec_length(r);
    ivec_delete(r);
  }
  state.counters["outliers"] = outliers;
  state.counters["passes"] = work.passes;
  state.counters["exact"] = work.exact;
  state.counters["anchors"] = work.anchors;
  state.counters["measures"] = work.measures;
  state.counters["regathers"] = work.regathers;
  state.counters["runs"] = work.runs;
  state.counters["pairs"] = work.pairs;
}

// The real anchor's kernel on one thread over the 4096 x 4096 Cauchy field,
// range(0) 1 for the vector form, 0 for its plain twin: nanoseconds a value.
void BM_AnchorKernel(benchmark::State &state) {
  const int side = 4096, n = side * side;
  vec v = field(side, kind_cauchy);
  const std::vector<int> none;
  for (auto _ : state) {
    grubbs::AnchorStretch a, b;
    const grubbs::Runs ra = grubbs::runs_from(none, 0, n / 2), rb = grubbs::runs_from(none, n / 2, n);
    if (state.range(0)) grubbs::anchor_halves(v, ra, rb, 0x1p-20, 0x1p-1000, &a, &b);
    else grubbs::anchor_halves_plain(v, ra, rb, 0x1p-20, 0x1p-1000, &a, &b);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.counters["ns_a_value"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnchorKernel)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Keeps each run's seconds per iteration for the table after the runs.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (!r.error_occurred && r.iterations > 0)
        seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  double of(int side, int kind, int threads) const {
    const std::string name =
        "BM_TailsGrowth/" + std::to_string(side) + "/" + std::to_string(kind) + "/" + std::to_string(threads);
    for (const auto &[n, s] : seconds)
      if (n == name || n.rfind(name + "/", 0) == 0) return s;
    return 0;
  }
};

double seconds_of_run(vec v) {
  const auto t0 = std::chrono::steady_clock::now();
  ivec r = outlier_sieve_fn(v, 0.05);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ivec_delete(r);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The 4096 x 4096 Cauchy field's time as a multiple of the base field's, from
// pairs of runs one after the other (base then Cauchy), so that the machine's
// load weighs on both alike.
void pairs(int count) {
  const int side = 4096;
  const size_t n = size_t(side) * side;
  vec base = vec_new(int(n)), cauchy = vec_new(int(n));
  fill(base, n, kind_base);
  fill(cauchy, n, kind_cauchy);
  seconds_of_run(base);
  seconds_of_run(cauchy);
  std::vector<double> tb, tc, ratio;
  for (int k = 0; k < count; k++) {
    tb.push_back(seconds_of_run(base));
    tc.push_back(seconds_of_run(cauchy));
    ratio.push_back(tc.back() / tb.back());
  }
  std::printf("4096 x 4096, %d pairs on %d threads: base median %.4f s (min %.4f), Cauchy median %.4f s (min %.4f)\n",
              count, tool_threads(), median(tb), *std::min_element(tb.begin(), tb.end()), median(tc),
              *std::min_element(tc.begin(), tc.end()));
  std::printf("Cauchy / base: ratio of medians %.2f, median of the pairs' ratios %.2f (%.2f to %.2f)\n",
              median(tc) / median(tb), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
              *std::max_element(ratio.begin(), ratio.end()));
  vec_delete(base);
  vec_delete(cauchy);
}

} // namespace

int main(int argc, char **argv) {
  int max_side = 16384, pair_count = 0;
  std::vector<char *> args;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--max-side") == 0 && i + 1 < argc) max_side = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) pair_count = std::atoi(argv[++i]);
    else args.push_back(argv[i]);
  }
  if (pair_count > 0) {
    pairs(pair_count);
    return 0;
  }
  for (int side = 1024; side <= max_side; side *= 2)
    for (int kind : {kind_base, kind_cauchy})
      for (int threads : {0, 1})
        benchmark::RegisterBenchmark("BM_TailsGrowth", BM_TailsGrowth)
            ->Args({side, kind, threads})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(side >= 8192 ? 2 : 5);
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nGrubbs stage in memory against N (s; each step 4 times the values):\n");
  std::printf("  side     base all  step   base 1   step   cauchy all step   cauchy 1 step   cauchy/base all\n");
  double prev[2][2] = {};
  for (int side = 1024; side <= max_side; side *= 2) {
    std::printf("  %-6d", side);
    for (int kind : {kind_base, kind_cauchy})
      for (int t : {0, 1}) {
        const double s = reporter.of(side, kind, t);
        const double step = side > 1024 && prev[kind][t] > 0 && s > 0 ? s / prev[kind][t] : 0;
        std::printf("  %8.4f %5.2f", s, step);
        prev[kind][t] = s;
      }
    const double b = reporter.of(side, kind_base, 0), c = reporter.of(side, kind_cauchy, 0);
    std::printf("   %5.2f\n", b > 0 ? c / b : 0);
  }
  benchmark::Shutdown();
  return 0;
}
