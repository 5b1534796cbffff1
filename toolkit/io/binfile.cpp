// Raw binary vector and matrix records: the named writers and readers of
// every kind, and of the single-precision forms, as thin wrappers over the
// templates of binfile.hpp.
#include "binfile.h"
#include "binfile.hpp"

extern "C" {

// The record functions of one vector kind P with handle V and element type T
// stored as S.
#define VX_VEC_RECORDS(P, V, T, S)                               \
  void P##_fwrite(FILE *f, V v) { vx::rec_fwrite<S>(f, v); }     \
  int P##_fread(FILE *f, V v) { return vx::rec_fread<S>(f, v); } \
  V P##_new_fread(FILE *f) { return vx::rec_new_fread<S, T>(f); }

VX_VEC_RECORDS(vec, vec, double, double)
VX_VEC_RECORDS(fvec, vec, double, float)
VX_VEC_RECORDS(ivec, ivec, int, int)
VX_VEC_RECORDS(bvec, bvec, byte, byte)
VX_VEC_RECORDS(cvec, cvec, cplx, cplx)

void mat_fwrite(FILE *f, mat m) { vx::rec_mat_fwrite<double>(f, m); }
void fmat_fwrite(FILE *f, mat m) { vx::rec_mat_fwrite<float>(f, m); }
void bmat_fwrite(FILE *f, bmat m) { vx::rec_mat_fwrite<byte>(f, m); }
void imat_fwrite(FILE *f, imat m) { vx::rec_mat_fwrite<int>(f, m); }
void cmat_fwrite(FILE *f, cmat m) { vx::rec_mat_fwrite<cplx>(f, m); }

mat mat_new_fread(FILE *f) { return vx::rec_mat_new_fread<double>(f); }
bmat bmat_new_fread(FILE *f) { return vx::rec_mat_new_fread<byte>(f); }
imat imat_new_fread(FILE *f) { return vx::rec_mat_new_fread<int>(f); }
cmat cmat_new_fread(FILE *f) { return vx::rec_mat_new_fread<cplx>(f); }

int vec_sread(const void *buffer, vec v) { return vx::rec_sread(buffer, v); }
int ivec_sread(const void *buffer, ivec v) { return vx::rec_sread(buffer, v); }

} // extern "C"
