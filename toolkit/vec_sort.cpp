// Sorting of vectors: the generic qsort-based sort and index sort of any
// vector with a given comparator, the ascending sorts of vec, ivec and bvec,
// and the comparators behind them.
#include "vec_sort.hpp"

namespace vx {

int double_leq(const void *a, const void *b) { return leq<double>(a, b); }
int int_leq(const void *a, const void *b) { return leq<int>(a, b); }
int byte_leq(const void *a, const void *b) { return leq<byte>(a, b); }
int double_leq_index(const void *a, const void *b) { return leq_index<double>(a, b); }
int int_leq_index(const void *a, const void *b) { return leq_index<int>(a, b); }
int byte_leq_index(const void *a, const void *b) { return leq_index<byte>(a, b); }

} // namespace vx

extern "C" {

void Vec_sort(void *v, int (*leq)(const void *, const void *)) {
  std::qsort(v, size_t(vx::length(v)), vx::elem_size(v), leq);
}

ivec Vec_sort_index(void *v, int (*leq)(const void *, const void *)) {
  return vx::sort_index(v, leq, [](const void *) { return false; });
}

void vec_sort(vec v) { vx::sort(v, vx::double_leq); }
void ivec_sort(ivec v) { vx::sort(v, vx::int_leq); }
void bvec_sort(bvec v) { vx::sort(v, vx::byte_leq); }

ivec vec_sort_index(vec v) { return vx::sort_index(v, vx::double_leq_index); }
ivec ivec_sort_index(ivec v) { return vx::sort_index(v, vx::int_leq_index); }
ivec bvec_sort_index(bvec v) { return vx::sort_index(v, vx::byte_leq_index); }

} // extern "C"
