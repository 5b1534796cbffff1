// Set operations on vectors: the distinct values of one vector, and the union
// and intersection of two, each a new vector in ascending order.
#include "vec_sets.hpp"

extern "C" {

vec vec_new_unique(vec v) { return vx::new_unique(v, vx::double_leq); }
ivec ivec_new_unique(ivec v) { return vx::new_unique(v, vx::int_leq); }
bvec bvec_new_unique(bvec v) { return vx::new_unique(v); }

vec vec_new_union(vec a, vec b) { return vx::new_union(a, b, vx::double_leq); }
ivec ivec_new_union(ivec a, ivec b) { return vx::new_union(a, b, vx::int_leq); }
bvec bvec_new_union(bvec a, bvec b) { return vx::new_union(a, b); }

vec vec_new_intersection(vec a, vec b) { return vx::new_intersection(a, b, vx::double_leq); }
ivec ivec_new_intersection(ivec a, ivec b) { return vx::new_intersection(a, b, vx::int_leq); }
bvec bvec_new_intersection(bvec a, bvec b) { return vx::new_intersection(a, b); }

} // extern "C"
