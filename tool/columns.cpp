// The field's values in column order as one vector: the value in row r and
// column c at position c * rows + r, the same sequence as the field's
// transpose flattened row after row, built without the transpose.
#include <cstddef>

#include "tool.hpp"

vec column_values_new(mat field) {
  const int rows = mat_height(field), cols = mat_width(field);
  vec v = vec_new(rows * cols);
  // Square tiles keep both the rows read and the stretches written in cache.
  constexpr int tile_side = 16;
  for (int r0 = 0; r0 < rows; r0 += tile_side) {
    int r1 = r0 + tile_side < rows ? r0 + tile_side : rows;
    for (int c0 = 0; c0 < cols; c0 += tile_side) {
      int c1 = c0 + tile_side < cols ? c0 + tile_side : cols;
      for (int c = c0; c < c1; c++) {
        double *out = v + size_t(c) * size_t(rows);
        for (int r = r0; r < r1; r++) out[r] = field[r][c];
      }
    }
  }
  return v;
}
