// PNM image files: the header reader with its comment rule, the header
// writer, and the named graymap readers and writers as thin wrappers over the
// templates of pnm.hpp.
#include <cctype>
#include <climits>
#include <cstdio>

#include "pnm.h"
#include "pnm.hpp"

namespace vx {

// Skips blanks, tabs and newlines. A "#" starts the one comment line that is
// kept: the rest of the line, its newline included, goes into the buffer as
// far as it fits. A digit or a sign is put back for the width, so that a
// negative width is read as one and refused; anything else is dropped.
static void pnm_read_comments(FILE *f, char *comment, int comment_size) {
  int c;
  do c = std::fgetc(f);
  while (c == ' ' || c == '\t' || c == '\n');
  if (c == '#') {
    int kept = 0;
    while ((c = std::fgetc(f)) != EOF) {
      if (kept < comment_size - 1) comment[kept++] = char(c);
      if (c == '\n') break;
    }
    if (comment_size > 0) comment[kept] = '\0';
  } else if ((c >= '0' && c <= '9') || c == '-' || c == '+') {
    std::ungetc(c, f);
  }
}

// A decimal int as scanned by "%d": white space skipped, an optional sign,
// at least one digit. Values beyond the int range saturate, so that an absurd
// size is refused later rather than wrapping into a plausible one.
static bool scan_int(FILE *f, int *out) {
  int c;
  do c = std::fgetc(f);
  while (c != EOF && std::isspace(c));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::fgetc(f);
  }
  if (c == EOF || !std::isdigit(c)) {
    if (c != EOF) std::ungetc(c, f);
    return false;
  }
  long long value = 0;
  for (; c != EOF && std::isdigit(c); c = std::fgetc(f))
    if (value <= INT_MAX) value = value * 10 + (c - '0');
  if (c != EOF) std::ungetc(c, f);
  if (negative) value = -value;
  *out = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
  return true;
}

static bool has_maximum(char type) { return type == '2' || type == '3' || type == '5' || type == '6'; }

bool pnm_read_header(FILE *f, char *type, int *width, int *height, int *maximum, char *comment, int comment_size) {
  *type = 0;
  *width = *height = *maximum = 0;
  if (std::fgetc(f) != 'P') {
    it_warning("Invalid format file: not a pnm file\n");
    return false;
  }
  int c = std::fgetc(f);
  *type = c == EOF ? 0 : char(c);
  if (c < '1' || c > '6') {
    it_warning("Unknown pnm type");
    return false;
  }
  pnm_read_comments(f, comment, comment_size);
  scan_int(f, width);
  scan_int(f, height);
  if (has_maximum(*type)) scan_int(f, maximum);
  else *maximum = 1;
  if (*maximum < 1 || *maximum > 65535) {
    it_warning("Invalid maximum number in pnm header\n");
    return false;
  }
  std::fgetc(f);
  if ((*type == '5' || *type == '6') && *maximum > 255) {
    it_warning("Invalid maximum number in pnm header\n");
    return false;
  }
  return true;
}

bool pnm_write_header(FILE *f, char type, int width, int height, int maximum, const char *comment) {
  bool ok = std::fprintf(f, "P%c\n#%s\n%d %d\n", type, comment, width, height) > 0;
  if (ok && has_maximum(type)) ok = std::fprintf(f, "%d\n", maximum) > 0;
  return ok;
}

// Doubles round half up and are clamped to 0..255; NaN gives 0.
static byte pixel_rounded(double v) {
  v = v + 0.5;
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return byte(to_int(v));
}
// Ints keep their low 8 bits.
static byte pixel_low_bits(int v) { return byte(unsigned(v) & 0xFFu); }

} // namespace vx

extern "C" {

char pnm_type(const char *path) {
  char type = 0;
  int width, height, maximum;
  if (pnm_info(path, &type, &width, &height, &maximum, nullptr, 0) == 0) return 0;
  return type;
}

int pnm_info(const char *path, char *type, int *width, int *height, int *maximum, char *comment, int comment_size) {
  FILE *f = vx::open_read(path);
  if (!f) return 0;
  vx::pnm_read_header(f, type, width, height, maximum, comment, comment_size);
  std::fclose(f);
  return 1;
}

mat mat_pgm_read(const char *path) { return vx::pgm_read<double>(path); }
imat imat_pgm_read(const char *path) { return vx::pgm_read<int>(path); }

int mat_pgm_write(const char *path, mat m) { return vx::pgm_write(path, m, vx::pixel_rounded); }
int imat_pgm_write(const char *path, imat m) { return vx::pgm_write(path, m, vx::pixel_low_bits); }

} // extern "C"
