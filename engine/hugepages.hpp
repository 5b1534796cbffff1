// Large heap blocks on transparent huge pages: the field of a large run spans
// hundreds of megabytes, and faulting it in 4 KiB pages costs a quarter of the
// run; 2 MiB pages take 512 times fewer faults.
#ifndef VEXARO_ENGINE_HUGEPAGES_HPP
#define VEXARO_ENGINE_HUGEPAGES_HPP

#include <cstddef>

constexpr size_t huge_page_size = size_t(2) << 20;

// bytes rounded up to whole 2 MiB pages, so that the end of a block is not
// faulted in 4 KiB at a time; 0 when that does not fit in a size_t.
inline size_t whole_huge_pages(size_t bytes) {
  return bytes > size_t(-1) - huge_page_size ? 0 : (bytes + huge_page_size - 1) & ~(huge_page_size - 1);
}

// A heap block of at least bytes, released with free(); NULL when the heap
// cannot supply it. A block of 4 MiB or more starts on a 2 MiB boundary and is
// marked for huge pages (madvise MADV_HUGEPAGE) where the system offers them.
void *huge_block_alloc(size_t bytes);

// Marks the whole 2 MiB pages inside [p, p + bytes) for huge pages, when the
// stretch is 4 MiB or more; nothing otherwise or where the system has none.
void huge_pages_advise(void *p, size_t bytes);

#endif // VEXARO_ENGINE_HUGEPAGES_HPP
