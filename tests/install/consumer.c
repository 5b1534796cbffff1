/* A C program using the installed toolkit, fitter and analysis library
 * through pkg-config: a field in row order with one far value and a NaN,
 * analysed on two threads. */
#include <math.h>
#include <stdio.h>
#include <vexaro/analysis.h>
#include <vexaro/fit/fit.h>
#include <vexaro/vexaro.h>

enum { rows = 40, cols = 50 };

int main(void) {
  vec v = vec_new_zeros(3);
  v = _vec_push(v, 2.5);
  mat m = mat_new_eye(2);
  int ok = vec_length(v) == 4 && v[3] == 2.5 && m[1][1] == 1.0 && mat_width(m) == 2;
  vec_delete(v);
  mat_delete(m);

  static double field[rows][cols];
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) field[r][c] = 10 + sin(0.7 * r + 1.3 * c);
  field[7][9] = 100;
  field[2][3] = NAN;
  vx_analysis_field f = {&field[0][0], rows, cols, cols, 1};
  vx_analysis_options options = VX_ANALYSIS_OPTIONS_INIT;
  vx_analysis_result *result = NULL;
  char message[256];
  int status = vx_analysis_run(&f, 0.05, 2, &options, &result, message, sizeof message);
  if (status != VX_ANALYSIS_OK) {
    printf("consumer_c: %s: %s\n", vx_analysis_status_text(status), message);
    return 1;
  }
  /* Positions count in column order. */
  ok = ok && result->test.n == rows * cols && result->n_outliers >= 1 && result->outlier_positions[0] == 9 * rows + 7 &&
       result->outlier_rows[0] == 7 && result->outlier_columns[0] == 9 && result->outlier_values[0] == 100 &&
       result->n_nan == 1 && result->nan_positions[0] == 3 * rows + 2 && result->histogram.bins >= 255 &&
       result->n_positions == result->n_outliers + 1;
  vx_analysis_free(result);
  ok = ok && vx_analysis_run(&f, 1.5, 0, NULL, &result, message, sizeof message) == VX_ANALYSIS_BAD_ALPHA &&
       result == NULL;
  if (!ok) {
    puts("consumer_c: wrong results");
    return 1;
  }
  return 0;
}
