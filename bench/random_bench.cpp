// Speed of the toolkit's generator and variates beside the standard library's
// mt19937, uniform_real_distribution and normal_distribution: a million draws
// per iteration, summed so none is optimised away.
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "toolkit/random/random.h"

namespace {

// One millisecond per iteration reads as one nanosecond per draw.
constexpr int draws = 1000000;

void BM_Mt19937RandInt32(benchmark::State &state) {
  // Seeded outside the timed loop, so seeding is not measured and later iterations continue the
  // sequence instead of replaying it.
  mt19937_srand(5489u);
  for (auto _ : state) {
    // Unsigned, so the sum may wrap modulo 2^32 with defined behaviour.
    uint32_t s = 0;
    for (int k = 0; k < draws; k++) s += mt19937_rand_int32();
    benchmark::DoNotOptimize(s);
  }
  // Read after the loop, when the count is final: 50 iterations report 50,000,000 draws.
  state.SetItemsProcessed(state.iterations() * draws);
}

void BM_StdMt19937(benchmark::State &state) {
  std::mt19937 g(5489u);
  for (auto _ : state) {
    uint32_t s = 0;
    // The result type of g may be wider than 32 bits; the cast loses nothing and keeps the sum's
    // width equal to the toolkit loop's.
    for (int k = 0; k < draws; k++) s += uint32_t(g());
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * draws);
}

void BM_ItRand(benchmark::State &state) {
  it_seed(5489);
  for (auto _ : state) {
    double s = 0;
    for (int k = 0; k < draws; k++) s += it_rand();
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * draws);
}

void BM_StdUniformReal(benchmark::State &state) {
  std::mt19937 g(5489u);
  std::uniform_real_distribution<double> d(0.0, 1.0);
  for (auto _ : state) {
    double s = 0;
    // A double needs 53 random bits, so each draw takes two 32-bit outputs of g.
    for (int k = 0; k < draws; k++) s += d(g);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * draws);
}

void BM_ItRandn(benchmark::State &state) {
  it_seed(5489);
  for (auto _ : state) {
    double s = 0;
    for (int k = 0; k < draws; k++) s += it_randn();
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * draws);
}

void BM_StdNormal(benchmark::State &state) {
  std::mt19937 g(5489u);
  // Lives across all draws because a normal distribution may keep a spare variate between calls.
  std::normal_distribution<double> d(0.0, 1.0);
  for (auto _ : state) {
    double s = 0;
    for (int k = 0; k < draws; k++) s += d(g);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * draws);
}

} // namespace

BENCHMARK(BM_Mt19937RandInt32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMt19937)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItRand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUniformReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItRandn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdNormal)->Unit(benchmark::kMillisecond);

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
