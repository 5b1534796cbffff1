/* PNM image files: headers of types P1 to P6 read, 8-bit graymaps read and written. */
#ifndef VEXARO_IO_PNM_H
#define VEXARO_IO_PNM_H

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The type character of the file's header ('1' to '6'); 0 when the file cannot
 * be opened or does not start with "P". */
char pnm_type(const char *path);

/* Reads the header into the fields and the first comment line (at most
 * comment_size - 1 characters, newline included) into the comment buffer.
 * Returns 1 if the file was opened, 0 if not. */
int pnm_info(const char *path, char *type, int *width, int *height, int *maximum, char *comment, int comment_size);

/* One matrix row per image row, one byte per pixel (-1 past the end of the
 * file, while those padding pixels take at most 16 MiB); an empty matrix when
 * the header or the sizes are invalid or a short raster would need more
 * padding; NULL when the file cannot be opened. */
mat mat_pgm_read(const char *path);
imat imat_pgm_read(const char *path);

/* Writes a binary graymap (P5, maximum 255): doubles are rounded half up and
 * clamped to 0..255, ints keep their low 8 bits. Returns 1 when written, 0 if
 * the file cannot be created or written. */
int mat_pgm_write(const char *path, mat m);
int imat_pgm_write(const char *path, imat m);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_PNM_H */
