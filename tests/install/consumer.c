/* A C program using the installed toolkit and fitter through pkg-config. */
#include <stdio.h>
#include <vexaro/vexaro.h>
#include <vexaro/fit/fit.h>

int main(void) {
  vec v = vec_new_zeros(3);
  v = _vec_push(v, 2.5);
  mat m = mat_new_eye(2);
  int ok = vec_length(v) == 4 && v[3] == 2.5 && m[1][1] == 1.0 && mat_width(m) == 2;
  vec_delete(v);
  mat_delete(m);
  if (!ok) {
    puts("consumer_c: wrong results");
    return 1;
  }
  return 0;
}
