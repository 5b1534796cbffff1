// Fuzz target of the running median: the fast form (on the cut into tiles
// and the thread count the input picks, and on its own cut) must give the
// plain form's medians bit for bit. Byte 0 picks the window (odd, 3 to
// 255), byte 1 the field's height (1 to 64; at most 256 values in all), byte 2 the tiles' height and
// the threads, byte 3 the tiles' width, byte 4 how the rest reads: as raw
// doubles (NaN, infinities, subnormals and extremes included), or one value
// a byte from a small set full of ties, zeros of both signs, NaN and
// infinities, so that equal values and empty windows are common.
#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/median_filter.hpp"
#include "engine/plain_forms.hpp"
#include "harness.hpp"

namespace {

double small_value(uint8_t b) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  static const double set[16] = {
      0.0, -0.0, 1.0, -1.0,    2.0,      0.5,          std::numeric_limits<double>::quiet_NaN(),
      inf, -inf, 3.0, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, 1.0 + DBL_EPSILON,
      7.0, 1.0};
  return set[b % 16];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  const int k = 3 + 2 * (data[0] % 127);
  const int rows = 1 + data[1] % 64;
  const MedianTiles tiles{1 + data[2] % 16, 1 + data[3] % 16};
  const int threads = 1 + (data[2] >> 4) % 3;
  const bool raw = data[4] & 1;
  const uint8_t *rest = data + 5;
  const size_t bytes = size - 5;
  const size_t count = raw ? bytes / sizeof(double) : bytes;
  // At most 256 values, so that the plain form's sort of every window
  // (up to the whole field at each position) stays quick.
  const int cols = int(count / size_t(rows));
  if (cols < 1 || size_t(rows) * size_t(cols) > 256) return 0;
  const size_t n = size_t(rows) * size_t(cols);
  std::vector<double> values(n), want(n), got(n), whole(n);
  for (size_t i = 0; i < n; i++) {
    if (raw) std::memcpy(&values[i], rest + 8 * i, 8);
    else values[i] = small_value(rest[i]);
  }
  if (plain::median_background(values.data(), rows, cols, k, want.data()) != median_ok)
    fuzz::fail("plain form refused a %d x %d field with k %d\n", rows, cols, k);
  if (median_background_tiled(values.data(), rows, cols, k, threads, tiles, got.data()) != median_ok)
    fuzz::fail("fast form refused a %d x %d field with k %d\n", rows, cols, k);
  if (median_background(values.data(), rows, cols, k, 1, whole.data()) != median_ok)
    fuzz::fail("fast form refused a %d x %d field with k %d\n", rows, cols, k);
  for (size_t i = 0; i < n; i++) {
    if (std::memcmp(&got[i], &want[i], 8) != 0 || std::memcmp(&whole[i], &want[i], 8) != 0)
      fuzz::fail("%d x %d field, k %d, tiles %d x %d, %d threads: row %zu column %zu: %a and %a, plain %a\n", rows,
                 cols, k, tiles.rows, tiles.cols, threads, i % size_t(rows), i / size_t(rows), got[i], whole[i],
                 want[i]);
  }
  return 0;
}
