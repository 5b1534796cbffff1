// Matrices written out row by row in the matrix tests: {{1, 2}, {3, 4}}.
#ifndef VEXARO_TESTS_MAT_ROWS_HPP
#define VEXARO_TESTS_MAT_ROWS_HPP

#include <initializer_list>

#include "toolkit/mat.h"

using Rows = std::initializer_list<std::initializer_list<double>>;
using IRows = std::initializer_list<std::initializer_list<int>>;

// Asks the given allocator for a matrix as wide as the first row (0 by 0 for an empty list) and
// fills it row by row; no row may be longer than the first, and the caller deletes the result.
template <class M, class T> M make(std::initializer_list<std::initializer_list<T>> rows, M (*alloc)(int, int)) {
  int h = int(rows.size()), w = h ? int(rows.begin()->size()) : 0;
  M m = alloc(h, w);
  int i = 0;
  for (auto &r : rows) {
    int j = 0;
    for (T x : r) m[i][j++] = x;
    i++;
  }
  return m;
}
inline mat mat_of(Rows r) { return make<mat, double>(r, mat_new); }
inline imat imat_of(IRows r) { return make<imat, int>(r, imat_new); }

#endif // VEXARO_TESTS_MAT_ROWS_HPP
