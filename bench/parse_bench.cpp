// Text matrix reader benchmarks: mat_new_string on texts of 10^4 to 10^6 rows
// of one element ("[1;1;...;1]"), on rows of ten elements, and on nested
// brackets 10^4 to 10^6 deep, so that the growth of the time with the text's
// length shows (linear: ten times the rows, ten times the time).
#include <string>

#include <benchmark/benchmark.h>

#include "toolkit/io/parse.h"

namespace {

// "[1;1;...;1]" with n rows, each of `per_row` elements.
std::string rows_text(long n, int per_row) {
  std::string row;
  for (int k = 0; k < per_row; k++) row += k ? " 1" : "1";
  std::string s = "[";
  s.reserve(size_t(n) * (row.size() + 1) + 2);
  for (long i = 0; i < n; i++) {
    s += row;
    s += i + 1 < n ? ";" : "]";
  }
  return s;
}

void report(benchmark::State &state, const std::string &text) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["bytes"] = double(text.size());
}

void BM_rows_of_one(benchmark::State &state) {
  std::string text = rows_text(state.range(0), 1);
  for (auto _ : state) {
    mat m = mat_new_string(text.c_str());
    benchmark::DoNotOptimize(m[0][0]);
    mat_delete(m);
  }
  report(state, text);
}
BENCHMARK(BM_rows_of_one)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

void BM_rows_of_ten(benchmark::State &state) {
  std::string text = rows_text(state.range(0), 10);
  for (auto _ : state) {
    mat m = mat_new_string(text.c_str());
    benchmark::DoNotOptimize(m[0][0]);
    mat_delete(m);
  }
  report(state, text);
}
BENCHMARK(BM_rows_of_ten)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

// "[[[...]]]": n opening brackets, then n closing ones.
void BM_nested(benchmark::State &state) {
  long n = long(state.range(0));
  std::string text = std::string(size_t(n), '[') + std::string(size_t(n), ']');
  for (auto _ : state) {
    mat m = mat_new_string(text.c_str());
    benchmark::DoNotOptimize(m);
    mat_delete(m);
  }
  report(state, text);
}
BENCHMARK(BM_nested)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
