// The analysis library with a local window when memory runs out: each
// allocating call of an analysis against the running median made to fail in
// turn (and every one after it), on one thread and on several, with the
// outliers' backgrounds found at their windows and through the whole filter:
// the answer is the one with the heap at hand, or VX_ANALYSIS_NO_MEMORY with
// the out-of-memory line, and nothing is left behind. The heap is made to
// fail by this binary's own malloc family, so the test skips under the
// sanitizers' allocator.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis.h"
#include "tests/own_heap.hpp"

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

namespace {

std::vector<int> list(const int *p, int n) { return p ? std::vector<int>(p, p + n) : std::vector<int>(); }

// spacing apart, spikes on noise over a gradient: 60 outliers, at k = 5
// looked at in their windows one by one; at k = 31 200, whose windows hold
// more values than the field, so that their backgrounds come from the whole
// filter once more.
void sweep(int threads, int k, size_t spacing) {
  const int rows = 300, cols = 200;
  std::mt19937_64 gen(9);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> v(size_t(rows) * cols); // column order
  for (size_t i = 0; i < v.size(); i++) v[i] = normal(gen) + 0.05 * double(i / rows);
  for (size_t i = 5; i < v.size(); i += spacing) v[i] += 30;
  const vx_analysis_field field{v.data(), rows, cols, 1, rows};
  vx_analysis_options o = VX_ANALYSIS_OPTIONS_INIT;
  o.local = k;
  vx_analysis_result *whole = nullptr;
  ASSERT_EQ(vx_analysis_run(&field, 0.05, threads, &o, &whole, nullptr, 0), VX_ANALYSIS_OK);
  ASSERT_GE(whole->n_outliers, int(v.size() / spacing) - 5);
  calls = 0;
  fail_at = uint64_t(-1);
  vx_analysis_result *counted_run = nullptr;
  ASSERT_EQ(vx_analysis_run(&field, 0.05, threads, &o, &counted_run, nullptr, 0), VX_ANALYSIS_OK);
  fail_at = 0;
  vx_analysis_free(counted_run);
  const uint64_t total = calls;
  int failed = 0;
  for (uint64_t at = 1; at <= total; at++)
    for (bool on : {false, true}) {
      const long before = live;
      vx_analysis_result *r = nullptr;
      char message[400] = "";
      calls = 0;
      fail_on = on;
      fail_at = at;
      const int status = vx_analysis_run(&field, 0.05, threads, &o, &r, message, sizeof message);
      fail_at = 0;
      if (status == VX_ANALYSIS_OK) {
        EXPECT_EQ(list(r->positions, r->n_positions), list(whole->positions, whole->n_positions)) << at;
        EXPECT_EQ(
            std::memcmp(r->outlier_backgrounds, whole->outlier_backgrounds, sizeof(double) * size_t(whole->n_outliers)),
            0)
            << at;
        vx_analysis_free(r);
      } else {
        failed++;
        EXPECT_EQ(status, VX_ANALYSIS_NO_MEMORY) << at;
        EXPECT_EQ(r, nullptr) << at;
        EXPECT_EQ(std::string(message).rfind("vexaro: out of memory: cannot allocate ", 0), 0u) << at << message;
      }
      EXPECT_EQ(live, before) << "allocation " << at << (on ? " and on" : "") << " failed: " << message;
    }
  EXPECT_GE(failed, int(total)) << "on " << threads << " threads";
  vx_analysis_free(whole);
}

TEST(AnalysisLocalMemory, EachAllocationFailingIsAStatus) {
  for (int threads : {1, 4}) {
    sweep(threads, 5, 997);
    sweep(threads, 31, 293);
  }
}

} // namespace
#else
TEST(AnalysisLocalMemory, EachAllocationFailingIsAStatus) {
  GTEST_SKIP() << "the sanitizers' allocator cannot be made to fail here";
}
#endif
