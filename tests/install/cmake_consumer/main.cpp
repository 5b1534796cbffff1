// A C++ program using the installed toolkit and fitter through the CMake package.
#include <cstdio>
#include <vexaro/vexaro.h>
#include <vexaro/fit/fit.h>

int main() {
  ivec v = ivec_new_set(7, 2);
  imat m = ivec_to_imat(v, 1);
  bool ok = imat_height(m) == 2 && m[1][0] == 7;
  imat_delete(m);
  ivec_delete(v);
  if (!ok) {
    std::puts("consumer_cpp: wrong results");
    return 1;
  }
  return 0;
}
