// Conversions between the vector kinds, in place and into new vectors,
// copies into plain memory, and the packing of bit vectors into bytes.
#include "vec_convert.hpp"

extern "C" {

#define VX_COPY_FROM(D, S) \
  void D##_copy_from_##S(D dst, S src) { vx::copy_from(dst, src); }
VX_COPY_FROM(vec, ivec)
VX_COPY_FROM(vec, bvec)
VX_COPY_FROM(vec, cvec)
VX_COPY_FROM(ivec, vec)
VX_COPY_FROM(ivec, bvec)
VX_COPY_FROM(ivec, cvec)
VX_COPY_FROM(bvec, vec)
VX_COPY_FROM(bvec, ivec)
VX_COPY_FROM(bvec, cvec)
VX_COPY_FROM(cvec, vec)
VX_COPY_FROM(cvec, ivec)
VX_COPY_FROM(cvec, bvec)

vec ivec_to_vec(ivec v) { return vx::to_new<double>(v); }
bvec ivec_to_bvec(ivec v) { return vx::to_new<byte>(v); }
cvec ivec_to_cvec(ivec v) { return vx::to_new<cplx>(v); }
ivec bvec_to_ivec(bvec v) { return vx::to_new<int>(v); }
vec bvec_to_vec(bvec v) { return vx::to_new<double>(v); }
cvec bvec_to_cvec(bvec v) { return vx::to_new<cplx>(v); }
ivec vec_to_ivec(vec v) { return vx::to_new<int>(v); }
bvec vec_to_bvec(vec v) { return vx::to_new<byte>(v); }
cvec vec_to_cvec(vec v) { return vx::to_new<cplx>(v); }

void vec_copy_mem(double *dst, vec v) { vx::copy_mem(dst, v); }
void ivec_copy_mem(int *dst, ivec v) { vx::copy_mem(dst, v); }
void bvec_copy_mem(byte *dst, bvec v) { vx::copy_mem(dst, v); }
void cvec_copy_mem(cplx *dst, cvec v) { vx::copy_mem(dst, v); }

// Element 8i + j goes to bit 7 - j of byte i. Values other than 0 and 1 are
// shifted and OR-ed the same way; what passes bit 7 is dropped.
void bvec_pack(byte *buf, bvec v) {
  int n = vx::length(v);
  for (int i = 0; 8 * i < n; i++) {
    unsigned b = 0;
    for (int j = 0; j < 8 && 8 * i + j < n; j++) b |= unsigned(v[8 * i + j]) << (7 - j);
    buf[i] = byte(b);
  }
}

void bvec_unpack(bvec v, const byte *buf) {
  int n = vx::length(v);
  for (int k = 0; k < n; k++) v[k] = byte((buf[k / 8] >> (7 - k % 8)) & 1);
}

} // extern "C"
