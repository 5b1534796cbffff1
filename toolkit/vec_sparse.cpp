// Sparse vectors (positions and values) to and from dense vectors, and their
// inner products.
#include "vec_sparse.hpp"

extern "C" {

void vec_to_spvec(vec v, ivec *positions, vec *values) { vx::to_sparse(v, positions, values); }
void ivec_to_spivec(ivec v, ivec *positions, ivec *values) { vx::to_sparse(v, positions, values); }
vec spvec_to_vec(ivec positions, vec values, int n) { return vx::from_sparse(positions, values, n); }
ivec spivec_to_ivec(ivec positions, ivec values, int n) { return vx::from_sparse(positions, values, n); }

double spvec_inner_product(ivec pa, vec va, ivec pb, vec vb) { return vx::sparse_inner_product(pa, va, pb, vb); }
int spivec_inner_product(ivec pa, ivec va, ivec pb, ivec vb) { return vx::sparse_inner_product(pa, va, pb, vb); }

} // extern "C"
