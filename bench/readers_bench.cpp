// The field from an image or array file against the same field as text: a
// 4096 x 4096 float32 frame (normal noise with a few planted outliers)
// written as FITS, as .npy and as text ("%.9g", every float's shortest
// exact-enough form), read into column order, and the tool's whole run
// (run_analysis, the report to /dev/null) on each; and the conversion into
// column order alone, tiled on the tool's threads beside its plain form and
// beside a bare copy of the field's bytes (the memory's speed). The files are
// written to /tmp/vexaro_readers_4096.* at start-up when missing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cli/options.hpp"
#include "cli/out_buffer.hpp"
#include "cli/run.hpp"
#include "engine/threads.hpp"
#include "readers/field_reader.hpp"
#include "readers/image_field.hpp"
#include "readers/image_samples.hpp"
#include "toolkit/vec.h"

namespace {

constexpr int side = 4096;
const std::string base = "/tmp/vexaro_readers_4096";

std::vector<float> frame() {
  std::mt19937_64 gen(20270104);
  std::normal_distribution<float> noise(100.0f, 5.0f);
  std::vector<float> v(size_t(side) * side);
  for (float &x : v) x = noise(gen);
  for (int k = 0; k < 12; k++) v[(size_t(k) * 1234567) % v.size()] = k % 2 ? 400.0f : -200.0f;
  return v;
}

bool exists(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

void write_files() {
  if (exists(base + ".txt") && exists(base + ".fits") && exists(base + ".npy")) return;
  std::vector<float> v = frame();
  FILE *t = std::fopen((base + ".txt").c_str(), "w");
  for (int r = 0; r < side; r++)
    for (int c = 0; c < side; c++) std::fprintf(t, "%.9g%c", v[size_t(r) * side + c], c + 1 == side ? '\n' : ' ');
  std::fclose(t);
  // FITS: a primary header of 2880 bytes, big-endian floats, padding.
  std::string head;
  auto card = [&](const std::string &s) { head += s + std::string(80 - s.size(), ' '); };
  card("SIMPLE  =                    T");
  card("BITPIX  =                  -32");
  card("NAXIS   =                    2");
  card("NAXIS1  =                 " + std::to_string(side));
  card("NAXIS2  =                 " + std::to_string(side));
  card("END");
  head.resize(2880, ' ');
  std::vector<unsigned char> be(v.size() * 4);
  for (size_t i = 0; i < v.size(); i++) {
    uint32_t u;
    std::memcpy(&u, &v[i], 4);
    u = __builtin_bswap32(u);
    std::memcpy(&be[4 * i], &u, 4);
  }
  FILE *f = std::fopen((base + ".fits").c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), f);
  std::fwrite(be.data(), 1, be.size(), f);
  std::string pad((2880 - be.size() % 2880) % 2880, '\0');
  std::fwrite(pad.data(), 1, pad.size(), f);
  std::fclose(f);
  std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (4096, 4096), }";
  while ((10 + dict.size() + 1) % 64 != 0) dict += ' ';
  dict += '\n';
  std::string npy = "\x93NUMPY\x01";
  npy += '\0';
  npy += char(dict.size() & 0xff);
  npy += char(dict.size() >> 8);
  npy += dict;
  f = std::fopen((base + ".npy").c_str(), "wb");
  std::fwrite(npy.data(), 1, npy.size(), f);
  std::fwrite(v.data(), 4, v.size(), f);
  std::fclose(f);
}

void BM_ReadText(benchmark::State &state) {
  for (auto _ : state) {
    int fd = open((base + ".txt").c_str(), O_RDONLY);
    FieldReading r;
    read_field_columns(fd, side, side, tool_threads(), 0, &r);
    close(fd);
    benchmark::DoNotOptimize(r.values);
    vec_delete(r.values);
  }
}

void read_image(benchmark::State &state, const char *suffix) {
  std::string path = base + suffix;
  for (auto _ : state) {
    ImageField f;
    char message[400];
    if (read_image_field(path.c_str(), {}, &f, message, sizeof message) != ImageStatus::ok) {
      state.SkipWithError(message);
      return;
    }
    benchmark::DoNotOptimize(f.values);
    vec_delete(f.values);
  }
}
void BM_ReadFits(benchmark::State &state) { read_image(state, ".fits"); }
void BM_ReadNpy(benchmark::State &state) { read_image(state, ".npy"); }

// The whole run of the tool on each file; range(0): 0 text, 1 FITS, 2 NPY.
void BM_WholeRun(benchmark::State &state) {
  const char *suffix[] = {".txt", ".fits", ".npy"};
  std::string path = base + suffix[state.range(0)];
  RunOptions o;
  o.path = path.c_str();
  o.alpha = 0.05;
  if (state.range(0) == 0) o.rows = o.cols = side;
  int null_fd = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    OutBuffer out;
    out_init(&out, null_fd);
    benchmark::DoNotOptimize(run_analysis(o, &out));
  }
  close(null_fd);
}

// The conversion alone of big-endian float32 samples, the field's storage
// allocated (and its pages touched) once: range(0) 0 plain, 1 tiled; and a
// memcpy of the field's doubles for the memory's own speed.
void BM_Convert(benchmark::State &state) {
  std::vector<float> v = frame();
  std::vector<double> dst(v.size());
  image::SampleLayout l;
  l.base = reinterpret_cast<const unsigned char *>(v.data());
  l.kind = image::SampleKind::f32;
  l.big_endian = true;
  l.col_step = 4;
  l.row_step = 4 * side;
  for (auto _ : state) {
    if (state.range(0) == 0) image::samples_to_columns_plain(l, side, side, dst.data());
    else image::samples_to_columns(l, side, side, dst.data(), tool_threads());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(v.size()) * 12);
}

void BM_CopyFloor(benchmark::State &state) {
  std::vector<double> a(size_t(side) * side, 1.0), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 8);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()) * 16);
}

} // namespace

BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRun)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  write_files();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
