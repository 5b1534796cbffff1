// The report's output rate: the text report of a long outlier list (the
// report of a field that is half NaN, and one of ordinary values) written
// through the buffered formatter and through printf as the tool used to, the
// JSON document of the same run, and one number at a time, %lf by the
// formatter against snprintf and std::to_chars. Output goes to /dev/null;
// the rates are bytes of report text per second.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "cli/report.hpp"

namespace {

constexpr int report_positions = 1 << 22;

// A run's report data: every other value of a 2^23 field NaN (so the report
// lists 2^22 positions), or 2^22 positions of normal noise.
struct Run {
  std::vector<double> values;
  std::vector<int> positions;
  mat hist = mat_new_zeros(256, 3);
  GaussFitReport fit{};
  GrubbsSummary test{};
  ReportInput in{};

  explicit Run(bool nan) {
    std::mt19937_64 gen(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    values.resize(size_t(2) * report_positions);
    for (size_t i = 0; i < values.size(); i++) {
      bool listed = i % 2 == 0;
      values[i] = listed && nan ? std::numeric_limits<double>::quiet_NaN() : noise(gen);
      if (listed) positions.push_back(int(i));
    }
    for (int k = 0; k < 255; k++) hist[k][0] = -4 + k * (8.0 / 255);
    fit.reached = 255;
    fit.h = 8.0 / 255;
    fit.p[1] = 1000;
    fit.p[3] = 1;
    test.n = int(values.size());
    in = ReportInput{
        "field.txt",      2,       report_positions, 0.05,   hist, &fit, &test, values.data(), positions.data(),
        report_positions, nullptr, nullptr,          nullptr};
  }
  ~Run() { mat_delete(hist); }
};

Run &nan_run() {
  static Run r(true);
  return r;
}
Run &noise_run() {
  static Run r(false);
  return r;
}

OutBuffer g_out;

int dev_null() {
  static int fd = open("/dev/null", O_WRONLY);
  return fd;
}

// Counts the bytes one report takes, for the rate.
template <class Write> size_t report_bytes(Write write) {
  char path[] = "/tmp/vexaro_report_bench_XXXXXX";
  int fd = mkstemp(path);
  out_init(&g_out, fd);
  write();
  out_flush(&g_out);
  off_t n = lseek(fd, 0, SEEK_END);
  close(fd);
  unlink(path);
  return size_t(n);
}

void text_report(benchmark::State &state, Run &run) {
  size_t bytes = report_bytes([&] { write_text_report(&g_out, &run.in, 0); });
  for (auto _ : state) {
    out_init(&g_out, dev_null());
    write_text_report(&g_out, &run.in, 0);
    out_flush(&g_out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The report as the tool printed it before: printf per line.
void printf_report(benchmark::State &state, Run &run) {
  size_t bytes = report_bytes([&] { write_text_report(&g_out, &run.in, 0); });
  FILE *f = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    const ReportInput &in = run.in;
    std::fprintf(f, "\nGaussian parameters => p: %lf %lf %lf %lf\n", in.fit->p[0], in.fit->p[1], in.fit->p[2],
                 in.fit->p[3]);
    std::fprintf(f, "\ncorrcoef: %lf\n\n", in.fit->corrcoef);
    std::fprintf(f, "---------------------------");
    std::fprintf(f, "\nOutliers from Grubbs test\n");
    std::fprintf(f, "---------------------------\n");
    std::fprintf(f, "idx: \n");
    for (int k = 0; k < in.n_positions; k++) std::fprintf(f, "%d\n", in.positions[k]);
    std::fprintf(f, "\noutliers: \n");
    for (int k = 0; k < in.n_positions; k++) std::fprintf(f, "%lf\n", in.values[in.positions[k]]);
    std::fprintf(f, "\n");
    std::fflush(f);
  }
  std::fclose(f);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void json_report(benchmark::State &state, Run &run) {
  size_t bytes = report_bytes([&] { write_json_report(&g_out, &run.in); });
  for (auto _ : state) {
    out_init(&g_out, dev_null());
    write_json_report(&g_out, &run.in);
    out_flush(&g_out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_TextReportHalfNaN(benchmark::State &state) { text_report(state, nan_run()); }
void BM_PrintfReportHalfNaN(benchmark::State &state) { printf_report(state, nan_run()); }
void BM_JsonReportHalfNaN(benchmark::State &state) { json_report(state, nan_run()); }
void BM_TextReportNoise(benchmark::State &state) { text_report(state, noise_run()); }
void BM_PrintfReportNoise(benchmark::State &state) { printf_report(state, noise_run()); }
void BM_JsonReportNoise(benchmark::State &state) { json_report(state, noise_run()); }

// One %lf at a time over the noise values.
template <class Format> void per_number(benchmark::State &state, Format format) {
  const std::vector<double> &v = noise_run().values;
  char buf[out_number_room];
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    char *end = format(buf, v[i]);
    bytes += size_t(end - buf);
    benchmark::DoNotOptimize(buf);
    if (++i == v.size()) i = 0;
  }
  state.SetBytesProcessed(int64_t(bytes));
}

void BM_FixedFormatter(benchmark::State &state) { per_number(state, format_fixed6); }
void BM_FixedSnprintf(benchmark::State &state) {
  per_number(state, [](char *p, double x) { return p + std::snprintf(p, out_number_room, "%lf", x); });
}
void BM_FixedToChars(benchmark::State &state) {
  per_number(state, [](char *p, double x) {
    return std::to_chars(p, p + out_number_room, x, std::chars_format::fixed, 6).ptr;
  });
}

} // namespace

BENCHMARK(BM_TextReportHalfNaN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintfReportHalfNaN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonReportHalfNaN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextReportNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintfReportNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonReportNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedFormatter);
BENCHMARK(BM_FixedSnprintf);
BENCHMARK(BM_FixedToChars);

BENCHMARK_MAIN();
