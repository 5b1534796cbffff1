// Fuzz target of the tool's histogram and Gaussian fit: the first byte chooses
// the field's width (1 to 16 values per row), the rest are its values as raw
// doubles, row after row (NaN, infinities and extremes included, which no
// text needs to spell). get_gauss_fit must end, and its correlation
// coefficient must lie in -1..1 or be NaN.
#include <cstring>

#include "engine/engine.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 + sizeof(double)) return 0;
  const int cols = 1 + data[0] % 16;
  const int values = int((size - 1) / sizeof(double));
  const int rows = values / cols;
  if (rows == 0 || rows > 64) return 0;
  double corr = 0;
  fuzz::Outcome o = fuzz::run([&] {
    mat field = mat_new(rows, cols);
    for (int k = 0; k < rows * cols; k++) std::memcpy(&field[k / cols][k % cols], data + 1 + 8 * k, 8);
    mat hist = mat_new_zeros(256, 3);
    corr = get_gauss_fit(field, hist);
    mat_delete(hist);
    mat_delete(field);
  });
  if (!o.returned) fuzz::fail("get_gauss_fit ended the program with status %d\n", o.status);
  if (corr < -1 - 1e-9 || corr > 1 + 1e-9) fuzz::fail("correlation coefficient %g\n", corr);
  return 0;
}
