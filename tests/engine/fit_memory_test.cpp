// The Gaussian fit when the heap gives nothing: the fitter cannot get its
// working storage, and the run ends with the toolkit's out-of-memory line and
// status 1 instead of reporting a fit that was never made. The heap is made
// to fail by this binary's own malloc and calloc, which hand every request
// to the C library's allocator until a test arms them; so this binary is
// built without the sanitizers' allocator, whose place they would take.
#include <cstddef>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "tests/own_heap.hpp"
#include "toolkit/random/random.h"

#if VEXARO_OWN_MALLOC
namespace {
bool heap_fails = false; // armed in a death test's child only
}

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);

extern "C" void *malloc(size_t n) { return heap_fails ? nullptr : __libc_malloc(n); }
extern "C" void *calloc(size_t n, size_t size) { return heap_fails ? nullptr : __libc_calloc(n, size); }
#endif

namespace {

TEST(FitMemoryDeathTest, FitterWithoutStorageEndsWithTheOutOfMemoryLine) {
#if !VEXARO_OWN_MALLOC
  GTEST_SKIP() << "the sanitizers' allocator cannot be made to fail here";
#else
  testing::FLAGS_gtest_death_test_style = "fast";
  it_seed(2);
  std::vector<double> v(64 * 64);
  for (double &x : v) x = 10 + 2 * it_randn();
  mat hist = mat_new_zeros(histogram_bins, 3);
  GaussFitReport fit;
  // The same fit with the heap at hand converges.
  gauss_fit_columns(v.data(), 64, 64, hist, &fit);
  EXPECT_GE(fit.status, 1);
  mat_delete(hist);
  hist = mat_new_zeros(histogram_bins, 3);
  EXPECT_EXIT(
      {
        heap_fails = true;
        gauss_fit_columns(v.data(), 64, 64, hist, &fit);
        heap_fails = false;
        std::_Exit(0); // a fit made without its storage would end here
      },
      testing::ExitedWithCode(1), "^vexaro: out of memory: cannot allocate the fitter's working storage\n$");
  mat_delete(hist);
#endif
}

} // namespace
