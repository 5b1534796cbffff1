// The field loader as the tool calls it: opens the file ("-" is standard
// input), reads the field with read_field_columns on the loader's threads, and
// on failure prints the loader's message to standard output and the reason,
// with the place in the file, to standard error before ending with status 1.
// A file read whole that does not match the sizes asked for (its lines hold
// another number of values than SizeY, or it goes on after SizeX x SizeY
// values) gets one warning on standard error, and its values are given all
// the same. load_TXT gives the same values as a row-order mat.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/threads.hpp"
#include "readers/field_reader.hpp"
#include "readers/load_stream.hpp"

namespace {

// The word as it may be shown: quotes and backslashes escaped, control
// bytes and bytes that are no part of a UTF-8 sequence as \xNN.
void append_word(const FieldReading *r, char *buf, size_t size, size_t *at) {
  auto put = [&](const char *s, size_t n) {
    for (size_t i = 0; i < n && *at + 1 < size; i++) buf[(*at)++] = s[i];
  };
  const unsigned char *w = reinterpret_cast<const unsigned char *>(r->word);
  int n = r->word_bytes;
  for (int i = 0; i < n;) {
    unsigned char c = w[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool whole = len > 0 && i + len <= n;
    for (int k = 1; whole && k < len; k++) whole = (w[i + k] & 0xC0) == 0x80;
    if (c == '"' || c == '\\') {
      char e[2] = {'\\', char(c)};
      put(e, 2);
      i++;
    } else if (c < 0x20 || c == 0x7f || !whole) {
      char e[5];
      std::snprintf(e, sizeof e, "\\x%02X", c);
      put(e, 4);
      i++;
    } else {
      put(reinterpret_cast<const char *>(w + i), size_t(len));
      i += len;
    }
  }
  buf[*at] = '\0';
}

// Opens path for reading, "-" being standard input; -1 when it cannot be opened.
int open_field(const char *path) {
  if (std::strcmp(path, "-") == 0) return STDIN_FILENO;
  return open(path, O_RDONLY | O_CLOEXEC);
}

// The field of path read into column order for a rows x cols layout; on
// failure the loader's messages and exit status 1. The warning of a file
// that does not match is for the sizes asked for, size_x x size_y.
vec load_or_exit(const char *path, int rows, int cols, int size_x, int size_y) {
  int fd = open_field(path);
  if (fd < 0) {
    std::printf("Problem while opening file %s\n", path);
    std::exit(1);
  }
  FieldReading r;
  read_field_columns(fd, rows, cols, tool_threads(), 0, &r);
  if (fd != STDIN_FILENO) close(fd);
  if (r.end != FieldEnd::complete) {
    char why[512];
    field_failure_text(&r, rows, cols, why, sizeof why);
    vec_delete(r.values);
    std::printf("load_TXT: Problem reading %s\n", path);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", why);
    std::exit(1);
  }
  char warning[512];
  field_mismatch_text(&r, size_x, size_y, warning, sizeof warning);
  if (warning[0]) std::fprintf(stderr, "outlier_sieve: warning: %s\n", warning);
  return r.values;
}

} // namespace

void field_failure_text(const FieldReading *r, int rows, int cols, char *buf, size_t size) {
  if (size == 0) return;
  buf[0] = '\0';
  size_t at = 0;
  auto printf_at = [&](const char *format, auto... args) {
    int n = std::snprintf(buf + at, size - at, format, args...);
    if (n > 0) at = at + size_t(n) < size ? at + size_t(n) : size - 1;
  };
  switch (r->end) {
  case FieldEnd::short_input:
    printf_at("the file holds %lld numbers; %d x %d = %lld are needed", r->count, rows, cols, (long long)rows * cols);
    break;
  case FieldEnd::read_error:
    printf_at("reading stopped after %lld numbers: %s", r->count, std::strerror(r->error));
    break;
  case FieldEnd::not_a_number:
  case FieldEnd::too_long:
    printf_at("line %lld, column %lld: \"", r->line, r->column);
    append_word(r, buf, size, &at);
    printf_at("\"%s", r->word_cut ? "..." : "");
    if (r->end == FieldEnd::too_long)
      printf_at(" is too long for a number (more than %lld characters)", field_max_number);
    else printf_at(" is not a number");
    if (r->word_has_separator) printf_at("; numbers are separated by white space");
    break;
  default: break;
  }
}

void field_mismatch_text(const FieldReading *r, int rows, int cols, char *buf, size_t size) {
  if (size == 0) return;
  buf[0] = '\0';
  if (r->end != FieldEnd::complete) return;
  long long n = (long long)rows * cols;
  bool other_width = r->lines >= 2 && r->line_width >= 2 && r->line_width != cols;
  size_t at = 0;
  auto printf_at = [&](const char *format, auto... args) {
    int k = std::snprintf(buf + at, size - at, format, args...);
    if (k > 0) at = at + size_t(k) < size ? at + size_t(k) : size - 1;
  };
  if (other_width)
    printf_at("the file holds %lld lines of %lld numbers, but SizeX x SizeY = %d x %d asks for %d row%s of %d number%s",
              r->lines, r->line_width, rows, cols, rows, rows == 1 ? "" : "s", cols, cols == 1 ? "" : "s");
  if (other_width && r->more_input)
    printf_at("; the file goes on after the first %lld numbers, and the rest is not read", n);
  else if (r->more_input)
    printf_at("the file goes on after the first SizeX x SizeY = %d x %d = %lld numbers, and the rest is not read", rows,
              cols, n);
}

mat load_TXT(const char *path, int rows, int cols) {
  // Row order is the column order of a field of one column.
  long long n = rows > 0 && cols > 0 ? (long long)rows * cols : 0;
  if (n > INT_MAX) out_of_memory_bytes(size_t(n) * sizeof(double));
  vec flat = load_or_exit(path, int(n), 1, rows, cols);
  mat m = mat_new(rows, cols);
  for (int i = 0; i < rows && n > 0; i++) std::memcpy(m[i], flat + (long long)i * cols, size_t(cols) * sizeof(double));
  vec_delete(flat);
  return m;
}

vec load_field_columns(const char *path, int rows, int cols) { return load_or_exit(path, rows, cols, rows, cols); }
