// The vector and matrix containers: layout, growth, moves, the row pool,
// `end`, equality and conversions, through the public headers; the growth
// rule also directly, for lengths too long to allocate in a test.
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/core.hpp"
#include "toolkit/mat.h"

namespace {

// Builds small vectors and matrices, applies one operation at a time, and reads back length, room,
// elements and sometimes the pointer itself. An operation that may move its container returns the
// handle to use from then on, so the tests store that result, or compare it with the old handle to
// prove that nothing moved. Rows given to a matrix are freed with it and not by the test.
bool aligned16(const void *p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

TEST(VecContainer, PushGrowthFollowsTheThirdPlusOneRule) {
  // Room after a push onto length L with full room is (4L)/3 + 1.
  vec v = vec_new(0);
  EXPECT_EQ(vec_length(v), 0);
  EXPECT_EQ(vec_length_max(v), 0);
  std::vector<int> rooms;
  for (int i = 0; i < 10; i++) {
    v = _vec_push(v, i);
    rooms.push_back(vec_length_max(v));
    ASSERT_TRUE(aligned16(v));
  }
  // The room grows only when the vector is full: at lengths 0, 1, 2 and 3 it becomes 1, 2, 3 and
  // 5, the push at length 4 still fits, then length 5 gives 20/3 + 1 = 7 and length 7 gives 28/3 +
  // 1 = 10.
  EXPECT_EQ(rooms, (std::vector<int>{1, 2, 3, 5, 5, 7, 7, 10, 10, 10}));
  for (int i = 0; i < 10; i++) EXPECT_EQ(v[i], i);
  vec_delete(v);

  // One push onto a full vector of length L.
  struct Case {
    int length, room;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 5}, {4, 6}, {6, 9}, {30, 41}};
  // A vector from ivec_new has no spare room, so each push here must grow it. This reaches full
  // lengths that the run above skips, such as 4, with 16/3 + 1 = 6, and 30, with 120/3 + 1 = 41.
  for (const Case &c : cases) {
    ivec w = _ivec_push(ivec_new(c.length), 1);
    EXPECT_EQ(ivec_length(w), c.length + 1) << c.length;
    EXPECT_EQ(ivec_length_max(w), c.room) << c.length;
    ivec_delete(w);
  }
}

TEST(VecContainer, GrowthRuleNeverWrapsForLongVectors) {
  // 4 * 536870911 is the last product that fits an int; for 536870912 it is 2^31, so a rule
  // computed in int would wrap there. Near the top the result is held at INT_MAX, since 4L/3 + 1
  // itself would not fit.
  struct Case {
    int length, room;
  } cases[] = {{0, 1}, {6, 9}, {536870911, 715827882}, {536870912, 715827883}, {INT_MAX - 1, INT_MAX}};
  for (const Case &c : cases) EXPECT_EQ(vx::grown_room(c.length), c.room) << c.length;
}

TEST(VecContainer, SetLengthAndRoom) {
  ivec v = ivec_new_alloc(2, 10);
  v[0] = 7;
  v[1] = 8;
  EXPECT_EQ(ivec_length(v), 2);
  EXPECT_EQ(ivec_length_max(v), 10);
  // 8 is within the room of 10, so the vector stays where it is and only its length changes.
  ivec same = _ivec_set_length(v, 8);
  EXPECT_EQ(same, v);
  EXPECT_EQ(ivec_length(v), 8);
  v = _ivec_set_length(v, 2);
  // 11 exceeds the room of 10, so the old handle v must not be used after this call. The room
  // becomes exactly 11, not the 14 that the push rule would give a full vector of 10, and the two
  // elements are carried over.
  ivec moved = _ivec_set_length(v, 11);
  EXPECT_EQ(ivec_length(moved), 11);
  EXPECT_EQ(ivec_length_max(moved), 11);
  EXPECT_EQ(moved[0], 7);
  EXPECT_EQ(moved[1], 8);
  ivec_delete(moved);

  vec r = vec_new_alloc(3, 10);
  EXPECT_EQ(_vec_set_length_max(r, 2), r); // n <= length: nothing changes
  EXPECT_EQ(vec_length_max(r), 10);
  r = _vec_set_length_max(r, 5); // length < n < room: the room shrinks to n
  EXPECT_EQ(vec_length_max(r), 5);
  EXPECT_EQ(vec_length(r), 3);
  // A clone gets room for its 3 elements only, not the 5 of its source.
  vec c = vec_clone(r);
  EXPECT_EQ(vec_length_max(c), 3);
  vec_delete(c);
  vec_delete(r);
}

TEST(VecContainer, InsertDeletePop) {
  double a[] = {1, 2, 3};
  vec v = vec_init(vec_new(3), a, 3);
  v = _vec_ins(v, 1, 9);
  // Position 4 equals the length after the first insertion, so this insertion appends: {1, 9, 2,
  // 3} becomes {1, 9, 2, 3, 8}.
  v = _vec_ins(v, 4, 8);
  EXPECT_EQ(vec_length(v), 5);
  double want[] = {1, 9, 2, 3, 8};
  for (int i = 0; i < 5; i++) EXPECT_EQ(v[i], want[i]);
  // Removing elements changes the length alone. Deleting index 0 and popping the 8 leaves {9, 2,
  // 3}, and the room is still this value even after vec_void empties the vector.
  int room = vec_length_max(v);
  vec_del(v, 0);
  vec_pop(v);
  EXPECT_EQ(vec_length(v), 3);
  EXPECT_EQ(vec_length_max(v), room);
  EXPECT_EQ(v[0], 9);
  // vec_head reads the last element, not the first.
  EXPECT_EQ(vec_head(v), 3);
  vec_void(v);
  EXPECT_EQ(vec_length(v), 0);
  EXPECT_EQ(vec_length_max(v), room);
  vec_delete(v);
}

TEST(VecContainer, EndResolvesToTheLastElement) {
  double a[] = {0, 1, 2, 3, 4};
  vec v = vec_init(vec_new(5), a, 5);
  // Both bounds are inclusive, so 2 to end takes indexes 2, 3 and 4.
  vec s = vec_get_subvector(v, 2, end);
  ASSERT_EQ(vec_length(s), 3);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[2], 4);
  vec last = vec_get_subvector(v, end, end);
  ASSERT_EQ(vec_length(last), 1);
  EXPECT_EQ(last[0], 4);
  EXPECT_EQ(__vec(v, end), v + 4);

