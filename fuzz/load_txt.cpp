// Fuzz target of the tool's field loader: the first two bytes choose the field's
// shape (1 to 16 rows, 1 to 16 columns), the rest is the field file. A file that
// loads gives a matrix of that shape; any other ends with the loader's message
// and status 1. The same file read in chunks as small as a byte on two to eight
// threads gives what the sequential reading gives: the same end, count, values
// and place of a failure.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "harness.hpp"
#include "readers/field_reader.hpp"

namespace {

// The reading of path with the given threads and least chunk size.
FieldReading read_path(const char *path, int rows, int cols, int threads, long long min_chunk) {
  FieldReading r;
  int fd = open(path, O_RDONLY);
  read_field_columns(fd, rows, cols, threads, min_chunk, &r);
  close(fd);
  return r;
}

void expect_same_as_sequential(const char *path, int rows, int cols, int threads, long long min_chunk) {
  FieldReading a = read_path(path, rows, cols, 1, 0), b = read_path(path, rows, cols, threads, min_chunk);
  if (a.end != b.end || a.count != b.count)
    fuzz::fail("%d threads, chunks of %lld: end %d count %lld, sequentially end %d count %lld\n", threads, min_chunk,
               b.end, b.count, a.end, a.count);
  if (a.end == FieldEnd::complete && std::memcmp(a.values, b.values, sizeof(double) * size_t(rows) * size_t(cols)) != 0)
    fuzz::fail("%d threads, chunks of %lld: other values than sequentially\n", threads, min_chunk);
  if ((a.end == FieldEnd::not_a_number || a.end == FieldEnd::too_long) &&
      (a.offset != b.offset || a.line != b.line || a.column != b.column || a.word_bytes != b.word_bytes ||
       std::memcmp(a.word, b.word, size_t(a.word_bytes)) != 0))
    fuzz::fail("%d threads, chunks of %lld: the failure placed elsewhere than sequentially\n", threads, min_chunk);
  vec_delete(a.values);
  vec_delete(b.values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int rows = 1 + data[0] % 16, cols = 1 + data[1] % 16;
  const char *path = fuzz::input_path(data + 2, size - 2);
  expect_same_as_sequential(path, rows, cols, 2 + int(size % 7), 1 + data[0] / 16);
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
