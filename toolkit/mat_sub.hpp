// Internal templates of access to parts of a matrix: submatrices, rows,
// columns and the diagonal, written once over the element type. Never
// installed.
#ifndef VEXARO_MAT_SUB_HPP
#define VEXARO_MAT_SUB_HPP

#include "core.hpp"
#include "io/io.h"

namespace vx {

// The messages of a reversed range in a submatrix extraction, each filled
// with the two bounds.
struct SubmatrixMessages {
  const char *rows;
  const char *cols;
};

// Rows r1..r2 and columns c1..c2, all bounds included (each may be `end`),
// copied into a new matrix. A reversed range warns and gives a new 0 x 0
// matrix; the bounds are otherwise the caller's duty.
template <class T> T **get_submatrix(T *const *m, int r1, int c1, int r2, int c2, SubmatrixMessages msg) {
  int h = height(m), w = width(m);
  r1 = resolve(r1, h);
  r2 = resolve(r2, h);
  c1 = resolve(c1, w);
  c2 = resolve(c2, w);
  if (r2 < r1) {
    it_warning(msg.rows, r1, r2);
    return new_mat_set(from_int<T>(0), 0, 0);
  }
  if (c2 < c1) {
    it_warning(msg.cols, c1, c2);
    return new_mat_set(from_int<T>(0), 0, 0);
  }
  int n = r2 - r1 + 1, k = c2 - c1 + 1;
  T **s = new_mat<T>(n, k);
  for (int i = 0; i < n; i++) init(s[i], m[r1 + i] + c1, k);
  return s;
}

// m(r + i, c + j) = s(i, j) over s's height and width; r and c may be `end`.
template <class T> T **set_submatrix(T **m, T *const *s, int r, int c) {
  r = resolve(r, height(m));
  c = resolve(c, width(m));
  int h = height(s), w = width(s);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[r + i][c + j] = s[i][j];
  return m;
}

// v[i] = m(i, c) for every row i; c may be `end`.
template <class T> void copy_col(T *v, T *const *m, int c) {
  int h = height(m);
  c = resolve(c, width(m));
  for (int i = 0; i < h; i++) v[i] = m[i][c];
}

// m(i, c) = v[i] for every row i; c may be `end`.
template <class T> void set_col(T **m, int c, const T *v) {
  int h = height(m);
  c = resolve(c, width(m));
  for (int i = 0; i < h; i++) m[i][c] = v[i];
}

// Row r of m, where r may be `end`.
template <class T> inline T *row_at(T *const *m, int r) { return m[resolve(r, height(m))]; }

// Row r (which may be `end`) copied into v, v's length governing.
template <class T> T *copy_row(T *v, T *const *m, int r) { return static_cast<T *>(__Vec_copy(v, row_at(m, r))); }

// A new vector of length w holding row r (which may be `end`).
template <class T> T *get_row(T *const *m, int r) { return copy_row(new_vec<T>(width(m)), m, r); }

// A new vector of length h holding column c (which may be `end`).
template <class T> T *get_col(T *const *m, int c) {
  T *v = new_vec<T>(height(m));
  copy_col(v, m, c);
  return v;
}

template <class T> inline int diag_length(T *const *m) {
  int h = height(m), w = width(m);
  return h < w ? h : w;
}

template <class T> T *get_diag(T *const *m) {
  int n = diag_length(m);
  T *v = new_vec<T>(n);
  for (int i = 0; i < n; i++) v[i] = m[i][i];
  return v;
}

// m(i, i) = v[i] for i < min(h, w); the other elements stay.
template <class T> void set_diag(T **m, const T *v) {
  int n = diag_length(m);
  for (int i = 0; i < n; i++) m[i][i] = v[i];
}

// m zeroed, then m(i, i) = v[i] for i < min(h, w).
template <class T> void diag(T **m, const T *v) {
  mat_set(m, from_int<T>(0));
  set_diag(m, v);
}

// A new n x n matrix, n the length of v, zero but for v on its diagonal.
template <class T> T **new_diag(const T *v) {
  int n = length(v);
  T **m = new_mat<T>(n, n);
  diag(m, v);
  return m;
}

} // namespace vx

#endif // VEXARO_MAT_SUB_HPP
