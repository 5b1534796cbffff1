// The whole job of outlier_sieve on a generated 4096 x 4096 field of normal
// noise with 20 planted outliers, stage by stage, each fast stage beside its
// literal form and beside the floors it is measured against (a bare
// std::from_chars loop over the file's bytes, one sequential pass over the
// values), and the ratios between them printed after the runs; then the whole
// run on fields of side 1024 to 8192 (written beside the main field when
// missing), for its growth with N.
//
// The field is written to /tmp/vexaro_pipeline_4096x4096.txt at start-up (in
// the "%.6f", tab-separated layout, 159 MB). With --write-field the program
// only writes it and ends, so the tool itself can be timed on it:
//   pipeline_bench --write-field && outlier_sieve /tmp/vexaro_pipeline_4096x4096.txt 4096 4096 0.05
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include "cli/options.hpp"
#include "cli/out_buffer.hpp"
#include "cli/run.hpp"
#include "engine/grubbs_tuned.hpp"
#include "engine/hugepages.hpp"
#include "engine/plain_forms.hpp"
#include "engine/threads.hpp"
#include "readers/field_reader.hpp"
#include "readers/load_stream.hpp"

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define BENCH_FAST_FLOAT 1
#endif

namespace {

constexpr int field_side = 4096;
const char *field_path = "/tmp/vexaro_pipeline_4096x4096.txt";

// Normal noise (mean 0, standard deviation 1) from a fixed seed, with 20
// outliers of 8 to 27 standard deviations, alternating in sign, at fixed
// pseudo-random places.
void write_field(const char *path, int side = field_side) {
  std::mt19937_64 gen(20261222);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> v(size_t(side) * side);
  for (double &x : v) x = noise(gen);
  for (int k = 0; k < 20; k++) v[gen() % v.size()] = (k % 2 ? 1 : -1) * (8.0 + k);
  FILE *f = std::fopen(path, "w");
  if (!f) {
    std::perror(path);
    std::exit(1);
  }
  char buf[64];
  std::string line;
  for (int r = 0; r < side; r++) {
    line.clear();
    for (int c = 0; c < side; c++) {
      int n = std::snprintf(buf, sizeof buf, c + 1 < side ? "%.6f\t" : "%.6f\n", v[size_t(r) * side + size_t(c)]);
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
    FILE *f = std::fopen(field_path, "rb");
    std::fseek(f, 0, SEEK_END);
    d.text.resize(size_t(std::ftell(f)));
    std::rewind(f);
    size_t got = std::fread(d.text.data(), 1, d.text.size(), f);
    d.text.resize(got);
    std::fclose(f);
    d.field = load_TXT(field_path, field_side, field_side);
    d.values = load_field_columns(field_path, field_side, field_side);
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

// The tool's loader on the field file with state.range(0) threads: the
// values straight into column order.
void BM_Loader(benchmark::State &state) {
  data();
  for (auto _ : state) {
    int fd = open(field_path, O_RDONLY);
    FieldReading r;
    read_field_columns(fd, field_side, field_side, int(state.range(0)), 0, &r);
    close(fd);
    if (r.end != FieldEnd::complete) state.SkipWithError("the loader refused the field");
    vec_delete(r.values);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data().text.size()));
}

// The floor of any loader: the file's bytes read from the page cache in
// pieces of 1 MiB, one thread.
void BM_PageCacheRead(benchmark::State &state) {
  data();
  std::vector<char> piece(size_t(1) << 20);
  for (auto _ : state) {
    int fd = open(field_path, O_RDONLY);
    long long total = 0;
    for (ssize_t n; (n = pread(fd, piece.data(), piece.size(), total)) > 0;) total += n;
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data().text.size()));
}

// A decimal parsed by fast_float where it is installed, else by from_chars.
inline const char *parse_decimal(const char *p, const char *e, double *v) {
#ifdef BENCH_FAST_FLOAT
  return fast_float::from_chars(p, e, *v).ptr;
#else
  return std::from_chars(p, e, *v).ptr;
#endif
}

// The values of [p, e) parsed one after another, their sum.
double parse_all(const char *p, const char *e) {
  double sum = 0;
  while (p < e) {
    while (p < e && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) p++;
    if (p == e) break;
    double v;
    p = parse_decimal(p, e, &v);
    sum += v;
  }
  return sum;
}

// The parse floor: the text in memory split at white space into as many
// chunks as threads, each parsed by fast_float on a thread of its own, the
// values summed (no field is written).
struct ChunkedParse {
  const std::vector<char> *text;
  int chunks;
  std::atomic<int> next{0};
  double sums[256];
};
void chunked_parse_task(ChunkedParse &c) {
  const char *base = c.text->data(), *end = base + c.text->size();
  for (int i; (i = c.next.fetch_add(1)) < c.chunks;) {
    auto cut = [&](int k) {
      const char *q = base + size_t(c.text->size()) * size_t(k) / size_t(c.chunks);
      while (q < end && !(*q == ' ' || (*q >= '\t' && *q <= '\r'))) q++;
      return k == c.chunks ? end : q;
    };
    c.sums[i] = parse_all(i == 0 ? base : cut(i), cut(i + 1));
  }
}
// The timed loop of a chunked parse of t in chunks chunks.
void time_chunked_parse(benchmark::State &state, const std::vector<char> &t, int chunks) {
  for (auto _ : state) {
    ChunkedParse c;
    c.text = &t;
    c.chunks = chunks;
    parallel_for(c.chunks, [&c](int) { chunked_parse_task(c); });
    benchmark::DoNotOptimize(c.sums[0]);
  }
}
void BM_ChunkedParse(benchmark::State &state) {
  const std::vector<char> &t = data().text;
  time_chunked_parse(state, t, int(state.range(0)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

// Fields written entirely in the forms beyond plain decimals, 2048 x 2048:
// kind 0 exponents ("%.6e" of values spread over 1e-300 .. 1e300), kind 1
// hexadecimal ("%a"), nan, inf and '+'-signed decimals. Beside each, the text
// fast_float reads for the same values (the same exponents; decimals "%.17g"
// for the hexadecimal ones, the '+' dropped), for its rate.
constexpr int forms_size = 2048;
const char *forms_path[] = {"/tmp/vexaro_pipeline_exponents.txt", "/tmp/vexaro_pipeline_specials.txt"};
std::vector<char> &forms_twin(int kind) {
  static std::vector<char> twin[2];
  return twin[kind];
}
void write_forms() {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> expo(-300, 300);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int kind = 0; kind < 2; kind++) {
    std::string text, twin;
    char buf[64], alt[64];
    for (int r = 0; r < forms_size; r++)
      for (int c = 0; c < forms_size; c++) {
        const char *sep = c + 1 < forms_size ? "\t" : "\n";
        if (kind == 0) {
          double v = (gen() % 2 ? -1 : 1) * std::pow(10.0, expo(gen));
          std::snprintf(buf, sizeof buf, "%.6e%s", v, sep);
          std::strcpy(alt, buf);
        } else {
          double v = noise(gen);
          switch (gen() % 4) {
          case 0:
            std::snprintf(buf, sizeof buf, "%a%s", v, sep);
            std::snprintf(alt, sizeof alt, "%.17g%s", v, sep);
            break;
          case 1:
            std::snprintf(buf, sizeof buf, "%s%s", gen() % 2 ? "nan" : "-inf", sep);
            std::strcpy(alt, buf);
            break;
          default:
            std::snprintf(buf, sizeof buf, "+%.6f%s", std::fabs(v), sep);
            std::strcpy(alt, buf + 1);
            break;
          }
        }
        text += buf;
        twin += alt;
      }
    FILE *f = std::fopen(forms_path[kind], "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    forms_twin(kind).assign(twin.begin(), twin.end());
  }
}

// The loader on a forms field (range 0 the kind, range 1 the threads).
void BM_FormsLoader(benchmark::State &state) {
  for (auto _ : state) {
    int fd = open(forms_path[state.range(0)], O_RDONLY);
    FieldReading r;
    read_field_columns(fd, forms_size, forms_size, int(state.range(1)), 0, &r);
    close(fd);
    if (r.end != FieldEnd::complete) state.SkipWithError("the loader refused the field");
    vec_delete(r.values);
  }
}

// fast_float on the same values in the forms it reads, from memory, in as
// many chunks as threads.
void BM_FormsFastFloat(benchmark::State &state) {
  time_chunked_parse(state, forms_twin(int(state.range(0))), int(state.range(1)));
}

// The loader's number reading alone, one thread, on a text held in memory
// (no file, no field): range 0 the exponents, 1 the other forms, 2 the main
// field. Beside fast_float from memory, the parse's own rate.
void BM_LoaderParse(benchmark::State &state) {
  int kind = int(state.range(0));
  std::vector<char> text;
  if (kind == 2) {
    text = data().text;
  } else {
    FILE *f = std::fopen(forms_path[kind], "rb");
    std::fseek(f, 0, SEEK_END);
    text.resize(size_t(std::ftell(f)));
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
  }
  for (auto _ : state) {
    state.PauseTiming();
    load::TextStream s;
    s.buf = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(s.buf, text.data(), text.size());
    s.cap = s.end = text.size();
    s.done = true;
    double v, sum = 0;
    state.ResumeTiming();
    for (;;) {
      load::read_short_run(s, 1LL << 62, [&](double x) { sum += x; });
      if (load::read_value(s, &v) != load::Got::value) break;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// The first touch of a field-sized block (8 x 4096^2 bytes), page by page:
// range 0 on 4 KiB pages, range 1 on the loader's huge-page block.
void BM_PageFaults(benchmark::State &state) {
  const size_t bytes = sizeof(double) * size_t(field_side) * field_side;
  for (auto _ : state) {
    char *p = static_cast<char *>(state.range(0) ? huge_block_alloc(bytes) : std::malloc(bytes));
    for (size_t i = 0; i < bytes; i += 4096) p[i] = 1;
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

void BM_LiteralLoader(benchmark::State &state) {
  data();
  for (auto _ : state) {
    mat m = mat_new(field_side, field_side);
    FILE *f = std::fopen(field_path, "r");
    benchmark::DoNotOptimize(plain::read_field(f, m));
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

// The histogram as the tool's run makes it: the field in column order, swept
// on the tool's threads.
void BM_Histogram(benchmark::State &state) {
  vec values = data().values;
  for (auto _ : state) {
    mat hist = mat_new_zeros(256, 3);
    int reached = 0;
    benchmark::DoNotOptimize(fill_histogram_columns(values, field_side, field_side, hist, &reached));
    mat_delete(hist);
  }
}

void BM_LiteralHistogram(benchmark::State &state) {
  mat field = data().field;
  for (auto _ : state) {
    mat hist = mat_new_zeros(256, 3);
    benchmark::DoNotOptimize(plain::fill_histogram(field, hist));
    mat_delete(hist);
  }
}

// The histogram with the fit, the curve and the coefficient.
void BM_GaussFit(benchmark::State &state) {
  vec values = data().values;
  for (auto _ : state) {
    mat hist = mat_new_zeros(256, 3);
    GaussFitReport fit;
    gauss_fit_columns(values, field_side, field_side, hist, &fit);
    benchmark::DoNotOptimize(fit.corrcoef);
    mat_delete(hist);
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
    ivec r = plain::outlier_sieve(v, 0.05);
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
  const size_t n = size_t(field_side) * field_side;
  std::mt19937_64 gen(20261221 + uint64_t(kind));
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  vec v = vec_new(int(n));
  auto plant = [&](size_t count, double base) {
    for (size_t k = 0; k < count; k++) v[gen() % n] = base + (gen() % 2 ? 1 : -1) * (8.0 + 4.0 * unit(gen));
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
  GrubbsWork work{};
  ivec r = outlier_sieve_counted(v, 0.05, 1 << 14, 1024, nullptr, &work);
  ivec_delete(r);
  state.counters["passes"] = work.passes;
  state.counters["bounded"] = work.bounded;
  state.counters["exact"] = work.exact;
  state.counters["regathers"] = work.regathers;
  state.counters["anchors"] = work.anchors;
  state.counters["measures"] = work.measures;
  state.counters["runs"] = work.runs;
  vec_delete(v);
}

// The tool's run from file to report, in process, as the entry point makes
// it (run_analysis), on a side x side field, the report to /dev/null.
void run_whole(benchmark::State &state, const char *path, int side) {
  Quiet quiet;
  int null_fd = open("/dev/null", O_WRONLY);
  RunOptions o;
  o.path = path;
  o.rows = o.cols = side;
  o.alpha = 0.05;
  for (auto _ : state) {
    OutBuffer out;
    out_init(&out, null_fd);
    benchmark::DoNotOptimize(run_analysis(o, &out));
  }
  close(null_fd);
}

void BM_WholeTool(benchmark::State &state) {
  data();
  run_whole(state, field_path, field_side);
}

// The whole tool on fields of side 1024 to 8192 written as the main field is
// (written once, beside it, when missing): the growth with N.
void BM_WholeToolGrowth(benchmark::State &state) {
  const int side = int(state.range(0));
  if (side == field_side) {
    data();
    run_whole(state, field_path, side);
    return;
  }
  const std::string path = "/tmp/vexaro_pipeline_" + std::to_string(side) + "x" + std::to_string(side) + ".txt";
  if (access(path.c_str(), R_OK) != 0) write_field(path.c_str(), side);
  run_whole(state, path.c_str(), side);
}

BENCHMARK(BM_BareFromChars)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageCacheRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChunkedParse)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(8)->Iterations(3);
BENCHMARK(BM_Loader)
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) {
      for (int t : {1, 2, 4, 8}) b->Arg(t);
      if (tool_threads() != 8 && tool_threads() > 4) b->Arg(tool_threads());
    })
    ->Iterations(5);
BENCHMARK(BM_FormsLoader)->Unit(benchmark::kMillisecond)->ArgsProduct({{0, 1}, {1, 8}})->Iterations(5);
BENCHMARK(BM_FormsFastFloat)->Unit(benchmark::kMillisecond)->ArgsProduct({{0, 1}, {1, 8}})->Iterations(5);
BENCHMARK(BM_LoaderParse)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Arg(2)->Iterations(3);
BENCHMARK(BM_PageFaults)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Iterations(5);
BENCHMARK(BM_LiteralLoader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LiteralHistogram)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GaussFit)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LiteralColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Grubbs)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LiteralGrubbs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GrubbsField)->DenseRange(0, field_wide - 1)->Unit(benchmark::kMillisecond)->Iterations(5);
// The wide field takes out most of its values, one per iteration: one run.
BENCHMARK(BM_GrubbsField)->Arg(field_wide)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WholeTool)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholeToolGrowth)->Unit(benchmark::kMillisecond)->RangeMultiplier(2)->Range(1024, 8192)->Iterations(5);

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

// Seconds per iteration of the benchmark named exactly name, 0 when it did not run.
double exactly(const RatioReporter &r, const std::string &name) {
  for (const auto &[n, sec] : r.seconds)
    if (n == name || n.rfind(name + "/iterations:", 0) == 0) return sec;
  return 0;
}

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
  write_field(field_path);
  std::printf("field written to %s in %.1f s\n", field_path,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  if (write_only) return 0;
  write_forms();

  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const RatioReporter &r = reporter;
  const int all = tool_threads();
  double bare = of(r, "BM_BareFromChars"), lit_loader = of(r, "BM_LiteralLoader");
  double loader = exactly(r, "BM_Loader/" + std::to_string(all));
  double pass = of(r, "BM_OnePass"), hist = of(r, "BM_Histogram"), lit_hist = of(r, "BM_LiteralHistogram");
  double fit = std::max(0.0, of(r, "BM_GaussFit") - hist), lit_cols = of(r, "BM_LiteralColumns");
  double grubbs = of(r, "BM_Grubbs"), lit_grubbs = of(r, "BM_LiteralGrubbs"), whole = of(r, "BM_WholeTool");
  double literal_whole = lit_loader + lit_hist + fit + lit_cols + lit_grubbs;
  std::printf(
      "\nstage times (s): loader %.3f (literal %.3f), histogram %.3f (literal %.3f), fit %.3f,\n"
      "  column order none: the loader writes it (literal %.3f), Grubbs %.3f (literal %.3f),\n"
      "  whole tool %.3f (literal stages %.3f)\n",
      loader, lit_loader, hist, lit_hist, fit, lit_cols, grubbs, lit_grubbs, whole, literal_whole);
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

  double growth_prev = 0;
  for (int side = 1024; side <= 8192; side *= 2) {
    double t = of(r, "BM_WholeToolGrowth/" + std::to_string(side));
    if (t <= 0) continue;
    if (side == 1024) std::printf("\nwhole tool against N (each step 4 times the values):\n");
    std::printf("  %4d x %-4d %.4f s", side, side, t);
    if (growth_prev > 0) std::printf("  %.2f times the last", t / growth_prev);
    std::printf("\n");
    growth_prev = t;
  }

  // The loader beside its limits, its thread scaling, the other number forms
  // and the page faults of the field.
  const double mb = double(data().text.size()) / 1e6;
  auto rate = [&](double sec) { return sec > 0 ? mb / sec / 1000 : 0.0; };
  double cache = exactly(r, "BM_PageCacheRead"), parse1 = exactly(r, "BM_ChunkedParse/1"),
         parse8 = exactly(r, "BM_ChunkedParse/8");
  std::printf("\nloader on %.0f MB, GB/s: page-cache read %.2f, chunked %s parse 1 thread %.2f, 8 threads %.2f\n", mb,
              rate(cache),
#ifdef BENCH_FAST_FLOAT
              "fast_float",
#else
              "from_chars",
#endif
              rate(parse1), rate(parse8));
  double one = exactly(r, "BM_Loader/1");
  std::printf("loader threads:  time (s)  GB/s  speed-up  / chunked parse of as many threads\n");
  for (int t : {1, 2, 4, 8, all}) {
    double sec = exactly(r, "BM_Loader/" + std::to_string(t));
    if (sec <= 0 || (t == all && (all == 8 || all <= 4))) continue;
    std::printf("  %3d%s        %.4f  %.2f  %.2f", t, t == all ? " (all)" : "      ", sec, rate(sec), one / sec);
    if (t == 1 && parse1 > 0) std::printf("      %.2f", parse1 / sec);
    if (t == 8 && parse8 > 0) std::printf("      %.2f", parse8 / sec);
    std::printf("\n");
  }
  const char *kinds[] = {"exponents", "hexadecimal, nan, inf, '+'"};
  for (int k = 0; k < 2; k++)
    for (int t : {1, 8}) {
      std::string arg = std::to_string(k) + "/" + std::to_string(t);
      double ld = exactly(r, "BM_FormsLoader/" + arg), ff = exactly(r, "BM_FormsFastFloat/" + arg);
      if (ld > 0 && ff > 0)
        std::printf(
            "forms %-28s %d thread(s): loader %.4f s, fast_float from memory %.4f s: loader at %.0f%% of its rate\n",
            kinds[k], t, ld, ff, 100 * ff / ld);
    }
  for (int k = 0; k < 2; k++) {
    double lp = exactly(r, "BM_LoaderParse/" + std::to_string(k)),
           ff = exactly(r, "BM_FormsFastFloat/" + std::to_string(k) + "/1");
    if (lp > 0 && ff > 0)
      std::printf("forms %-28s the loader's number reading alone %.4f s: at %.0f%% of fast_float's rate\n", kinds[k],
                  lp, 100 * ff / lp);
  }
  if (exactly(r, "BM_LoaderParse/2") > 0 && bare > 0)
    std::printf("main field: the loader's number reading alone %.4f s, std::from_chars %.4f s\n",
                exactly(r, "BM_LoaderParse/2"), bare);
  double f4k = exactly(r, "BM_PageFaults/0"), fhuge = exactly(r, "BM_PageFaults/1");
  if (f4k > 0 && fhuge > 0)
    std::printf("first touch of a %d x %d field: 4 KiB pages %.4f s, huge pages %.4f s\n", field_side, field_side, f4k,
                fhuge);
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak RSS of this benchmark process: %.0f MB\n", double(ru.ru_maxrss) / 1024);
  benchmark::Shutdown();
  return 0;
}
