// The --ignore file (mask_ignore.hpp): an image or array file through the
// field's image readers, text through the field's text loader. The loader
// stops after the values the field needs; when the file does not
// match the field, a file that can be read again is scanned once more to
// name its own shape in the message: its lines holding numbers and the
// numbers in each (white-space separated words, as the loader splits them).
#include "cli/mask_ignore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/threads.hpp"
#include "readers/field_reader.hpp"
#include "readers/image_field.hpp"
#include "toolkit/core.hpp"

namespace {

// The shape of the text from fd's start: lines holding words, and the words
// each holds (0 when they differ), the words in all. false when fd cannot be
// read from its start again (a pipe).
bool text_shape(int fd, long long *lines, long long *width, long long *words) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  *lines = *width = *words = 0;
  long long in_line = 0;
  bool in_word = false, uneven = false;
  auto end_line = [&] {
    if (in_line == 0) return;
    if (*lines == 0) *width = in_line;
    else if (in_line != *width) uneven = true;
    ++*lines;
    in_line = 0;
  };
  char buf[65536];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t i = 0; i < got; i++) {
      const unsigned char c = static_cast<unsigned char>(buf[i]);
      const bool space = c == ' ' || (c >= '\t' && c <= '\r');
      if (!space && !in_word) {
        in_line++;
        ++*words;
      }
      in_word = !space;
      if (c == '\n') end_line();
    }
  }
  end_line();
  if (uneven) *width = 0;
  return true;
}

// The mask of an image or array file: its shape must be the field's; a value
// that is not 0 (NaN included) marks its position.
bool image_mask(const char *path, const ImageField &f, int rows, int cols, std::vector<uint8_t> *ignore, char *message,
                size_t n) {
  if (f.rows != rows || f.cols != cols) {
    std::snprintf(message, n, "the --ignore file %s holds %d x %d values; the field is %d x %d", path, f.rows, f.cols,
                  rows, cols);
    return false;
  }
  const size_t count = size_t(rows) * size_t(cols);
  ignore->assign(count, 0);
  for (size_t i = 0; i < count; i++) (*ignore)[i] = f.values[i] != 0 ? 1 : 0;
  return true;
}

} // namespace

bool read_ignore_mask(const char *path, int rows, int cols, std::vector<uint8_t> *ignore, char *message, size_t n) {
  const bool from_stdin = std::strcmp(path, "-") == 0;
  if (!from_stdin) {
    ImageField f;
    char why[400] = "";
    switch (read_image_field(path, ImageOptions{}, &f, why, sizeof why)) {
    case ImageStatus::ok: {
      const bool ok = image_mask(path, f, rows, cols, ignore, message, n);
      vec_delete(f.values);
      return ok;
    }
    case ImageStatus::cannot_open:
      std::snprintf(message, n, "cannot open the --ignore file %s: %s", path, why);
      return false;
    case ImageStatus::refused: std::snprintf(message, n, "the --ignore file %s: %s", path, why); return false;
    case ImageStatus::text: break;
    }
  }
  const int fd = from_stdin ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::snprintf(message, n, "cannot open the --ignore file %s: %s", path, std::strerror(errno));
    return false;
  }
  FieldReading r;
  read_field_columns(fd, rows, cols, tool_threads(), 0, &r);
  char why[512] = "";
  if (r.end == FieldEnd::complete) field_mismatch_text(&r, rows, cols, why, sizeof why);
  const bool fits = r.end == FieldEnd::complete && why[0] == '\0';
  if (!fits && (r.end == FieldEnd::complete || r.end == FieldEnd::short_input)) {
    long long lines = 0, width = 0, words = 0;
    if (!text_shape(fd, &lines, &width, &words))
      std::snprintf(message, n, "the --ignore file %s does not hold a mask of the field's shape %d x %d", path, rows,
                    cols);
    else if (width > 0)
      std::snprintf(message, n, "the --ignore file %s holds %lld x %lld values; the field is %d x %d", path, lines,
                    width, rows, cols);
    else
      std::snprintf(message, n,
                    "the --ignore file %s holds %lld values on %lld lines of different lengths; the field is %d x %d",
                    path, words, lines, rows, cols);
  } else if (!fits) {
    field_failure_text(&r, rows, cols, why, sizeof why);
    std::snprintf(message, n, "cannot read the --ignore file %s: %s", path, why);
  }
  if (!from_stdin) close(fd);
  if (fits) {
    try {
      ignore->assign(size_t(rows) * size_t(cols), 0);
    } catch (const std::bad_alloc &) {
      vec_delete(r.values);
      vx::out_of_memory(": cannot allocate the --ignore mask of %d x %d values\n", rows, cols);
    }
    const double *v = r.values;
    for (size_t p = 0; p < ignore->size(); p++) (*ignore)[p] = v[p] != 0 ? 1 : 0;
  }
  vec_delete(r.values);
  return fits;
}
