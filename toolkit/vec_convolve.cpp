// Convolution of two vectors into a new vector, as thin wrappers over the
// template of vec_convolve.hpp.
#include "vec_convolve.hpp"

extern "C" {

vec vec_conv(vec a, vec b) { return vx::convolve(a, b); }
ivec ivec_conv(ivec a, ivec b) { return vx::convolve(a, b); }

} // extern "C"
