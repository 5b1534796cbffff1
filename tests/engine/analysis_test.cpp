// The analysis library (engine/analysis.h): its result on a field against
// the built tool's --json document on the same field, bit for bit, with the
// field in column order, in row order, as a strided view and reversed, on
// several thread counts and on two threads side by side; every refused call
// with its status and message; and memory that runs out, as a status with
// nothing left behind, on the calling thread and on workers. The heap is
// made to fail by this binary's own malloc family, which hands every request
// to the C library's allocator until a test arms it; so those tests skip
// under the sanitizers' allocator, whose place it would take.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/analysis.h"
#include "engine/threads.hpp"
#include "readers/field_reader.hpp"
#include "tests/cli/run_tool.hpp"
#include "tests/own_heap.hpp"
#include "toolkit/core.hpp"

#if VEXARO_OWN_MALLOC
namespace {
// Allocating calls since counting began; the call numbered fail_at fails, and
// with fail_on every one after it. 0: none fails. live counts the blocks
// handed out less those given back.
std::atomic<uint64_t> calls{0};
std::atomic<uint64_t> fail_at{0};
std::atomic<bool> fail_on{false};
std::atomic<long> live{0};

bool fails() {
  const uint64_t at = fail_at.load(std::memory_order_relaxed);
  if (at == 0) return false;
  const uint64_t k = calls.fetch_add(1, std::memory_order_relaxed) + 1;
  return k == at || (fail_on.load(std::memory_order_relaxed) && k > at);
}

void *counted(void *p) {
  if (p) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}
} // namespace

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *__libc_memalign(size_t, size_t);
extern "C" void __libc_free(void *);

extern "C" void *malloc(size_t n) { return fails() ? nullptr : counted(__libc_malloc(n)); }
extern "C" void *calloc(size_t n, size_t size) { return fails() ? nullptr : counted(__libc_calloc(n, size)); }
extern "C" void *realloc(void *p, size_t n) {
  if (!p) return malloc(n);
  if (n == 0) {
    live.fetch_sub(1, std::memory_order_relaxed);
    return __libc_realloc(p, 0);
  }
  return fails() ? nullptr : __libc_realloc(p, n);
}
extern "C" int posix_memalign(void **p, size_t align, size_t n) {
  if (fails()) return ENOMEM;
  *p = counted(__libc_memalign(align, n));
  return *p ? 0 : ENOMEM;
}
extern "C" void free(void *p) {
  if (p) live.fetch_sub(1, std::memory_order_relaxed);
  __libc_free(p);
}
#endif

