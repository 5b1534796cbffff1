// The readers and constructors of vectors and matrices from text, for every
// kind, as thin wrappers over the templates of parse.hpp; fvec and fmat fill a
// vec and a mat with values read in single precision.
#include "parse.hpp"

extern "C" {

// The reader and the constructor of one vector kind V named P, read through
// the kind descriptor D.
#define VX_VEC_TEXT(P, V, D)                                                         \
  const char *it_read_##P(const char *s, V *v) { return vx::read_vec<vx::D>(s, v); } \
  V P##_new_string(const char *s) { return vx::new_string<vx::D>(s); }

// The reader and the constructor of one matrix kind M named N, its rows read
// through the kind descriptor D.
#define VX_MAT_TEXT(N, M, D)                                                         \
  const char *it_read_##N(const char *s, M *m) { return vx::read_mat<vx::D>(s, m); } \
  M N##_new_string(const char *s) { return vx::new_mat_string<vx::D>(s); }

VX_VEC_TEXT(vec, vec, VecText)
VX_VEC_TEXT(fvec, vec, FvecText)
VX_VEC_TEXT(ivec, ivec, IvecText)
VX_VEC_TEXT(bvec, bvec, BvecText)
VX_VEC_TEXT(cvec, cvec, CvecText)

VX_MAT_TEXT(mat, mat, VecText)
VX_MAT_TEXT(fmat, mat, FvecText)
VX_MAT_TEXT(imat, imat, IvecText)
VX_MAT_TEXT(bmat, bmat, BvecText)
VX_MAT_TEXT(cmat, cmat, CvecText)

} // extern "C"
