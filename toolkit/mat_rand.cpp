// Random filling of matrices: one draw of the toolkit generator per element,
// row by row and left to right, so a seeded generator reproduces the matrix.
#include "mat_arith.hpp"
#include "random/random.h"

extern "C" {

void mat_rand(mat m) {
  vx::map_all(m, [](double) { return it_rand(); });
}
void mat_randn(mat m) {
  vx::map_all(m, [](double) { return it_randn(); });
}

mat mat_new_rand(int h, int w) {
  mat m = mat_new(h, w);
  mat_rand(m);
  return m;
}

mat mat_new_randn(int h, int w) {
  mat m = mat_new(h, w);
  mat_randn(m);
  return m;
}

} // extern "C"
