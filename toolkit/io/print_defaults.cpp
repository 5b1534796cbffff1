// The printer's two process-wide default formats, the vector element format
// of $v and the matrix row format of #m, and their setters. A setter keeps its
// own copy of the text, of any length.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../core.hpp"
#include "io.h"

namespace {

// The copy each setter made last; the variable may be pointed elsewhere by a
// caller, so only this copy is ever released.
char *vec_fmt_copy = nullptr;
char *mat_fmt_copy = nullptr;

void set_default(const char *fmt, char *&copy, const char *&current) {
  size_t n = std::strlen(fmt) + 1;
  char *text = static_cast<char *>(std::malloc(n));
  if (!text) vx::out_of_memory(": cannot copy a default format of %zu bytes\n", n);
  std::memcpy(text, fmt, n);
  std::free(copy);
  copy = text;
  current = text;
}

} // namespace

extern "C" {

const char *it_printf_vec_default_fmt = "%.3lf";
const char *it_printf_mat_default_fmt = "$9.3lf";

void it_set_vec_default_fmt(const char *fmt) { set_default(fmt, vec_fmt_copy, it_printf_vec_default_fmt); }
void it_set_mat_default_fmt(const char *fmt) { set_default(fmt, mat_fmt_copy, it_printf_mat_default_fmt); }

} // extern "C"
