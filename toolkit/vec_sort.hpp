// Internal sorting of the vector kinds: the three-way comparators handed to
// qsort, and the in-place and index sorts that the kind functions, the set
// operations and the medians share. Never installed.
#ifndef VEXARO_VEC_SORT_HPP
#define VEXARO_VEC_SORT_HPP

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core.hpp"

namespace vx {

using Comparator = int (*)(const void *, const void *);

// Three-way comparison of two elements: 1 when a > b, 0 when equal, -1
// otherwise (for doubles also whenever either is NaN). Never a subtraction,
// which would overflow for ints far apart. Named leq although it answers
// three ways, as qsort expects: the documented names of the comparators.
template <class T> int leq(const void *a, const void *b) {
  T x = *static_cast<const T *>(a), y = *static_cast<const T *>(b);
  if (x > y) return 1;
  if (x == y) return 0;
  return -1;
}

// The same comparison of the elements that two index-sort slots point to.
template <class T> int leq_index(const void *a, const void *b) {
  return leq<T>(*static_cast<const void *const *>(a), *static_cast<const void *const *>(b));
}

int double_leq(const void *a, const void *b);
int int_leq(const void *a, const void *b);
int byte_leq(const void *a, const void *b);
int double_leq_index(const void *a, const void *b);
int int_leq_index(const void *a, const void *b);
int byte_leq_index(const void *a, const void *b);

// Whether an element has no place in the ascending order: only a double NaN.
template <class T> inline bool unordered(T x) {
  if constexpr (std::is_same_v<T, double>) return std::isnan(x);
  else return false;
}

// Moves the unordered elements behind all others, keeping the others in
// their order, and returns how many others there are. qsort needs a
// comparator that answers consistently, which double_leq does not for NaN,
// so the NaNs are kept out of its reach.
template <class T> int unordered_last(T *v, int n) {
  if constexpr (!std::is_same_v<T, double>) return n;
  int m = 0;
  for (int i = 0; i < n; i++)
    if (!unordered(v[i])) {
      T t = v[m];
      v[m] = v[i];
      v[i] = t;
      m++;
    }
  return m;
}

// In-place sort of a kind with its comparator, unordered elements last.
template <class T> void sort(T *v, Comparator cmp) {
  int m = unordered_last(v, length(v));
  std::qsort(v, size_t(m), sizeof(T), cmp);
}

// The index sort: one buffer of 8-byte slots, slot i holding the address of
// element i, sorted by the pointed-to elements; each slot is then turned back
// into a position stored as int i of the same buffer, which becomes an ivec
// with twice the slot count as capacity. Int i lies within slot i / 2, which
// has been read by then. Elements for which `last` holds are left out of the
// sort and placed behind the others in increasing position.
template <class Last> int *sort_index(const void *v, Comparator cmp, Last last) {
  static_assert(sizeof(const void *) == 2 * sizeof(int), "an address slot holds two ints");
  const int n = length(v);
  const size_t size = elem_size(v);
  const char *base = static_cast<const char *>(v);
  char *buf = static_cast<char *>(__Vec_new_alloc(sizeof(const void *), n, n));
  int m = 0, sorted = 0;
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < n; i++) {
      const void *p = base + size_t(i) * size;
      if (last(p) != (pass == 1)) continue;
      std::memcpy(buf + size_t(m) * sizeof p, &p, sizeof p);
      m++;
    }
    if (pass == 0) sorted = m;
  }
  std::qsort(buf, size_t(sorted), sizeof(const void *), cmp);
  for (int i = 0; i < n; i++) {
    const void *p;
    std::memcpy(&p, buf + size_t(i) * sizeof p, sizeof p);
    int pos = int(size_t(static_cast<const char *>(p) - base) / size);
    std::memcpy(buf + size_t(i) * sizeof(int), &pos, sizeof pos);
  }
  vec_header *h = header(buf);
  h->elem_size = sizeof(int);
  h->length_max = 2 * h->length_max;
  return reinterpret_cast<int *>(buf);
}

// The index sort of a kind with its index comparator, unordered elements last.
template <class T> int *sort_index(const T *v, Comparator cmp) {
  return sort_index(v, cmp, [](const void *p) { return unordered(*static_cast<const T *>(p)); });
}

} // namespace vx

#endif // VEXARO_VEC_SORT_HPP