  vec_set_between(v, 1, end, -1);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(v[4], -1);
  vec_set_subvector(v, last, end); // written starting at the last element
  EXPECT_EQ(v[4], 4);
  vec_delete(s);
  vec_delete(last);
  vec_delete(v);
}

TEST(VecContainer, Equality) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  vec a = vec_new_set(nan, 2), b = vec_new_set(nan, 2);
  // The comparison is numeric, and a NaN is not equal to itself, so two vectors with the same
  // contents still differ here.
  EXPECT_EQ(vec_eq(a, b), 0);
  vec e1 = vec_new(0), e2 = vec_new_void();
  // Two empty vectors are equal however they were made; vectors of different lengths are not.
  EXPECT_EQ(vec_eq(e1, e2), 1);
  EXPECT_EQ(vec_eq(a, e1), 0);
  cvec c1 = cvec_new_set(cplx{1, 2}, 1), c2 = cvec_new_set(cplx{1, 3}, 1);
  EXPECT_EQ(cvec_eq(c1, c2), 0);
  c2[0].i = 2;
  EXPECT_EQ(cvec_eq(c1, c2), 1);
  cvec_ones(c1);
  EXPECT_TRUE(ceq(c1[0], cplx_1));
  ivec x = ivec_new_set(1, 3), y = ivec_new_set(2, 2);
  EXPECT_EQ(ivec_geq(x, y), 1); // no element greater, and at least as long
  EXPECT_EQ(ivec_geq(y, x), 0); // an element greater
  vec_delete(a), vec_delete(b), vec_delete(e1), vec_delete(e2);
  cvec_delete(c1), cvec_delete(c2), ivec_delete(x), ivec_delete(y);
}

