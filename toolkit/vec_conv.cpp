// Convolution of two vectors into a new vector.
#include "vec_gen.hpp"

extern "C" {

vec vec_conv(vec a, vec b) { return vx::conv(a, b); }
ivec ivec_conv(ivec a, ivec b) { return vx::conv(a, b); }

} // extern "C"
