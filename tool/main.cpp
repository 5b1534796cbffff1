// outlier_sieve: reads a 2-D field of reals from a text file, fits a Gaussian
// to its histogram and finds its outliers with an iterative Grubbs test, and
// prints the report on standard output.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tool.h"

namespace {

// atoi's reading (leading blanks, optional sign, digits up to the first other
// character, 0 for no number), with glibc's wrap of values outside the int
// range kept, but without undefined behaviour: long to int is modular.
int to_int_arg(const char *s) { return int(std::strtol(s, nullptr, 10)); }

} // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::puts("wrong number of arguments...");
    std::puts("example:\n ./outlier_sieve file.txt SizeX SizeY alpha");
    std::puts("example:\n ./outlier_sieve file.txt 64 64 0.05");
    return 0;
  }
  const char *path = argv[1];
  int size_x = to_int_arg(argv[2]);
  int size_y = to_int_arg(argv[3]);
  double alpha = std::atof(argv[4]);

  if (size_x <= 0 || size_y <= 0) {
    std::printf("SizeX and SizeY must be positive integers\n");
    return 1;
  }
  if (static_cast<long long>(size_x) * size_y > INT_MAX) {
    std::printf("field of %d x %d values is too large\n", size_x, size_y);
    return 1;
  }
  if (!(alpha > 0.0 && alpha < 1.0)) {
    std::printf("alpha must lie strictly between 0 and 1\n");
    return 1;
  }

  // The field's values in column order, the order the test takes them in.
  vec values = load_field_columns(path, size_x, size_y);

  mat hist = mat_new_zeros(256, 3);
  gauss_fit_report fit;
  gauss_fit_columns(values, size_x, size_y, hist, &fit);
  std::printf("\nGaussian parameters => p: %lf %lf %lf %lf\n", fit.p[0], fit.p[1], fit.p[2], fit.p[3]);
  std::printf("\ncorrcoef: %lf\n\n", fit.corrcoef);
  mat_delete(hist);

  ivec idx = outlier_sieve_fn(values, alpha);
  int count = ivec_length(idx);
  vec outliers = vec_new(count);

  std::printf("---------------------------");
  std::printf("\nOutliers from Grubbs test\n");
  std::printf("---------------------------\n");
  std::printf("idx: \n");
  for (int k = 0; k < count; k++) std::printf("%d\n", idx[k]);
  std::printf("\noutliers: \n");
  for (int k = 0; k < count; k++) {
    outliers[k] = values[idx[k]];
    std::printf("%lf\n", outliers[k]);
  }
  std::printf("\n");

  vec_delete(outliers);
  ivec_delete(idx);
  vec_delete(values);
  return 0;
}