TEST(VecContainer, EmptyConstants) {
  EXPECT_EQ(vec_length(vec_null), 0);
  EXPECT_EQ(bvec_length_max(bvec_null), 0);
  vec_delete(vec_null);
  // A push onto the constant must build a new vector, with room 0/3 + 1 = 1, and leave the
  // constant itself at length 0 for its other users.
  vec v = _vec_push(vec_null, 5);
  EXPECT_NE(v, vec_null);
  EXPECT_EQ(vec_length(v), 1);
  EXPECT_EQ(vec_length_max(v), 1);
  EXPECT_EQ(vec_length(vec_null), 0);
  vec_delete(v);
  cvec z = cvec_new_zeros(4);
  EXPECT_TRUE(aligned16(z));
  EXPECT_TRUE(ceq(z[3], cplx_0));
  cvec_delete(z);
}

// The out-of-memory stop every allocation shares: one line on standard
// error, exit status 1.
TEST(VecContainerDeath, OutOfMemoryStopWritesOneLineAndExits) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The
  // pattern is anchored at both ends, so extra text on standard error fails the test.
  EXPECT_EXIT(vx::out_of_memory(": cannot allocate a vector of %d elements of %zu bytes\n", 7, size_t(16)),
              testing::ExitedWithCode(1),
              "^vexaro: out of memory: cannot allocate a vector of 7 elements of 16 bytes\n$");
  EXPECT_EXIT(vx::out_of_memory(" in it_vfprintf\n"), testing::ExitedWithCode(1),
              "^vexaro: out of memory in it_vfprintf\n$");
}

// The first row sets the width, so no later row may be longer. An empty list gives a 0 by 0
// matrix. The caller deletes the result.
mat from_rows(std::vector<std::vector<double>> rows) {
  mat m = mat_new(int(rows.size()), rows.empty() ? 0 : int(rows[0].size()));
  for (size_t i = 0; i < rows.size(); i++)
    for (size_t j = 0; j < rows[i].size(); j++) m[i][j] = rows[i][j];
  return m;
}

TEST(MatContainer, SizesAndRowPool) {
  mat e = mat_new(0, 0);
  EXPECT_EQ(mat_height(e), 0);
  EXPECT_EQ(mat_width(e), 0);
  // Even a matrix of height 0 keeps room for one row, and the one below also remembers its width
  // of 5.
  EXPECT_EQ(mat_height_max(e), 1);
  EXPECT_EQ(mat_is_void(e), 1);
  mat_delete(e);
  mat w = mat_new(0, 5);
  EXPECT_EQ(mat_width(w), 5);
  EXPECT_EQ(mat_is_void(w), 1);
  mat_delete(w);

  mat m = mat_new_set(3.0, 4, 3);
  m[2][1] = 7;
  vec row3 = m[3];
  // Lowering the height only puts rows 2 and 3 out of use. They stay allocated with their
  // contents, so going back to 4 finds the 7 and the same row pointer again.
  m = _mat_set_height(m, 2);
  EXPECT_EQ(mat_height(m), 2);
  EXPECT_EQ(mat_height_max(m), 4);
  mat same = _mat_set_height(m, 4);
  EXPECT_EQ(same, m);
  EXPECT_EQ(m[2][1], 7);
  EXPECT_EQ(m[3], row3);
  // 6 exceeds the room of 4, so the matrix may move, but its existing rows do not: m[3] is still
  // the same vector. The added rows get the matrix's width of 3.
  m = _mat_set_height(m, 6);
  EXPECT_EQ(mat_height(m), 6);
  EXPECT_EQ(m[3], row3);
  EXPECT_EQ(vec_length(m[5]), 3);
  EXPECT_EQ(vec_length_max(m[5]), 3);
  m = _mat_set_height_max(m, 8);
  EXPECT_EQ(mat_height_max(m), 8);
  EXPECT_EQ(mat_height(m), 6);
  mat_delete(m);
}

TEST(MatContainer, RowInsertionGrowsAndOwnsTheRow) {
  mat m = mat_new(0, 2);
  std::vector<int> maxes;
  for (int i = 0; i < 3; i++) {
    // The matrix takes over the new row, so the test must not delete it. The first push uses the
    // one row of room that an empty matrix has.
    m = __mat_push_row(m, vec_new_set(i, 2));
    maxes.push_back(mat_height_max(m));
  }
  EXPECT_EQ(maxes, (std::vector<int>{1, 2, 3}));
  // The rows now hold 9, 0, 1 and 2. Deleting row 1 moves the 1 and the 2 up and puts the removed
  // vector in slot 3, just past the new height, where it can be used again.
  m = __mat_ins_row(m, 0, vec_new_set(9, 2));
  EXPECT_EQ(mat_height(m), 4);
  EXPECT_EQ(m[0][0], 9);
  EXPECT_EQ(m[3][1], 2);
  vec removed = m[1];
  __mat_del_row(m, 1);
  EXPECT_EQ(mat_height(m), 3);
  EXPECT_EQ(m[3], removed); // kept as a spare row
  EXPECT_EQ(m[1][0], 1);
  __mat_pop_row(m);
  EXPECT_EQ(mat_height(m), 2);
  mat_delete(m);
}

