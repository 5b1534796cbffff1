/* Raw binary vector and matrix records with 4-byte counts, and packed bit files. */
#ifndef VEXARO_IO_BINFILE_H
#define VEXARO_IO_BINFILE_H

#include <stdio.h>

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A vector record is the int length followed by the elements as they lie in
 * memory; the fvec forms store each double as a float. Several records may
 * follow each other in one stream, which the caller opens and positions. */
void vec_fwrite(FILE *stream, vec v);
void fvec_fwrite(FILE *stream, vec v);
void ivec_fwrite(FILE *stream, ivec v);
void bvec_fwrite(FILE *stream, bvec v);
void cvec_fwrite(FILE *stream, cvec v);

/* Reads a record into a vector of the record's length: 1 when the whole
 * record was read, 0 when it could not be read, is shorter than it says or
 * has another length (then only its length field was read). */
int vec_fread(FILE *stream, vec v);
int fvec_fread(FILE *stream, vec v);
int ivec_fread(FILE *stream, ivec v);
int bvec_fread(FILE *stream, bvec v);
int cvec_fread(FILE *stream, cvec v);

/* A new vector holding the record; NULL when the record is incomplete or its
 * length is negative. */
vec vec_new_fread(FILE *stream);
vec fvec_new_fread(FILE *stream);
ivec ivec_new_fread(FILE *stream);
bvec bvec_new_fread(FILE *stream);
cvec cvec_new_fread(FILE *stream);

/* A matrix record is the int height and the int width followed by the rows;
 * the fmat form stores each double as a float. */
void mat_fwrite(FILE *stream, mat m);
void fmat_fwrite(FILE *stream, mat m);
void bmat_fwrite(FILE *stream, bmat m);
void imat_fwrite(FILE *stream, imat m);
void cmat_fwrite(FILE *stream, cmat m);

/* A new matrix holding the record; elements the stream lacks are 0 while
 * that padding takes at most 16 MiB. NULL when the sizes cannot be read, are
 * negative or overflow, or when a short record would need more padding. */
mat mat_new_fread(FILE *stream);
bmat bmat_new_fread(FILE *stream);
imat imat_new_fread(FILE *stream);
cmat cmat_new_fread(FILE *stream);

/* Copies the elements of the record in buffer into v, at most as many as v
 * has room for; v's length is not changed. Returns the bytes the record
 * takes (4 + 8n or 4 + 4n); a negative count, or one whose record would take
 * more than INT_MAX bytes, copies nothing and gives 0. */
int vec_sread(const void *buffer, vec v);
int ivec_sread(const void *buffer, ivec v);

/* Reads a file of packed bits, most significant bit first, into a new bvec
 * of 0 and 1 values; bits < 1 takes every bit of the file. Ends the program
 * when the file cannot be opened or holds fewer bits. */
bvec bvec_file_read_bits(const char *path, int bits);
/* Writes the lowest bit of each element packed eight to a byte, most
 * significant bit first, and prints the bit count, the byte count and the
 * write's return code. Ends the program when the file cannot be created or
 * written. */
void bvec_file_write_bits(const char *path, bvec v);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_BINFILE_H */
