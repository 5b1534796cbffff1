// The --map picture of a 4096 x 4096 field of normal noise with twenty
// outliers, written to /dev/null (in place, so the file system costs
// nothing), on one thread and on four: quantiles, painting, rings and the
// compression in segments. The rate is pixels per second.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cli/map.hpp"

namespace {

constexpr int side = 4096;

struct Field {
  std::vector<double> values;
  std::vector<int> positions;
  Field() {
    std::mt19937_64 gen(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    values.resize(size_t(side) * side);
    for (double &v : values) v = noise(gen);
    for (int k = 0; k < 20; k++) positions.push_back(k * (side * side / 20) + 12345);
    for (int p : positions) values[size_t(p)] = 10;
  }
};

void BM_Map4096(benchmark::State &state) {
  static const Field field;
  const std::string threads = std::to_string(state.range(0));
  setenv("VEXARO_THREADS", threads.c_str(), 1);
  MapInput in{field.values.data(), side, side, field.positions.data(), int(field.positions.size())};
  for (auto _ : state)
    if (!write_map_png("/dev/null", &in)) state.SkipWithError("the map could not be written");
  unsetenv("VEXARO_THREADS");
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_Map4096)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
