// Internal templates of the order-based vector operations other than sorting
// and sets: selection of the k smallest or largest, reversal, searching,
// counting and replacing, the sorted search, gathering and concatenation.
// Never installed.
#ifndef VEXARO_VEC_SELECT_HPP
#define VEXARO_VEC_SELECT_HPP

#include "core.hpp"

namespace vx {

// ---- selection ----

// The at most k entries of positions a..b that come first under `before`,
// by a recursive merge that keeps at most k entries at every level. An entry
// is what `entry(p)` gives for position p (its value or p itself);
// `before(l, r)` says whether entry l of the left half goes ahead of entry r
// of the right half, so a tie, or a comparison with NaN, takes the right
// half's entry first. The caller has checked k >= 1.
template <class E, class Entry, class Before> E *merge_select(int k, int a, int b, Entry entry, Before before) {
  if (a > b) return new_vec<E>(0);
  if (a == b) {
    E *r = new_vec<E>(1);
    r[0] = entry(a);
    return r;
  }
  int m = a + (b - a) / 2; // (a + b) / 2 for 0 <= a <= b, without overflow
  E *l = merge_select<E>(k, a, m, entry, before);
  E *rt = merge_select<E>(k, m + 1, b, entry, before);
  int nl = length(l), nr = length(rt);
  int c = nl + nr > k ? k : nl + nr;
  E *r = new_vec<E>(c);
  for (int o = 0, i = 0, j = 0; o < c; o++) {
    bool take_left = j == nr || (i < nl && before(l[i], rt[j]));
    r[o] = take_left ? l[i++] : rt[j++];
  }
  release(l);
  release(rt);
  return r;
}

// The k first values of v[a..b] under the strict order `less` (std::less
// for the smallest, std::greater for the largest). k <= 0 keeps nothing.
template <class T, class Less> T *k_select(const T *v, int k, int a, int b, Less less) {
  if (k <= 0) return new_vec<T>(0);
  return merge_select<T>(
      k, a, b, [v](int p) { return v[p]; }, less);
}

// The same selection giving positions in v instead of values.
template <class T, class Less> int *k_select_index(const T *v, int k, int a, int b, Less less) {
  if (k <= 0) return new_vec<int>(0);
  return merge_select<int>(
      k, a, b, [](int p) { return p; }, [v, less](int l, int r) { return less(v[l], v[r]); });
}

// ---- reversal ----

template <class T> void reverse(T *v) {
  int n = length(v);
  for (int i = 0; i < n / 2; i++) {
    T t = v[i];
    v[i] = v[n - 1 - i];
    v[n - 1 - i] = t;
  }
}

template <class T> T *new_reverse(const T *v) {
  int n = length(v);
  T *w = new_vec<T>(n);
  for (int i = 0; i < n; i++) w[i] = v[n - 1 - i];
  return w;
}

// ---- searching, counting and replacing ----

template <class T> int find_first(const T *v, T x) {
  int n = length(v);
  for (int i = 0; i < n; i++)
    if (same(v[i], x)) return i;
  return NULL_INDEX;
}

template <class T> int count(const T *v, T x) {
  int n = length(v), c = 0;
  for (int i = 0; i < n; i++)
    if (same(v[i], x)) c++;
  return c;
}

template <class T> int *find(const T *v, T x) {
  int n = length(v);
  int *r = new_vec<int>(count(v, x));
  for (int i = 0, c = 0; i < n; i++)
    if (same(v[i], x)) r[c++] = i;
  return r;
}

template <class T> int *replace(T *v, T x, T y) {
  int *r = find(v, x);
  int c = length(r);
  for (int k = 0; k < c; k++) v[r[k]] = y;
  return r;
}

// Bisection in an ascending vector: the position of an element equal to x
// if there is one, else the position where x would be inserted.
template <class T> int find_sorted(const T *v, T x) {
  int n = length(v);
  if (n == 0) return 0;
  int hi = n - 1;
  if (x > v[hi]) return n;
  int lo = 0;
  while (lo < hi - 1) {
    int mid = lo + (hi - lo) / 2;
    if (v[mid] > x) hi = mid;
    else lo = mid;
  }
  return v[lo] >= x ? lo : hi;
}

// ---- gathering and concatenation ----

template <class T> T *index_by(const T *v, const int *p) {
  int n = length(p);
  T *w = new_vec<T>(n);
  for (int i = 0; i < n; i++) w[i] = v[p[i]];
  return w;
}

template <class T> T *new_concat(const T *a, const T *b) {
  int na = length(a), nb = length(b);
  T *w = new_vec<T>(na + nb);
  init(w, a, na);
  init(w + na, b, nb);
  return w;
}

} // namespace vx

#endif // VEXARO_VEC_SELECT_HPP
