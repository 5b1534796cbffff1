// Internal templates of the set operations on vectors: distinct values,
// union and intersection, as sorted merges for vec and ivec and as counting
// tables for bvec. Never installed.
#ifndef VEXARO_VEC_SETS_HPP
#define VEXARO_VEC_SETS_HPP

#include <cstdint>

#include "vec_sort.hpp"

namespace vx {

// The order of the sorted vectors merged below: ascending, and a NaN after
// every number (where the sort puts it), so that a NaN never stops a merge
// or hides a number behind it.
template <class T> inline bool before(T x, T y) { return x < y || (unordered(y) && !unordered(x)); }

template <class T> inline void append(T *v, T x) { v[header(v)->length++] = x; }

// The distinct values of v in ascending order: a sorted clone, keeping its
// first element and every element that differs from its predecessor.
template <class T> T *new_unique(const T *v, Comparator cmp) {
  int n = length(v);
  T *s = new_vec<T>(n);
  init(s, v, n);
  sort(s, cmp);
  int c = 0;
  for (int i = 0; i < n; i++)
    if (i == 0 || s[i] != s[i - 1]) c++;
  T *r = new_alloc<T>(0, c);
  for (int i = 0; i < n; i++)
    if (i == 0 || s[i] != s[i - 1]) append(r, s[i]);
  release(s);
  return r;
}

// The values occurring in a or b, merged from their distinct values. When
// neither goes before the other (equal values, or a NaN on each side) the
// value of a is taken once and both advance.
template <class T> T *new_union(const T *a, const T *b, Comparator cmp) {
  T *x = new_unique(a, cmp), *y = new_unique(b, cmp);
  int nx = length(x), ny = length(y), i = 0, j = 0;
  T *r = new_alloc<T>(0, nx + ny);
  while (i < nx && j < ny) {
    if (before(x[i], y[j])) append(r, x[i++]);
    else if (before(y[j], x[i])) append(r, y[j++]);
    else {
      append(r, x[i++]);
      j++;
    }
  }
  while (i < nx) append(r, x[i++]);
  while (j < ny) append(r, y[j++]);
  release(x);
  release(y);
  return r;
}

// The values occurring in both a and b, by walking their distinct values
// together. Once both walks reach NaNs nothing further can be equal.
template <class T> T *new_intersection(const T *a, const T *b, Comparator cmp) {
  T *x = new_unique(a, cmp), *y = new_unique(b, cmp);
  int nx = length(x), ny = length(y), i = 0, j = 0;
  T *r = new_alloc<T>(0, nx < ny ? nx : ny);
  while (i < nx && j < ny) {
    if (before(x[i], y[j])) i++;
    else if (before(y[j], x[i])) j++;
    else if (same(x[i], y[j])) {
      append(r, x[i++]);
      j++;
    } else {
      break;
    }
  }
  release(x);
  release(y);
  return r;
}

// ---- bytes, through a table of counts per byte value ----

struct ByteTable {
  int64_t count[256] = {};
  void add(const byte *v) {
    int n = length(v);
    for (int i = 0; i < n; i++) count[v[i]]++;
  }
  // A new bvec of every byte value whose count satisfies `keep`, ascending.
  template <class Keep> byte *emit(Keep keep) const {
    int c = 0;
    for (int x = 0; x < 256; x++)
      if (keep(count[x])) c++;
    byte *r = new_alloc<byte>(0, c);
    for (int x = 0; x < 256; x++)
      if (keep(count[x])) append(r, byte(x));
    return r;
  }
};

inline bool positive(int64_t c) { return c > 0; }

inline byte *new_unique(const byte *v) {
  ByteTable t;
  t.add(v);
  return t.emit(positive);
}

inline byte *new_union(const byte *a, const byte *b) {
  ByteTable t;
  t.add(a);
  t.add(b);
  return t.emit(positive);
}

// Counts the first vector, marks with -1 every counted value that the second
// holds, and emits the marked values.
inline byte *new_intersection(const byte *a, const byte *b) {
  ByteTable t;
  t.add(a);
  int n = length(b);
  for (int i = 0; i < n; i++)
    if (t.count[b[i]] > 0) t.count[b[i]] = -1;
  return t.emit([](int64_t c) { return c == -1; });
}

} // namespace vx

#endif // VEXARO_VEC_SETS_HPP
