// The field's values in column order, against the transpose flattened row
// after row, for fields of every shape around the tile size.
#include <gtest/gtest.h>

#include "tool/tool.hpp"

namespace {

TEST(Columns, SameAsTheTransposeFlattened) {
  int sizes[] = {1, 2, 3, 31, 32, 33, 65, 100};
  for (int rows : sizes)
    for (int cols : sizes) {
      mat field = mat_new(rows, cols);
      for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) field[r][c] = r * 1000.0 + c;
      mat t = mat_new_transpose(field);
      vec want = mat_to_vec(t), got = column_values_new(field);
      ASSERT_EQ(vec_length(got), rows * cols);
      for (int i = 0; i < rows * cols; i++) ASSERT_EQ(got[i], want[i]) << rows << " x " << cols << " at " << i;
      vec_delete(want);
      vec_delete(got);
      mat_delete(t);
      mat_delete(field);
    }
}

} // namespace