TEST(MatContainer, FlattenRebuildTransposeConvert) {
  mat m = from_rows({{1, 2, 3}, {4, 5, 6}});
  vec v = mat_to_vec(m);
  ASSERT_EQ(vec_length(v), 6);
  for (int i = 0; i < 6; i++) EXPECT_EQ(v[i], i + 1);
  // Only full rows are built: 6 elements at width 4 give one row, and the last two are left out.
  mat r = vec_to_mat(v, 4);
  EXPECT_EQ(mat_height(r), 1);
  EXPECT_EQ(mat_width(r), 4);
  EXPECT_EQ(r[0][3], 4);
  mat t = mat_new_transpose(m);
  EXPECT_EQ(mat_height(t), 3);
  EXPECT_EQ(mat_width(t), 2);
  EXPECT_EQ(t[2][1], 6);
  vec col = mat_to_vec(t); // column order of the field
  double want[] = {1, 4, 2, 5, 3, 6};
  for (int i = 0; i < 6; i++) EXPECT_EQ(col[i], want[i]);

  mat sq = from_rows({{1, 2}, {3, 4}});
  _mat_transpose(sq);
  EXPECT_EQ(sq[0][1], 3);
  EXPECT_EQ(sq[1][0], 2);

  mat f = from_rows({{-2.7, 2.7}, {std::nan(""), 3e10}});
  // Conversion truncates toward zero, so -2.7 gives -2. A NaN, or a value outside the int range
  // such as 3e10, gives INT_MIN.
  imat i = mat_to_imat(f);
  EXPECT_EQ(i[0][0], -2);
  EXPECT_EQ(i[0][1], 2);
  EXPECT_EQ(i[1][0], INT_MIN);
  EXPECT_EQ(i[1][1], INT_MIN);
  mat back = imat_to_mat(i);
  EXPECT_EQ(back[0][0], -2.0);

  // The bounds are inclusive and run from row 1, column 0 to the last row and column, so only row
  // 1 is zeroed. The swaps then take the 3 from [0][2] to [0][0] and on to [1][0].
  mat_set_between(m, 1, 0, end, end, 0);
  EXPECT_EQ(m[0][2], 3);
  EXPECT_EQ(m[1][0], 0);
  EXPECT_EQ(m[1][2], 0);
  mat_swap_cols(m, 0, 2);
  EXPECT_EQ(m[0][0], 3);
  mat_swap_rows(m, 0, 1);
  EXPECT_EQ(m[1][0], 3);

  for (mat x : {m, r, t, sq, f, back}) mat_delete(x);
  imat_delete(i);
  vec_delete(v);
  vec_delete(col);
}

TEST(MatContainer, NumericAndByteEquality) {
  mat a = from_rows({{1, std::nan("")}}), b = mat_clone(a);
  // mat_eq compares values and Mat_eq compares bytes, so they disagree both ways: a copied NaN has
  // equal bytes but is not equal to itself, while 0 and -0 are equal but differ in the sign bit.
  EXPECT_EQ(mat_eq(a, b), 0);
  EXPECT_EQ(Mat_eq(a, b), 1);
  b[0][1] = 0;
  a[0][1] = -0.0;
  EXPECT_EQ(mat_eq(a, b), 1);
  EXPECT_EQ(Mat_eq(a, b), 0);
  mat id = mat_new_eye(3);
  EXPECT_EQ(id[2][2], 1);
  EXPECT_EQ(id[2][1], 0);
  mat z = mat_new_zeros(256, 3);
  EXPECT_EQ(mat_height(z), 256);
  EXPECT_EQ(z[255][2], 0);
  for (mat x : {a, b, id, z}) mat_delete(x);
}

} // namespace
