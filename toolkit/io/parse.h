/* Text parsing of numbers, vectors and matrices: readers that turn in-memory
 * text into a number, a complex number, a vector or a matrix and return the
 * position where reading stopped, so that several values can be read from one
 * text, and constructors that build a new container from a text.
 *
 * Vectors are written between brackets, "[1, 2.5 -3e2]", or as one line of
 * numbers ended by a newline, "]" or ";" (or the end of the text). Matrices are
 * written between brackets with their rows separated by semicolons or newlines,
 * "[1 2; 3 4]", or each in its own brackets, "[[1 2] [3 4]]". The fvec and fmat
 * forms fill a vec or a mat with values read in single precision. A text that
 * cannot be read ends the program through it_error. */
#ifndef VEXARO_IO_PARSE_H
#define VEXARO_IO_PARSE_H

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Scalars: the number must be followed directly by one of " ,\t\n];" or the
 * end of the text; the result is the position of that separator. */
const char *it_read_double(const char *s, double *x);
const char *it_read_float(const char *s, float *x);
const char *it_read_int(const char *s, int *x);

/* A complex number such as 3, -2.5, i, -i, 2i, 1+2i or 1-i; the result is the
 * position after it. */
const char *it_read_cplx(const char *s, cplx *z);

/* Vectors: the handle may move and is stored back through v. The result is
 * the position after the vector, or NULL (v unchanged) when the text holds a
 * matrix. */
const char *it_read_vec(const char *s, vec *v);
const char *it_read_fvec(const char *s, vec *v);
const char *it_read_ivec(const char *s, ivec *v);
const char *it_read_bvec(const char *s, bvec *v);
const char *it_read_cvec(const char *s, cvec *v);

/* Matrices: the handle may move and is stored back through m. The result is
 * the position just past the matrix's closing bracket. Rows of unequal length
 * end the program; an empty row, wherever it stands, is no row, and rows
 * that are all empty give a matrix of height 0. */
const char *it_read_mat(const char *s, mat *m);
const char *it_read_fmat(const char *s, mat *m);
const char *it_read_imat(const char *s, imat *m);
const char *it_read_bmat(const char *s, bmat *m);
const char *it_read_cmat(const char *s, cmat *m);

/* Constructors from text; the caller owns and deletes the result. */
vec vec_new_string(const char *s);
vec fvec_new_string(const char *s);
ivec ivec_new_string(const char *s);
bvec bvec_new_string(const char *s);
cvec cvec_new_string(const char *s);
mat mat_new_string(const char *s);
mat fmat_new_string(const char *s);
imat imat_new_string(const char *s);
bmat bmat_new_string(const char *s);
cmat cmat_new_string(const char *s);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_PARSE_H */