namespace {

using nlohmann::json;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// want is the document's number d to the bit (null with its kind when not finite).
void expect_number(const json &d, double got, const std::string &what) {
  if (std::isfinite(got)) {
    ASSERT_TRUE(d.is_number()) << what;
    EXPECT_TRUE(same_bits(d.get<double>(), got)) << what << ": " << d << " against " << got;
  } else {
    EXPECT_TRUE(d.is_null()) << what;
  }
}

void expect_numbers(const json &d, const double *got, int n, const std::string &what) {
  ASSERT_EQ(d.size(), size_t(n)) << what;
  for (int i = 0; i < n; i++) expect_number(d[size_t(i)], got[i], what + "[" + std::to_string(i) + "]");
}

void expect_ints(const json &d, const int *got, int n, const std::string &what) {
  ASSERT_EQ(d.size(), size_t(n)) << what;
  for (int i = 0; i < n; i++) EXPECT_EQ(d[size_t(i)], got[i]) << what << "[" << i << "]";
}

// Everything of the document but its input and trace is the result's.
void expect_document(const vx_analysis_result *r, const json &d, const std::string &what) {
  const json &h = d["histogram"];
  const int bins = r->histogram.bins;
  EXPECT_EQ(h["bins"], bins) << what;
  expect_number(h["bin_width"], r->histogram.bin_width, what + " bin_width");
  expect_numbers(h["lower_edges"], r->histogram.lower_edges, bins, what + " lower_edges");
  expect_numbers(h["counts"], r->histogram.counts, bins, what + " counts");
  expect_numbers(h["curve"], r->histogram.curve, bins, what + " curve");
  const json &f = d["fit"];
  expect_numbers(f["start"], r->fit.start, 4, what + " start");
  expect_numbers(f["parameters"], r->fit.parameters, 4, what + " parameters");
  expect_numbers(f["errors"], r->fit.errors, 4, what + " errors");
  expect_numbers(f["errors_scaled"], r->fit.errors_scaled, 4, what + " errors_scaled");
  EXPECT_EQ(f["status"], r->fit.status) << what;
  expect_number(f["chi2"], r->fit.chi2, what + " chi2");
  EXPECT_EQ(f["dof"], r->fit.dof) << what;
  expect_number(f["reduced_chi2"], r->fit.reduced_chi2, what + " reduced_chi2");
  EXPECT_EQ(f["iterations"], r->fit.iterations) << what;
  EXPECT_EQ(f["evaluations"], r->fit.evaluations) << what;
  if (r->fit.warning) EXPECT_EQ(f["warning"], r->fit.warning) << what;
  else EXPECT_TRUE(f["warning"].is_null()) << what;
  expect_number(d["corrcoef"], r->corrcoef, what + " corrcoef");
  const json &t = d["test"];
  EXPECT_EQ(t["n"], r->test.n) << what;
  expect_number(t["critical_value"], r->test.critical_value, what + " critical_value");
  EXPECT_EQ(t["iterations"], r->test.iterations) << what;
  expect_number(t["last_mean"], r->test.last_mean, what + " last_mean");
  expect_number(t["last_sd"], r->test.last_sd, what + " last_sd");
  const json &o = d["outliers"];
  ASSERT_EQ(o.size(), size_t(r->n_outliers)) << what;
  for (int i = 0; i < r->n_outliers; i++) {
    EXPECT_EQ(o[size_t(i)]["position"], r->outlier_positions[i]) << what;
    EXPECT_EQ(o[size_t(i)]["row"], r->outlier_rows[i]) << what;
    EXPECT_EQ(o[size_t(i)]["column"], r->outlier_columns[i]) << what;
    expect_number(o[size_t(i)]["value"], r->outlier_values[i], what + " outlier value");
  }
  expect_ints(d["nan_positions"], r->nan_positions, r->n_nan, what + " nan_positions");
  expect_ints(d["infinite_positions"], r->infinite_positions, r->n_infinite, what + " infinite_positions");
  // The whole answer is the three lists merged.
  ASSERT_EQ(r->n_positions, r->n_outliers + r->n_nan + r->n_infinite) << what;
  std::vector<int> merged(r->outlier_positions, r->outlier_positions + r->n_outliers);
  merged.insert(merged.end(), r->nan_positions, r->nan_positions + r->n_nan);
  merged.insert(merged.end(), r->infinite_positions, r->infinite_positions + r->n_infinite);
  std::sort(merged.begin(), merged.end());
  EXPECT_EQ(merged, std::vector<int>(r->positions, r->positions + r->n_positions)) << what;
}

// A field's values held in one way: the buffer and the view of it.
struct Layout {
  std::string name;
  std::vector<double> buffer;
  vx_analysis_field field;
};

// The field of column-order values in column order, row order, as every
// other row and every third column of a larger row-order array whose other
// elements are NaN, and reversed through negative strides.
std::vector<Layout> layouts_of(const double *v, int rows, int cols) {
  const size_t n = size_t(rows) * size_t(cols);
  std::vector<Layout> out(4);
  out[0].name = "columns";
  out[0].buffer.assign(v, v + n);
  out[0].field = {nullptr, rows, cols, 1, rows};
  out[1].name = "rows";
  out[1].buffer.resize(n);
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) out[1].buffer[size_t(r) * cols + c] = v[size_t(c) * rows + r];
  out[1].field = {nullptr, rows, cols, cols, 1};
  out[2].name = "view";
  const size_t wide = 3 * size_t(cols);
  out[2].buffer.assign(2 * size_t(rows) * wide, std::numeric_limits<double>::quiet_NaN());
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++)
      out[2].buffer[(2 * size_t(r) + 1) * wide + 3 * size_t(c) + 2] = v[size_t(c) * rows + r];
  out[2].field = {nullptr, rows, cols, ptrdiff_t(2 * wide), 3};
  out[3].name = "reversed";
  out[3].buffer.assign(v, v + n);
  std::reverse(out[3].buffer.begin(), out[3].buffer.end());
  out[3].field = {nullptr, rows, cols, -1, -ptrdiff_t(rows)};
  out[0].field.values = out[0].buffer.data();
  out[1].field.values = out[1].buffer.data();
  out[2].field.values = out[2].buffer.data() + wide + 2;
  out[3].field.values = out[3].buffer.data() + n - 1;
  return out;
}

