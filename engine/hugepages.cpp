// Heap blocks aligned to and advised for transparent huge pages. The advice is
// only a hint: where the kernel has no huge pages the block works the same.
#include "engine/hugepages.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

void huge_pages_advise(void *p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes < 2 * huge_page_size) return;
  uintptr_t a = (reinterpret_cast<uintptr_t>(p) + huge_page_size - 1) & ~uintptr_t(huge_page_size - 1);
  uintptr_t b = (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t(huge_page_size - 1);
  if (b > a) madvise(reinterpret_cast<void *>(a), b - a, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

void *huge_block_alloc(size_t bytes) {
  if (bytes < 2 * huge_page_size) return std::malloc(bytes ? bytes : 1);
  void *p = nullptr;
  if (posix_memalign(&p, huge_page_size, bytes) != 0) return nullptr;
  huge_pages_advise(p, bytes);
  return p;
}
