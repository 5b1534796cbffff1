// Selection of the k smallest or largest values or positions, reversal,
// searching, counting and replacing, the sorted search, gathering and
// concatenation of vectors, as thin wrappers over the templates of
// vec_select.hpp.
#include <functional>

#include "vec_select.hpp"

extern "C" {

// The selections of a kind P with element type T; the forms without a range
// run over the whole vector.
#define VX_VEC_SELECTIONS(P, T)                                                                                        \
  P P##_k_min_between(P v, int k, int a, int b) { return vx::k_select(v, k, a, b, std::less<T>()); }                   \
  P P##_k_max_between(P v, int k, int a, int b) { return vx::k_select(v, k, a, b, std::greater<T>()); }                \
  P P##_k_min(P v, int k) { return P##_k_min_between(v, k, 0, vx::length(v) - 1); }                                    \
  P P##_k_max(P v, int k) { return P##_k_max_between(v, k, 0, vx::length(v) - 1); }                                    \
  ivec P##_k_min_index_between(P v, int k, int a, int b) { return vx::k_select_index(v, k, a, b, std::less<T>()); }    \
  ivec P##_k_max_index_between(P v, int k, int a, int b) { return vx::k_select_index(v, k, a, b, std::greater<T>()); } \
  ivec P##_k_min_index(P v, int k) { return P##_k_min_index_between(v, k, 0, vx::length(v) - 1); }                     \
  ivec P##_k_max_index(P v, int k) { return P##_k_max_index_between(v, k, 0, vx::length(v) - 1); }

VX_VEC_SELECTIONS(vec, double)
VX_VEC_SELECTIONS(ivec, int)

// Reversal, searching, gathering and concatenation of a kind P with element
// type T.
#define VX_VEC_SEARCHES(P, T)                                      \
  void P##_reverse(P v) { vx::reverse(v); }                        \
  P P##_new_reverse(P v) { return vx::new_reverse(v); }            \
  int P##_find_first(P v, T x) { return vx::find_first(v, x); }    \
  ivec P##_find(P v, T x) { return vx::find(v, x); }               \
  int P##_count(P v, T x) { return vx::count(v, x); }              \
  ivec P##_replace(P v, T x, T y) { return vx::replace(v, x, y); } \
  P P##_index_by(P v, ivec p) { return vx::index_by(v, p); }       \
  P P##_new_concat(P a, P b) { return vx::new_concat(a, b); }

VX_VEC_SEARCHES(vec, double)
VX_VEC_SEARCHES(ivec, int)
VX_VEC_SEARCHES(bvec, byte)
VX_VEC_SEARCHES(cvec, cplx)

int vec_find_sorted(vec v, double x) { return vx::find_sorted(v, x); }
int ivec_find_sorted(ivec v, int x) { return vx::find_sorted(v, x); }
int bvec_find_sorted(bvec v, byte x) { return vx::find_sorted(v, x); }

} // extern "C"
