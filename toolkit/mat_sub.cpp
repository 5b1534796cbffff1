// Submatrices, rows, columns and diagonals of the matrix kinds: extraction
// with its warnings, the setters and the row, column and diagonal copies, as
// thin wrappers over the templates of mat_sub.hpp.
#include <cstring>

#include "mat_sub.hpp"

namespace {

const vx::SubmatrixMessages mat_messages = {
    "Upper row number %d is greater than bottom row %d. Returning an empty matrix.",
    "Left column %d greater than right column %d. Returning an empty matrix."};
// The int and byte texts, with their " ." and "right row", are the documented
// messages, kept word for word.
const vx::SubmatrixMessages int_messages = {"Upper row number %d is greater than bottom row %d . Return void matrix",
                                            "Left column %d greater than right row %d . Return void matrix"};

} // namespace

extern "C" {

// Submatrix extraction and replacement of one kind M.
#define VX_MAT_SUBMATRIX(M, MSG)                                                                                 \
  M M##_get_submatrix(M m, int r1, int c1, int r2, int c2) { return vx::get_submatrix(m, r1, c1, r2, c2, MSG); } \
  M M##_set_submatrix(M m, M s, int r, int c) { return vx::set_submatrix(m, s, r, c); }

// Rows, columns and diagonals of one kind M with rows of kind V.
#define VX_MAT_ROWS_COLS(M, V)                                      \
  V M##_copy_row(V v, M m, int r) { return vx::copy_row(v, m, r); } \
  void M##_copy_col(V v, M m, int c) { vx::copy_col(v, m, c); }     \
  V M##_get_row(M m, int r) { return vx::get_row(m, r); }           \
  V M##_get_col(M m, int c) { return vx::get_col(m, c); }           \
  void M##_set_col(M m, int c, V v) { vx::set_col(m, c, v); }       \
  V M##_get_diag(M m) { return vx::get_diag(m); }                   \
  void M##_diag(M m, V v) { vx::diag(m, v); }                       \
  void M##_set_diag(M m, V v) { vx::set_diag(m, v); }               \
  M M##_new_diag(V v) { return vx::new_diag(v); }

VX_MAT_SUBMATRIX(mat, mat_messages)
VX_MAT_SUBMATRIX(imat, int_messages)
VX_MAT_SUBMATRIX(bmat, int_messages)
VX_MAT_ROWS_COLS(mat, vec)
VX_MAT_ROWS_COLS(imat, ivec)
VX_MAT_ROWS_COLS(bmat, bvec)
VX_MAT_ROWS_COLS(cmat, cvec)

// Element c of every row i below the height receives element i of the array;
// the element size is row 0's.
void Mat_set_col(void *m, int c, const void *array) {
  void **rows = static_cast<void **>(m);
  int h = vx::length(m);
  size_t size = vx::elem_size(rows[0]);
  size_t at = size_t(vx::resolve(c, vx::length(rows[0]))) * size;
  const char *src = static_cast<const char *>(array);
  for (int i = 0; i < h; i++) std::memcpy(static_cast<char *>(rows[i]) + at, src + size_t(i) * size, size);
}

} // extern "C"
