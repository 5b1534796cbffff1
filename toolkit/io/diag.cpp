// Warnings, errors and assertions on standard error. The fixed prefix comes
// first, then the caller's message through the formatted printer (so a message
// may hold vectors and matrices); an error ends the process with status 1, a
// failed assertion aborts.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "io.h"

extern "C" {

void it_warning(const char *fmt, ...) {
  std::fprintf(stderr, "## IT Warning : %s:%d ##  ", "io", 80);
  va_list ap;
  va_start(ap, fmt);
  it_vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
}

void it_error(const char *fmt, ...) {
  std::fprintf(stderr, "## IT Error : %s:%d ##  ", "io", 96);
  va_list ap;
  va_start(ap, fmt);
  it_vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::exit(1);
}

void __it_assert(int cond, const char *file, int line, const char *text) {
  if (cond) return;
  std::fprintf(stderr, "## IT Assert : %s:%d ##  %s\n", file, line, text);
  std::abort();
}

} // extern "C"
