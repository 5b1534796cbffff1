// A C++17 program using the installed toolkit, fitter and analysis library
// through the CMake package: a field in column order, analysed on the CPUs
// the process may use, and a call refused with its status.
#include <vexaro/analysis.h>
#include <vexaro/fit/fit.h>
#include <vexaro/vexaro.h>
#include <cmath>
#include <cstdio>
#include <vector>

int main() {
  ivec v = ivec_new_set(7, 2);
  imat m = ivec_to_imat(v, 1);
  bool ok = imat_height(m) == 2 && m[1][0] == 7;
  imat_delete(m);
  ivec_delete(v);

  const int rows = 30, cols = 20;
  std::vector<double> field(rows * cols);
  for (int c = 0; c < cols; c++)
    for (int r = 0; r < rows; r++) field[c * rows + r] = 5 + std::cos(0.9 * r + 0.4 * c);
  field[4 * rows + 11] = -50;
  field[0] = INFINITY;
  const vx_analysis_field f{field.data(), rows, cols, 1, rows};
  vx_analysis_result *result = nullptr;
  if (vx_analysis_run(&f, 0.01, 0, nullptr, &result, nullptr, 0) != VX_ANALYSIS_OK) {
    std::puts("consumer_cpp: the analysis failed");
    return 1;
  }
  ok = ok && result->n_outliers >= 1 && result->outlier_positions[0] == 4 * rows + 11 &&
       result->outlier_values[0] == -50 && result->n_infinite == 1 && result->infinite_positions[0] == 0 &&
       result->fit.dof == result->histogram.bins - 4 && std::isfinite(result->corrcoef);
  vx_analysis_free(result);
  char message[64];
  const vx_analysis_field empty{field.data(), 0, cols, 1, 0};
  ok = ok && vx_analysis_run(&empty, 0.05, 0, nullptr, &result, message, sizeof message) == VX_ANALYSIS_BAD_SIZE &&
       result == nullptr;
  if (!ok) {
    std::puts("consumer_cpp: wrong results");
    return 1;
  }
  return 0;
}
