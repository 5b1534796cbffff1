// The grown flags of --mask and --clean (local_grow.hpp). The square of
// side 2R + 1 around each outlier is the product of two intervals, so the
// field is widened first along each row and then along each column; each
// widening finds, for every place, the nearest marked place before it and
// after it in one pass each way. The work is four passes over the field
// whatever R and however many outliers, where drawing each square would
// take (2R + 1)^2 a outlier.
#include "cli/local_grow.hpp"

#include <climits>
#include <cstddef>

#include "cli/mask_file.hpp"
#include "engine/out_of_memory.hpp"

namespace {

// The bits of one place while the field widens.
constexpr uint8_t marked = 1, near_in_row = 2, near = 4;

} // namespace

std::vector<uint8_t> result_flags(const vx_analysis_result *r) {
  const int rows = r->rows, cols = r->cols;
  std::vector<uint8_t> flags;
  or_out_of_memory("the mask", [&] { flags.assign(size_t(rows) * size_t(cols), mask_kept); });
  const auto set = [&](const int *positions, int n, uint8_t flag) {
    for (int k = 0; k < n; k++) flags[size_t(positions[k] % rows) * size_t(cols) + size_t(positions[k] / rows)] = flag;
  };
  set(r->outlier_positions, r->n_outliers, mask_outlier);
  set(r->nan_positions, r->n_nan, mask_nonfinite);
  set(r->infinite_positions, r->n_infinite, mask_nonfinite);
  set(r->ignored_positions, r->n_ignored, mask_ignored);
  return flags;
}

void grow_flags(std::vector<uint8_t> &flags, int rows, int cols, const int *outliers, int n_outliers, int grow) {
  if (grow <= 0 || n_outliers <= 0) return;
  std::vector<uint8_t> bits;
  std::vector<long long> before, after;
  or_out_of_memory("the grown mask", [&] {
    bits.assign(size_t(rows) * size_t(cols), 0);
    before.assign(size_t(cols), LLONG_MIN / 2);
    after.assign(size_t(cols), LLONG_MAX / 2);
  });
  const long long g = grow;
  for (int k = 0; k < n_outliers; k++)
    bits[size_t(outliers[k] % rows) * size_t(cols) + size_t(outliers[k] / rows)] = marked;
  // Along each row: near_in_row where a marked place lies within g columns.
  for (int r = 0; r < rows; r++) {
    uint8_t *line = bits.data() + size_t(r) * size_t(cols);
    long long last = LLONG_MIN / 2;
    for (int c = 0; c < cols; c++) {
      if (line[c] & marked) last = c;
      if (c - last <= g) line[c] |= near_in_row;
    }
    long long next = LLONG_MAX / 2;
    for (int c = cols - 1; c >= 0; c--) {
      if (line[c] & marked) next = c;
      if (next - c <= g) line[c] |= near_in_row;
    }
  }
  // Along each column, row by row with the nearest rows of every column
  // kept: near where a place near_in_row lies within g rows.
  for (int r = 0; r < rows; r++) {
    uint8_t *line = bits.data() + size_t(r) * size_t(cols);
    for (int c = 0; c < cols; c++) {
      if (line[c] & near_in_row) before[size_t(c)] = r;
      if (r - before[size_t(c)] <= g) line[c] |= near;
    }
  }
  for (int r = rows - 1; r >= 0; r--) {
    uint8_t *line = bits.data() + size_t(r) * size_t(cols);
    for (int c = 0; c < cols; c++) {
      if (line[c] & near_in_row) after[size_t(c)] = r;
      if (after[size_t(c)] - r <= g) line[c] |= near;
    }
  }
  for (size_t p = 0; p < flags.size(); p++)
    if (flags[p] == mask_kept && (bits[p] & near)) flags[p] = mask_grown;
}
