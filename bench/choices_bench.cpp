// Speed of the Grubbs test's choices against the default test on the
// 4096 x 4096 benchmark fields (made here as the shared field generator
// makes its kinds): one side, a cap of 1000, the critical value of the
// values in play, on the fast test; and the generalized ESD test on its
// fast form for K = 10 and K = 1000 (its cost grows with K times the
// field's length, in lanes side by side).
#include <algorithm>
#include <cmath>
#include <random>

#include <benchmark/benchmark.h>

#include "engine/grubbs_choices.hpp"

namespace {

constexpr int side = 4096;
enum Kind { base, offset, cauchy, t2, cont5, u8, zeros, wide, kinds };
const char *const kind_names[kinds] = {"base", "offset", "cauchy", "t2", "cont5", "u8", "zeros", "wide"};

vec field_new(int kind) {
  const size_t n = size_t(side) * side;
  std::mt19937_64 gen(20261221 + uint64_t(kind));
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::cauchy_distribution<double> heavy(0.0, 1.0);
  std::student_t_distribution<double> student(2.0);
  vec v = vec_new(int(n));
  auto plant = [&](size_t count, double at) {
    for (size_t k = 0; k < count; k++) v[gen() % n] = at + (gen() % 2 ? 1 : -1) * (8.0 + 4.0 * unit(gen));
  };
  switch (kind) {
  case base:
  case offset:
    for (size_t i = 0; i < n; i++) v[i] = (kind == offset ? 1e6 : 0.0) + normal(gen);
    plant(20, kind == offset ? 1e6 : 0.0);
    break;
  case cauchy:
    for (size_t i = 0; i < n; i++) v[i] = heavy(gen);
    break;
  case t2:
    for (size_t i = 0; i < n; i++) v[i] = student(gen);
    break;
  case cont5:
    for (size_t i = 0; i < n; i++) v[i] = normal(gen);
    plant(n / 20, 0.0);
    break;
  case u8:
    for (size_t i = 0; i < n; i++) v[i] = std::clamp(std::round(100 + 15 * normal(gen)), 0.0, 255.0);
    for (int k = 0; k < 20; k++) v[gen() % n] = k < 10 ? 0.0 : 255.0;
    break;
  case zeros: {
    std::poisson_distribution<int> counts(20.0);
    for (size_t i = 0; i < n; i++) v[i] = unit(gen) < 0.85 ? 0.0 : double(counts(gen));
    break;
  }
  case wide:
    for (size_t i = 0; i < n; i++) v[i] = (gen() % 2 ? 1 : -1) * std::pow(10.0, -300.0 + 600.0 * unit(gen));
    break;
  }
  return v;
}

enum Choice { plain_default, high, low, cap_1000, in_play, gesd_10, gesd_1000, choice_count };
const char *const choice_names[choice_count] = {"default", "high", "low", "cap1000", "in-play", "gesd10", "gesd1000"};

GrubbsChoices choices_of(int c) {
  GrubbsChoices g;
  if (c == high) g.side = GrubbsSide::high;
  if (c == low) g.side = GrubbsSide::low;
  if (c == cap_1000) g.max_outliers = 1000;
  if (c == in_play) g.critical = GrubbsCritical::in_play;
  if (c == gesd_10 || c == gesd_1000) {
    g.test = GrubbsTest::gesd;
    g.max_outliers = c == gesd_10 ? 10 : 1000;
  }
  return g;
}

// range(0): the field's kind; range(1): the choice.
void BM_Choice(benchmark::State &state) {
  const int kind = int(state.range(0)), choice = int(state.range(1));
  vec v = field_new(kind);
  state.SetLabel(std::string(kind_names[kind]) + " " + choice_names[choice]);
  const GrubbsChoices c = choices_of(choice);
  for (auto _ : state) {
    GrubbsOutcome o;
    ivec r = outlier_sieve_choices(v, vec_length(v), 0.05, c, nullptr, nullptr, &o);
    state.counters["positions"] = ivec_length(r);
    state.counters["capped"] = o.capped;
    ivec_delete(r);
  }
  vec_delete(v);
}

} // namespace

BENCHMARK(BM_Choice)
    ->ArgsProduct({{base, offset, cauchy, t2, cont5, u8, zeros, wide}, {plain_default, high, low, cap_1000, in_play}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Choice)
    ->ArgsProduct({{base, cauchy, t2, u8, zeros, wide}, {plain_default, gesd_10, gesd_1000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK_MAIN();
