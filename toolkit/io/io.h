/* Diagnostics and the formatted printer of the vexaro toolkit: warnings,
 * errors and assertions in their fixed formats on standard error, and a
 * printf-like printer that also prints vectors, matrices, complex numbers and
 * polynomials.
 *
 * The printer's markers: % starts a scalar conversion (letters sdxcfgpzP),
 * $ a vector conversion (idxbfgvzP), # a matrix conversion (idxbfgmzP); a
 * doubled marker writes the marker once. Each conversion takes one argument. */
#ifndef VEXARO_IO_IO_H
#define VEXARO_IO_IO_H

#include <stdarg.h>
#include <stdio.h>

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "## IT Warning : io:80 ##  ", the formatted message and a newline on
 * standard error, and returns. */
void it_warning(const char *fmt, ...);
/* Prints "## IT Error : io:96 ##  ", the formatted message and a newline on
 * standard error, and ends the process with exit status 1. */
void it_error(const char *fmt, ...);
/* When cond is zero, prints the assertion report on standard error and aborts. */
void __it_assert(int cond, const char *file, int line, const char *text);

/* Asserts cond with the caller's file, line and the condition's own text. */
#define it_assert(cond) __it_assert(!!(cond), __FILE__, __LINE__, #cond)

/* The default element format of the vector conversion $v (initially "%.3lf")
 * and the default row format of the matrix conversion #m (initially
 * "$9.3lf"). Change them through the setters, which copy the text. */
extern const char *it_printf_vec_default_fmt;
extern const char *it_printf_mat_default_fmt;
void it_set_vec_default_fmt(const char *fmt);
void it_set_mat_default_fmt(const char *fmt);

void it_printf(const char *fmt, ...);
void it_vprintf(const char *fmt, va_list args);
void it_fprintf(FILE *stream, const char *fmt, ...);
void it_vfprintf(FILE *stream, const char *fmt, va_list args);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_IO_H */
