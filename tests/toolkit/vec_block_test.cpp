// Vectors in a block their owner allocates and grows (toolkit/core.hpp's
// vec_in_block and vec_block_resize): the header the core writes, the
// elements kept through a realloc that moves the block, and the stop when
// the block's size does not fit.
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "toolkit/core.hpp"
#include "toolkit/vec.h"

namespace {

TEST(VecBlock, HeaderAndLayout) {
  EXPECT_EQ(vx::block_bytes(sizeof(double), 10), vx::block_head + 80);
  EXPECT_EQ(vx::block_bytes(sizeof(double), 0), vx::block_head);
  EXPECT_EQ(vx::block_bytes(sizeof(double), size_t(-1) / 8), 0u);
  void *block = std::malloc(vx::block_bytes(sizeof(double), 10));
  ASSERT_NE(block, nullptr);
  vec v = static_cast<vec>(vx::vec_in_block(block, sizeof(double), 10));
  EXPECT_EQ(reinterpret_cast<char *>(v), static_cast<char *>(block) + vx::block_head);
  EXPECT_EQ(vec_length(v), 0);
  EXPECT_EQ(vec_length_max(v), 10);
  EXPECT_EQ(vx::block(v), block);
  EXPECT_EQ(vx::elem_size(v), sizeof(double));
  v = _vec_set_length(v, 10); // within the room: no new block
  EXPECT_EQ(vx::block(v), block);
  for (int i = 0; i < 10; i++) v[i] = i + 0.5;
  vec_delete(v);
}

TEST(VecBlock, ResizeKeepsElementsAndLength) {
  void *block = std::malloc(vx::block_bytes(sizeof(double), 4));
  ASSERT_NE(block, nullptr);
  vec v = static_cast<vec>(vx::vec_in_block(block, sizeof(double), 4));
  v = _vec_set_length(v, 4);
  for (int i = 0; i < 4; i++) v[i] = -1.25 * i;
  // A block grown far enough to leave its place, then shrunk below the length.
  v = static_cast<vec>(vx::vec_block_resize(v, 1 << 20));
  EXPECT_EQ(vec_length(v), 4);
  EXPECT_EQ(vec_length_max(v), 1 << 20);
  EXPECT_EQ(reinterpret_cast<char *>(v), static_cast<char *>(vx::block(v)) + vx::block_head);
  for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], -1.25 * i);
  v[(1 << 20) - 1] = 7;
  v = static_cast<vec>(vx::vec_block_resize(v, 2));
  EXPECT_EQ(vec_length(v), 2);
  EXPECT_EQ(vec_length_max(v), 2);
  EXPECT_EQ(v[1], -1.25);
  vec_delete(v);
}

TEST(VecBlockDeathTest, ResizeBeyondASizeEndsWithTheOutOfMemoryMessage) {
  // Elements so wide that no room of two fits in a size_t.
  alignas(16) static char block[vx::block_head];
  void *v = vx::vec_in_block(block, size_t(1) << 63, 0);
  EXPECT_EXIT(vx::vec_block_resize(v, 2), testing::ExitedWithCode(1),
              "^vexaro: out of memory: cannot allocate a vector of 2 elements of 9223372036854775808 bytes\n$");
}

} // namespace
