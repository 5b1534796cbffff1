// The whole job of outlier_sieve on a generated 4096 x 4096 field of normal
// noise with 20 planted outliers, stage by stage, each fast stage beside its
// literal form and beside the floors it is measured against (a bare
// std::from_chars loop over the file's bytes, one sequential pass over the
// values), and the ratios between them printed after the runs.
//
// The field is written to /tmp/vexaro_pipeline_4096x4096.txt at start-up (in
// the "%.6f", tab-separated layout, 159 MB). With --write-field the program
// only writes it and ends, so the tool itself can be timed on it:
//   pipeline_bench --write-field && outlier_sieve /tmp/vexaro_pipeline_4096x4096.txt 4096 4096 0.05
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/tool/literal.hpp"
#include "tool/tool.h"

namespace {

constexpr int kSize = 4096;
const char *kPath = "/tmp/vexaro_pipeline_4096x4096.txt";

// Normal noise (mean 0, standard deviation 1) from a fixed seed, with 20
// outliers of 8 to 27 standard deviations, alternating in sign, at fixed
// pseudo-random places.
void write_field(const char *path) {
  std::mt19937_64 gen(20261222);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> v(size_t(kSize) * kSize);
  for (double &x : v) x = noise(gen);
  for (int k = 0; k < 20; k++) v[gen() % v.size()] = (k % 2 ? 1 : -1) * (8.0 + k);
  FILE *f = std::fopen(path, "w");
  if (!f) {
    std::perror(path);
    std::exit(1);
  }
  char buf[64];
  std::string line;
  for (int r = 0; r < kSize; r++) {
    line.clear();
    for (int c = 0; c < kSize; c++) {
      int n = std::snprintf(buf, sizeof buf, c + 1 < kSize ? "%.6f\t" : "%.6f\n", v[size_t(r) * kSize + size_t(c)]);
      line.append(buf, size_t(n));
    }
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
}

// The stages' inputs, built once.
struct Data {
  std::vector<char> text;
  mat field = nullptr;
  vec values = nullptr;
};
Data &data() {
  static Data d;
  if (!d.field) {
    FILE *f = std::fopen(kPath, "rb");
    std::fseek(f, 0, SEEK_END);
    d.text.resize(size_t(std::ftell(f)));
    std::rewind(f);
    size_t got = std::fread(d.text.data(), 1, d.text.size(), f);
    d.text.resize(got);
    std::fclose(f);
    d.field = load_TXT(kPath, kSize, kSize);
    d.values = column_values_new(d.field);
  }
  return d;
}

// Sends standard output to /dev/null while a stage prints its report lines.
struct Quiet {
  FILE *saved = stdout;
  Quiet() { stdout = std::fopen("/dev/null", "w"); }
  ~Quiet() {
    std::fclose(stdout);
    stdout = saved;
  }
};

void BM_BareFromChars(benchmark::State &state) {
  const std::vector<char> &t = data().text;
  for (auto _ : state) {
    const char *p = t.data(), *e = p + t.size();
    double sum = 0;
    while (p < e) {
      while (p < e && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) p++;
      if (p == e) break;
      double v;
      p = std::from_chars(p, e, v).ptr;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Loader(benchmark::State &state) {
  data();
  for (auto _ : state) {
    mat m = load_TXT(kPath, kSize, kSize);
    benchmark::DoNotOptimize(m);
    mat_delete(m);
  }
}

void BM_LiteralLoader(benchmark::State &state) {
  data();
  for (auto _ : state) {
    mat m = mat_new(kSize, kSize);
    FILE *f = std::fopen(kPath, "r");
    benchmark::DoNotOptimize(literal::read_field(f, m));
    std::fclose(f);
    mat_delete(m);
  }
}

// One sequential pass: the values summed in position order.
void BM_OnePass(benchmark::State &state) {
  vec v = data().values;
  int n = vec_length(v);
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < n; i++) s += v[i];
    benchmark::DoNotOptimize(s);
  }
}

void BM_Histogram(benchmark::State &state) {
  mat field = data().field;
  for (auto _ : state) {
    mat hist = mat_new_zeros(256, 3);
    benchmark::DoNotOptimize(fill_histogram(field, hist));
    mat_delete(hist);
  }
}

void BM_LiteralHistogram(benchmark::State &state) {
  mat field = data().field;
  for (auto _ : state) {
    mat hist = mat_new_zeros(256, 3);
    benchmark::DoNotOptimize(literal::fill_histogram(field, hist));
    mat_delete(hist);
  }
}

// The histogram with the fit, the curve and the coefficient.
void BM_GaussFit(benchmark::State &state) {
  mat field = data().field;
  Quiet quiet;
  for (auto _ : state) {
    mat hist = mat_new_zeros(256, 3);
    benchmark::DoNotOptimize(get_gauss_fit(field, hist));
    mat_delete(hist);
  }
}

void BM_Columns(benchmark::State &state) {
  mat field = data().field;
  for (auto _ : state) {
    vec v = column_values_new(field);
    benchmark::DoNotOptimize(v);
    vec_delete(v);
  }
}

void BM_LiteralColumns(benchmark::State &state) {
  mat field = data().field;
  for (auto _ : state) {
    mat t = mat_new_transpose(field);
    vec v = mat_to_vec(t);
    benchmark::DoNotOptimize(v);
    mat_delete(t);
    vec_delete(v);
  }
}

void BM_Grubbs(benchmark::State &state) {
  vec v = data().values;
  for (auto _ : state) {
    ivec r = outlier_sieve_fn(v, 0.05);
    state.counters["outliers"] = ivec_length(r);
    ivec_delete(r);
  }
}

void BM_LiteralGrubbs(benchmark::State &state) {
  vec v = data().values;
  for (auto _ : state) {
    ivec r = literal::outlier_sieve(v, 0.05);
    state.counters["outliers"] = ivec_length(r);
    ivec_delete(r);
  }
}

// The Grubbs stage's fields, generated in process as the perf fields are
// (N(0,1) noise with 20 outliers at +-8..12 as the base; the others as named),
// each rounded as its text form would be ("%.6f" for the real-valued ones).
enum GrubbsField {
  field_base,
  field_offset,
  field_cauchy,
  field_t2,
  field_cont1,
  field_cont5,
  field_u8,
  field_zeros,
  field_nan50,
  field_wide,
  field_count
};
const char *const field_names[field_count] = {"base",  "offset", "cauchy", "t2",    "cont1",
                                              "cont5", "u8",     "zeros",  "nan50", "wide"};

vec grubbs_field_new(int kind) {
  const size_t n = size_t(kSize) * kSize;
  std::mt19937_64 gen(20261221 + uint64_t(kind));
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  vec v = vec_new(int(n));
  auto plant = [&](size_t count, double base) {
    for (size_t k = 0; k < count; k++)
      v[gen() % n] = base + (gen() % 2 ? 1 : -1) * (8.0 + 4.0 * unit(gen));
  };
  auto six = [](double x) { return std::round(x * 1e6) / 1e6; };
  switch (kind) {
  case field_base:
  case field_offset:
  case field_nan50: {
    double base = kind == field_offset ? 1e6 : 0.0;
    for (size_t i = 0; i < n; i++) v[i] = base + normal(gen);
    plant(20, base);
    if (kind == field_nan50)
      for (size_t i = 0; i < n; i++)
        if (gen() % 2) v[i] = std::numeric_limits<double>::quiet_NaN();
    break;
  }
  case field_cauchy: {
    std::cauchy_distribution<double> c(0.0, 1.0);
    for (size_t i = 0; i < n; i++) v[i] = c(gen);
    break;
  }
  case field_t2: {
    std::student_t_distribution<double> t(2.0);
    for (size_t i = 0; i < n; i++) v[i] = t(gen);
    break;
  }
  case field_cont1:
  case field_cont5:
    for (size_t i = 0; i < n; i++) v[i] = normal(gen);
    plant(n / (kind == field_cont1 ? 100 : 20), 0.0);
    break;
  case field_u8:
    for (size_t i = 0; i < n; i++) v[i] = std::clamp(std::round(100 + 15 * normal(gen)), 0.0, 255.0);
    for (int k = 0; k < 20; k++) v[gen() % n] = k < 10 ? 0.0 : 255.0;
    break;
  case field_zeros: {
    std::poisson_distribution<int> counts(20.0);
    for (size_t i = 0; i < n; i++) v[i] = unit(gen) < 0.85 ? 0.0 : double(counts(gen));
    break;
  }
  case field_wide:
    for (size_t i = 0; i < n; i++) v[i] = (gen() % 2 ? 1 : -1) * std::pow(10.0, -300.0 + 600.0 * unit(gen));
    break;
  }
  if (kind != field_u8 && kind != field_zeros && kind != field_wide)
    for (size_t i = 0; i < n; i++) v[i] = six(v[i]);
  return v;
}

// The Grubbs stage on one generated field; the cliff fields are reported as
// multiples of the base field after the runs.
void BM_GrubbsField(benchmark::State &state) {
  int kind = int(state.range(0));
  vec v = grubbs_field_new(kind);
  state.SetLabel(field_names[kind]);
  for (auto _ : state) {
    ivec r = outlier_sieve_fn(v, 0.05);
    state.counters["outliers"] = ivec_length(r);
    ivec_delete(r);
  }
  // The work of one run, counted apart from the timed runs.
  grubbs_work work{};
  ivec r = outlier_sieve_counted(v, 0.05, 1 << 14, 1024, nullptr, &work);
  ivec_delete(r);
  state.counters["passes"] = work.passes;
  state.counters["bounded"] = work.bounded;
  state.counters["exact"] = work.exact;
  state.counters["regathers"] = work.regathers;
  vec_delete(v);
}

// The tool's run from file to report, in process, the report to /dev/null.
void BM_WholeTool(benchmark::State &state) {
  data();
  Quiet quiet;
  for (auto _ : state) {
    mat field = load_TXT(kPath, kSize, kSize);
    mat hist = mat_new_zeros(256, 3);
    std::printf("\ncorrcoef: %lf\n\n", get_gauss_fit(field, hist));
    mat_delete(hist);
    vec values = column_values_new(field);
    mat_delete(field);
    ivec idx = outlier_sieve_fn(values, 0.05);
    for (int k = 0; k < ivec_length(idx); k++) std::printf("%d %lf\n", idx[k], values[idx[k]]);
    ivec_delete(idx);
    vec_delete(values);
  }
}

BENCHMARK(BM_BareFromChars)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Loader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LiteralLoader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LiteralHistogram)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GaussFit)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Columns)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LiteralColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Grubbs)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LiteralGrubbs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GrubbsField)->DenseRange(0, field_wide - 1)->Unit(benchmark::kMillisecond)->Iterations(5);
// The wide field takes out most of its values, one per iteration: one run.
BENCHMARK(BM_GrubbsField)->Arg(field_wide)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WholeTool)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints as the console reporter does and keeps each benchmark's seconds per
// iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (!r.error_occurred && r.iterations > 0)
        seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

