/* Diagnostics and the formatted printer of the vexaro toolkit: warnings,
 * errors and assertions in their fixed formats on standard error, and a
 * printf-like printer that also prints vectors, matrices, complex numbers and
 * polynomials. */
#ifndef VEXARO_IO_IO_H
#define VEXARO_IO_IO_H

#include <stdarg.h>
#include <stdio.h>

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

void it_warning(const char *fmt, ...);
void it_error(const char *fmt, ...);
void __it_assert(int cond, const char *file, int line, const char *text);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_IO_H */
