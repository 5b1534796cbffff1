// Fuzz target of the tool's field loader: the first two bytes choose the field's
// shape (1 to 16 rows, 1 to 16 columns), the rest is the field file. A file that
// loads gives a matrix of that shape; any other ends with the loader's message
// and status 1.
#include <string>

#include "harness.hpp"
#include "tool/tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int rows = 1 + data[0] % 16, cols = 1 + data[1] % 16;
  const char *path = fuzz::input_path(data + 2, size - 2);
  int height = -1, width = -1;
  fuzz::Outcome o = fuzz::run([&] {
    mat m = load_TXT(path, rows, cols);
    height = mat_height(m);
    width = mat_width(m);
    mat_delete(m);
  });
  if (o.returned) {
    if (height != rows || width != cols) fuzz::fail("load_TXT gave %d x %d for %d x %d\n", height, width, rows, cols);
    return 0;
  }
  std::string message = std::string("load_TXT: Problem reading ") + path + "\n";
  fuzz::expect_fatal(o, fuzz::out_text(), {message});
  if (fuzz::out_text() != message) fuzz::fail("load_TXT printed more than its message\n");
  return 0;
}