// The tool's document and the library's results on the file at path, in
// every layout and on each thread count.
void expect_tool_and_library_agree(const std::string &path, int rows, int cols, double alpha,
                                   std::initializer_list<int> thread_counts) {
  char a[32];
  std::snprintf(a, sizeof a, "%.17g", alpha);
  ToolRun run = run_tool(path + " " + std::to_string(rows) + " " + std::to_string(cols) + " " + a + " --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const json d = json::parse(run.out);
  vec values = load_field_columns(path.c_str(), rows, cols);
  for (const Layout &l : layouts_of(values, rows, cols)) {
    for (int threads : thread_counts) {
      vx_analysis_result *r = nullptr;
      char message[256] = "untouched";
      ASSERT_EQ(vx_analysis_run(&l.field, alpha, threads, nullptr, &r, message, sizeof message), VX_ANALYSIS_OK)
          << message;
      EXPECT_STREQ(message, "untouched");
      EXPECT_EQ(r->rows, rows);
      EXPECT_EQ(r->cols, cols);
      EXPECT_TRUE(same_bits(r->alpha, alpha));
      expect_document(r, d, path + " " + l.name + " on " + std::to_string(threads) + " threads");
      vx_analysis_free(r);
    }
  }
  vec_delete(values);
}

struct Fixture {
  const char *name;
  int rows, cols;
  double alpha;
};

TEST(Analysis, FixturesAsTheToolReportsThem) {
  const Fixture fixtures[] = {
      {"noise_outliers_20x20", 20, 20, 0.05}, {"nan_inf_12x12", 12, 12, 0.05}, {"constant_6x6", 6, 6, 0.05},
      {"nonsquare_5x12", 5, 12, 0.01},        {"image_16x16", 16, 16, 0.05},   {"one_row_1x30", 1, 30, 0.2},
  };
  for (const Fixture &f : fixtures) expect_tool_and_library_agree(fixture(f.name), f.rows, f.cols, f.alpha, {1, 3});
  expect_tool_and_library_agree(std::string(VEXARO_SOURCE_DIR) + "/examples/field_64x64.txt", 64, 64, 0.05, {0});
}

// A rows x cols field of normal values with a few far ones, NaNs and
// infinities, written in the shortest text that reads back to each value.
std::string write_field(int rows, int cols, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(100, 5);
  std::string path =
      testing::TempDir() + "/analysis_field_" + std::to_string(getpid()) + "_" + std::to_string(seed) + ".txt";
  FILE *f = std::fopen(path.c_str(), "w");
  const size_t n = size_t(rows) * size_t(cols);
  for (size_t i = 0; i < n; i++) {
    double v = normal(gen);
    if (i % 9973 == 5) v = 300 + double(i % 7);
    if (i % 65521 == 11) v = std::numeric_limits<double>::quiet_NaN();
    if (i % 131071 == 17) v = i % 2 ? INFINITY : -INFINITY;
    char text[32];
    auto res = std::to_chars(text, text + sizeof text, v);
    *res.ptr = '\0';
    std::fprintf(f, "%s\n", std::isnan(v) ? "nan" : text);
  }
  std::fclose(f);
  return path;
}

// Large enough for the histogram's and the test's passes to run on workers.
TEST(Analysis, LargeFieldOnWorkersAsTheToolReportsIt) {
  std::string path = write_field(1100, 1000, 7);
  expect_tool_and_library_agree(path, 1100, 1000, 0.05, {1, 4});
  std::remove(path.c_str());
}

std::vector<int> positions_of(const vx_analysis_result *r) {
  return std::vector<int>(r->positions, r->positions + r->n_positions);
}

// Two analyses at once, each with its own thread count, give what each gives
// alone; and a call's thread count is its own, not VEXARO_THREADS's.
TEST(Analysis, CallsSideBySide) {
  const int rows = 1100, cols = 1000;
  std::mt19937_64 gen(3);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> a(size_t(rows) * cols), b(a.size());
  for (double &x : a) x = normal(gen);
  for (double &x : b) x = std::exp(normal(gen));
  const vx_analysis_field fa{a.data(), rows, cols, 1, rows}, fb{b.data(), rows, cols, cols, 1};
  vx_analysis_result *alone_a = nullptr, *alone_b = nullptr;
  ASSERT_EQ(vx_analysis_run(&fa, 0.05, 1, nullptr, &alone_a, nullptr, 0), VX_ANALYSIS_OK);
  ASSERT_EQ(vx_analysis_run(&fb, 0.01, 1, nullptr, &alone_b, nullptr, 0), VX_ANALYSIS_OK);
  ASSERT_GT(alone_b->n_outliers, 100); // the log-normal's tail gives the test work
  vx_analysis_result *together_a = nullptr, *together_b = nullptr;
  int sa = -1, sb = -1;
  std::thread ta([&] { sa = vx_analysis_run(&fa, 0.05, 3, nullptr, &together_a, nullptr, 0); });
  std::thread tb([&] { sb = vx_analysis_run(&fb, 0.01, 5, nullptr, &together_b, nullptr, 0); });
  ta.join();
  tb.join();
  ASSERT_EQ(sa, VX_ANALYSIS_OK);
  ASSERT_EQ(sb, VX_ANALYSIS_OK);
  for (auto [alone, together] : {std::pair{alone_a, together_a}, std::pair{alone_b, together_b}}) {
    EXPECT_EQ(std::memcmp(&alone->histogram, &together->histogram, sizeof alone->histogram), 0);
    EXPECT_EQ(std::memcmp(alone->fit.parameters, together->fit.parameters, sizeof alone->fit.parameters), 0);
    EXPECT_TRUE(same_bits(alone->corrcoef, together->corrcoef));
    EXPECT_EQ(alone->test.iterations, together->test.iterations);
    EXPECT_TRUE(same_bits(alone->test.last_mean, together->test.last_mean));
    EXPECT_TRUE(same_bits(alone->test.last_sd, together->test.last_sd));
    EXPECT_EQ(positions_of(alone), positions_of(together));
  }
  for (vx_analysis_result *r : {alone_a, alone_b, together_a, together_b}) vx_analysis_free(r);
}

TEST(Analysis, ThreadCountOfACallIsItsOwn) {
  setenv("VEXARO_THREADS", "2", 1);
  EXPECT_EQ(tool_threads(), 2);
  {
    CallThreads call(5);
    EXPECT_EQ(tool_threads(), 5);
    std::atomic<int> seen{0}, other{0};
    parallel_for(3, [&](int) {
      if (tool_threads() == 5) seen++;
    });
    std::thread([&] { other = tool_threads(); }).join();
    EXPECT_EQ(seen, 3);  // the call's workers take its count
    EXPECT_EQ(other, 2); // a thread of its own does not
    CallThreads big(100000);
    EXPECT_EQ(tool_threads(), 256);
  }
  EXPECT_EQ(tool_threads(), 2);
  unsetenv("VEXARO_THREADS");
}

TEST(Analysis, RefusedCalls) {
  std::vector<double> v(4096, 1.5);
  v[3] = 9;
  const double *x = v.data();
  const vx_analysis_options
      good = VX_ANALYSIS_OPTIONS_INIT,
      zero = {0, nullptr, 0, 0, VX_SIDE_BOTH, 0, VX_TEST_GRUBBS, VX_CRITICAL_FIXED, 0},
      larger = {sizeof(vx_analysis_options) + 8, nullptr, 0, 0, VX_SIDE_BOTH, 0, VX_TEST_GRUBBS, VX_CRITICAL_FIXED, 0};
  const ptrdiff_t big = std::numeric_limits<ptrdiff_t>::max();
  struct Case {
    const vx_analysis_field *field;
    double alpha;
    int threads;
    const vx_analysis_options *options;
    int status;
    const char *message;
  };
  const vx_analysis_field ok{x, 64, 64, 1, 64}, no_values{nullptr, 8, 8, 1, 8}, no_rows{x, 0, 8, 1, 0},
      negative_cols{x, 8, -1, 1, 8}, too_large{x, 65536, 32768, 1, 65536}, largest{x, 46341, 46341, 0, 0},
      far{x, 8, 8, big / 4, 1}, far_back{x, 8, 8, 1, -big / 32}, tiny{x, 1, 3, 1, 1};
  const Case cases[] = {
      {nullptr, 0.05, 0, nullptr, VX_ANALYSIS_NULL_POINTER, "the field is NULL"},
      {&no_values, 0.05, 0, nullptr, VX_ANALYSIS_NULL_POINTER, "the field's values are NULL"},
      {&no_rows, 0.05, 0, nullptr, VX_ANALYSIS_BAD_SIZE, "rows and cols must be at least 1, not 0 x 8"},
      {&negative_cols, 0.05, 0, nullptr, VX_ANALYSIS_BAD_SIZE, "rows and cols must be at least 1, not 8 x -1"},
      {&too_large, 0.05, 0, nullptr, VX_ANALYSIS_TOO_LARGE, "field of 65536 x 32768 values is too large"},
      {&largest, 0.05, 0, nullptr, VX_ANALYSIS_TOO_LARGE, "field of 46341 x 46341 values is too large"},
      {&far, 0.05, 0, nullptr, VX_ANALYSIS_BAD_SIZE,
       "the strides 2305843009213693951 and 1 reach beyond any array of 8 x 8 values"},
      {&far_back, 0.05, 0, nullptr, VX_ANALYSIS_BAD_SIZE,
       "the strides 1 and -288230376151711743 reach beyond any array of 8 x 8 values"},
      {&ok, 0, 0, nullptr, VX_ANALYSIS_BAD_ALPHA, "alpha must lie strictly between 0 and 1"},
      {&ok, 1, 0, nullptr, VX_ANALYSIS_BAD_ALPHA, "alpha must lie strictly between 0 and 1"},
      {&ok, std::nan(""), 0, nullptr, VX_ANALYSIS_BAD_ALPHA, "alpha must lie strictly between 0 and 1"},
      {&ok, 1e-320, 0, nullptr, VX_ANALYSIS_BAD_ALPHA, "alpha must lie strictly between 0 and 1"},
      {&tiny, 5e-324, 0, nullptr, VX_ANALYSIS_BAD_ALPHA, "alpha must lie strictly between 0 and 1"},
      {&ok, 0.05, -1, nullptr, VX_ANALYSIS_BAD_THREADS,
       "threads must be 0 (the CPUs this process may use) or more, not -1"},
      {&ok, 0.05, 0, &zero, VX_ANALYSIS_BAD_OPTIONS,
       "options.size is 0: this library's vx_analysis_options holds 56 bytes"},
      {&ok, 0.05, 0, &larger, VX_ANALYSIS_BAD_OPTIONS,
       "options.size is 64: this library's vx_analysis_options holds 56 bytes"},
  };
  for (const Case &c : cases) {
    vx_analysis_result *r = reinterpret_cast<vx_analysis_result *>(&v);
    char message[256] = "";
    EXPECT_EQ(vx_analysis_run(c.field, c.alpha, c.threads, c.options, &r, message, sizeof message), c.status)
        << c.message;
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(r, nullptr) << c.message;
    // Without a buffer for the message, the status alone.
    EXPECT_EQ(vx_analysis_run(c.field, c.alpha, c.threads, c.options, &r, nullptr, 0), c.status) << c.message;
  }
  char message[256] = "";
  EXPECT_EQ(vx_analysis_run(&ok, 0.05, 0, &good, nullptr, message, sizeof message), VX_ANALYSIS_NULL_POINTER);
  EXPECT_STREQ(message, "the result pointer is NULL");
  // A short buffer takes the message's beginning.
  char shortened[8];
  EXPECT_EQ(vx_analysis_run(&ok, 2, 0, &good, nullptr, shortened, sizeof shortened), VX_ANALYSIS_NULL_POINTER);
  EXPECT_STREQ(shortened, "the res");
  // The options of this header, and fields of fewer than three values at an
  // alpha no larger field has a critical value for, are taken.
  const vx_analysis_field two{x, 2, 1, 1, 2};
  vx_analysis_result *r = nullptr;
  ASSERT_EQ(vx_analysis_run(&ok, 0.05, 2, &good, &r, nullptr, 0), VX_ANALYSIS_OK);
  EXPECT_EQ(r->n_outliers, 1);
  EXPECT_EQ(r->outlier_positions[0], 3);
  vx_analysis_free(r);
  ASSERT_EQ(vx_analysis_run(&two, 4.9e-324, 0, nullptr, &r, nullptr, 0), VX_ANALYSIS_OK);
  EXPECT_EQ(r->test.n, 2);
  EXPECT_TRUE(std::isnan(r->test.critical_value));
  vx_analysis_free(r);
  vx_analysis_free(nullptr);
  EXPECT_STREQ(vx_analysis_status_text(VX_ANALYSIS_NO_MEMORY), "out of memory");
  EXPECT_STREQ(vx_analysis_status_text(99), "unknown status");
}

// A task that runs out on a worker, or on the calling thread, unwinds out of
// run_workers on the calling thread once every task has ended; outside an
// unwinding call the stop ends the program as it always has.
TEST(AnalysisMemory, WorkersUnwindToTheCaller) {
  for (int failing : {0, 2}) {
    vx::set_out_of_memory_unwinds(true);
    std::atomic<int> ended{0};
    bool caught = false;
    try {
      parallel_for(4, [&](int w) {
        EXPECT_TRUE(vx::out_of_memory_unwinds());
        if (w == failing) vx::out_of_memory(": cannot allocate %d bytes\n", 40 + w);
        ended++;
      });
    } catch (const vx::OutOfMemoryUnwind &e) {
      caught = true;
      EXPECT_EQ(std::string(e.text),
                "vexaro: out of memory: cannot allocate " + std::to_string(40 + failing) + " bytes");
    }
    vx::set_out_of_memory_unwinds(false);
    EXPECT_TRUE(caught) << failing;
    EXPECT_EQ(ended, 3) << failing;
  }
  EXPECT_EXIT(vx::out_of_memory(": cannot allocate %d bytes\n", 7), testing::ExitedWithCode(1),
              "^vexaro: out of memory: cannot allocate 7 bytes\n$");
}

#if VEXARO_OWN_MALLOC
// Runs the analysis with the at-th allocating call failing (and every one
// after it with on): the result it gives equals the one with the heap at
// hand, or the status is out of memory with the stop's line, and the heap
// holds no more than before either way.
void expect_fails_cleanly(const vx_analysis_field &field, int threads, const vx_analysis_result *whole, uint64_t at,
                          bool on, int *failed) {
  const long before = live;
  vx_analysis_result *r = nullptr;
  char message[400] = "";
  calls = 0;
  fail_on = on;
  fail_at = at;
  const int status = vx_analysis_run(&field, 0.05, threads, nullptr, &r, message, sizeof message);
  fail_at = 0;
  if (status == VX_ANALYSIS_OK) {
    EXPECT_EQ(std::memcmp(&r->histogram, &whole->histogram, sizeof whole->histogram), 0) << at;
    EXPECT_EQ(positions_of(r), positions_of(whole)) << at;
    vx_analysis_free(r);
  } else {
    ++*failed;
    EXPECT_EQ(status, VX_ANALYSIS_NO_MEMORY) << at;
    EXPECT_EQ(r, nullptr) << at;
    EXPECT_EQ(std::string(message).rfind("vexaro: out of memory: cannot allocate ", 0), 0u) << at << " " << message;
  }
  EXPECT_EQ(live, before) << "allocation " << at << (on ? " and on" : "") << " failed: " << message;
}

// Outliers every spacing values: about 110 at 9973, and at 199 more than
// 4096 (about 5500), so that the Grubbs test sorts its positions with storage
// of its own before it makes the result.
void sweep_allocation_failures(int threads, size_t spacing) {
  {
    const int rows = 1100, cols = 1000;
    std::mt19937_64 gen(5);
    std::normal_distribution<double> normal(0, 1);
    std::vector<double> v(size_t(rows) * cols);
    for (double &x : v) x = normal(gen);
    for (size_t i = 3; i < v.size(); i += spacing) v[i] = 40 + double(i % 11);
    v[77] = std::numeric_limits<double>::quiet_NaN();
    const vx_analysis_field field{v.data(), rows, cols, cols, 1};
    vx_analysis_result *whole = nullptr;
    ASSERT_EQ(vx_analysis_run(&field, 0.05, threads, nullptr, &whole, nullptr, 0), VX_ANALYSIS_OK);
    // The number of allocating calls of one analysis.
    calls = 0;
    fail_at = uint64_t(-1);
    vx_analysis_result *counted = nullptr;
    ASSERT_EQ(vx_analysis_run(&field, 0.05, threads, nullptr, &counted, nullptr, 0), VX_ANALYSIS_OK);
    fail_at = 0;
    vx_analysis_free(counted);
    const uint64_t total = calls;
    ASSERT_GT(total, 5u);
    int failed = 0;
    for (uint64_t at = 1; at <= total; at++) {
      expect_fails_cleanly(field, threads, whole, at, false, &failed);
      expect_fails_cleanly(field, threads, whole, at, true, &failed);
    }
    EXPECT_GE(failed, int(total)) << "on " << threads << " threads";
    EXPECT_GT(whole->n_outliers, int(v.size() / spacing) - 10);
    std::printf("%d threads, outliers every %zu values: %llu allocations, %d runs out of memory\n", threads, spacing,
                (unsigned long long)total, failed);
    vx_analysis_free(whole);
  }
}

TEST(AnalysisMemory, EachAllocationFailingIsAStatus) {
  for (int threads : {1, 4})
    for (size_t spacing : {size_t(9973), size_t(199)}) sweep_allocation_failures(threads, spacing);
}
#else
TEST(AnalysisMemory, EachAllocationFailingIsAStatus) {
  GTEST_SKIP() << "the sanitizers' allocator cannot be made to fail here";
}
#endif

} // namespace