double of(const RatioReporter &r, const std::string &prefix) {
  for (const auto &[name, s] : r.seconds)
    if (name.rfind(prefix + "/", 0) == 0 || name == prefix) return s;
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  bool write_only = false;
  std::vector<char *> args;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--write-field") == 0) write_only = true;
    else args.push_back(argv[i]);
  }
  auto t0 = std::chrono::steady_clock::now();
  write_field(kPath);
  std::printf("field written to %s in %.1f s\n", kPath,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  if (write_only) return 0;

  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const RatioReporter &r = reporter;
  double bare = of(r, "BM_BareFromChars"), loader = of(r, "BM_Loader"), lit_loader = of(r, "BM_LiteralLoader");
  double pass = of(r, "BM_OnePass"), hist = of(r, "BM_Histogram"), lit_hist = of(r, "BM_LiteralHistogram");
  double fit = std::max(0.0, of(r, "BM_GaussFit") - hist), cols = of(r, "BM_Columns"), lit_cols = of(r, "BM_LiteralColumns");
  double grubbs = of(r, "BM_Grubbs"), lit_grubbs = of(r, "BM_LiteralGrubbs"), whole = of(r, "BM_WholeTool");
  double literal_whole = lit_loader + lit_hist + fit + lit_cols + lit_grubbs;
  std::printf("\nstage times (s): loader %.3f (literal %.3f), histogram %.3f (literal %.3f), fit %.3f,\n"
              "  column order %.3f (literal %.3f), Grubbs %.3f (literal %.3f), whole tool %.3f (literal stages %.3f)\n",
              loader, lit_loader, hist, lit_hist, fit, cols, lit_cols, grubbs, lit_grubbs, whole, literal_whole);
  if (bare > 0 && loader > 0) std::printf("loader rate / bare from_chars rate:  %.2f\n", bare / loader);
  if (pass > 0) {
    std::printf("histogram / one sequential pass:     %.2f\n", hist / pass);
    std::printf("Grubbs / one sequential pass:        %.2f\n", grubbs / pass);
  }
  if (literal_whole > 0) std::printf("whole tool / literal algorithms:     %.3f\n", whole / literal_whole);
  double base_time = of(r, "BM_GrubbsField/0");
  if (base_time > 0) {
    std::printf("\nGrubbs stage on the generated fields (s, and as a multiple of the base field):\n");
    for (int k = 0; k < field_count; k++) {
      double t = of(r, "BM_GrubbsField/" + std::to_string(k));
      if (t > 0) std::printf("  %-7s %.4f  %.2fx\n", field_names[k], t, t / base_time);
    }
  }
  benchmark::Shutdown();
  return 0;
}
