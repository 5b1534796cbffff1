// Internal templates of matrix reductions: sums over the whole matrix, a
// column, every column and the diagonal, and the one rectangle search behind
// every extreme value and its position. Never installed.
#ifndef VEXARO_MAT_STATS_HPP
#define VEXARO_MAT_STATS_HPP

#include "core.hpp"

namespace vx {

// The number of elements h.w as a double. Formed in double, so it stays the
// exact count even where h.w does not fit in an int.
template <class T> inline double count(T *const *m) { return double(height(m)) * double(width(m)); }

// All elements added in row-major order, from zero.
template <class T, class Add> T sum_all(T *const *m, Add add) {
  int h = height(m), w = width(m);
  T s = from_int<T>(0);
  for (int i = 0; i < h; i++) {
    const T *row = m[i];
    for (int j = 0; j < w; j++) s = add(s, row[j]);
  }
  return s;
}

// Elements (0, c) to (h - 1, c) added in order, from zero; c may be `end`.
template <class T, class Add> T col_sum(T *const *m, int c, Add add) {
  int h = height(m);
  c = resolve(c, width(m));
  T s = from_int<T>(0);
  for (int i = 0; i < h; i++) s = add(s, m[i][c]);
  return s;
}

// A new vector of length w holding every column sum. The matrix is walked
// row by row, adding each row into the running sums; every column still
// receives its elements in increasing row order, from zero.
template <class T, class Add> T *cols_sum(T *const *m, Add add) {
  int h = height(m), w = width(m);
  T *s = new_set(from_int<T>(0), w);
  for (int i = 0; i < h; i++) {
    const T *row = m[i];
    for (int j = 0; j < w; j++) s[j] = add(s[j], row[j]);
  }
  return s;
}

// A new vector of length h whose element i is row_sum(row i).
template <class R, class T, class F> R *rows_sum(T *const *m, F row_sum) {
  int h = height(m);
  R *s = new_vec<R>(h);
  for (int i = 0; i < h; i++) s[i] = row_sum(m[i]);
  return s;
}

// The diagonal (i, i), i < min(h, w), converted to R and added from zero.
template <class R, class T, class Add> R diag_sum(T *const *m, Add add) {
  int h = height(m), w = width(m), n = h < w ? h : w;
  R s = from_int<R>(0);
  for (int i = 0; i < n; i++) s = add(s, R(m[i][i]));
  return s;
}

// The extreme of the rectangle [r1, r2) x [c1, c2), scanned column by column
// and, within a column, row by row. An element replaces the running extreme
// only when better(element, best) holds strictly, so the first extreme in
// that order wins; only then are its row and column written. For an empty
// rectangle, or when nothing beats the start value, the start value is
// returned and the positions are left as they were.
template <class T, class Better>
T extreme_rect(T *const *m, int r1, int r2, int c1, int c2, int *row, int *col, T best, Better better) {
  for (int c = c1; c < c2; c++)
    for (int r = r1; r < r2; r++)
      if (better(m[r][c], best)) {
        best = m[r][c];
        *row = r;
        *col = c;
      }
  return best;
}

} // namespace vx

#endif // VEXARO_MAT_STATS_HPP
