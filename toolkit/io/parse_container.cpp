// The readers and constructors of vectors and matrices from text, for every
// kind, as thin wrappers over the templates of parse.hpp; fvec and fmat fill a
// vec and a mat with values read in single precision.
#include "parse.hpp"

extern "C" {

// The reader and the constructor of one vector kind V, read as kind P.
#define VX_VEC_TEXT(P, V)                                                                     \
  const char *it_read_##P(const char *s, V *v) { return vx::read_vec<vx::P##_text>(s, v); } \
  V P##_new_string(const char *s) { return vx::new_string<vx::P##_text>(s); }

// The reader and the constructor of one matrix kind M named N, its rows read as kind P.
#define VX_MAT_TEXT(N, M, P)                                                                  \
  const char *it_read_##N(const char *s, M *m) { return vx::read_mat<vx::P##_text>(s, m); }  \
  M N##_new_string(const char *s) { return vx::new_mat_string<vx::P##_text>(s); }

VX_VEC_TEXT(vec, vec)
VX_VEC_TEXT(fvec, vec)
VX_VEC_TEXT(ivec, ivec)
VX_VEC_TEXT(bvec, bvec)
VX_VEC_TEXT(cvec, cvec)

VX_MAT_TEXT(mat, mat, vec)
VX_MAT_TEXT(fmat, mat, fvec)
VX_MAT_TEXT(imat, imat, ivec)
VX_MAT_TEXT(bmat, bmat, bvec)
VX_MAT_TEXT(cmat, cmat, cvec)

} // extern "C"
