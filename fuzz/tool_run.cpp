// Fuzz target of the tool's run on a field: the first two bytes choose the
// field's shape (1 to 16 rows, 1 to 16 columns), the third the significance
// level, the rest is the field file. The field is loaded, and its values are
// taken column by column and tested for outliers, as the tool does; the
// positions must be ascending positions of the value sequence. A file that
// does not load ends with the loader's message and status 1. (The Gaussian fit
// of the histogram has a target of its own, gauss_fit, being a hundred times
// slower.)
#include <string>

#include "engine/engine.hpp"
#include "harness.hpp"
#include "readers/field_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  static const double alphas[] = {1e-6, 0.001, 0.01, 0.05, 0.1, 0.25, 0.5, 0.999};
  const int rows = 1 + data[0] % 16, cols = 1 + data[1] % 16;
  const double alpha = alphas[data[2] % 8];
  const char *path = fuzz::input_path(data + 3, size - 3);
  int n = 0, bad = -1;
  fuzz::Outcome o = fuzz::run([&] {
    mat field = load_TXT(path, rows, cols);
    mat transposed = mat_new_transpose(field);
    vec values = mat_to_vec(transposed);
    mat_delete(transposed);
    ivec idx = outlier_sieve_fn(values, alpha);
    n = vec_length(values);
    for (int k = 0; k < ivec_length(idx) && bad < 0; k++)
      if (idx[k] < 0 || idx[k] >= n || (k > 0 && idx[k] <= idx[k - 1])) bad = k;
    ivec_delete(idx);
    vec_delete(values);
    mat_delete(field);
  });
  if (!o.returned) {
    std::string message = std::string("load_TXT: Problem reading ") + path + "\n";
    fuzz::expect_fatal(o, fuzz::out_text(), {message});
  } else if (n != rows * cols) {
    fuzz::fail("the value sequence holds %d values for a %d x %d field\n", n, rows, cols);
  } else if (bad >= 0) {
    fuzz::fail("outlier position %d is out of order or out of range\n", bad);
  }
  return 0;
}
