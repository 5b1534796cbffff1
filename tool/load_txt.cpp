// The field loader: rows x cols numbers read in row order from a text file,
// separated by any white space.
#include <cstdio>
#include <cstdlib>

#include "tool.h"

// A value that is missing (end of input, read error) or a token that is not a
// number ends the program: a field with unassigned elements is never analysed.
mat load_TXT(const char *path, int rows, int cols) {
  FILE *f = std::fopen(path, "r");
  if (!f) {
    std::printf("Problem while opening file %s\n", path);
    std::exit(1);
  }
  mat m = mat_new(rows, cols);
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < cols; j++) {
      if (std::fscanf(f, "%lf\t", &m[i][j]) != 1) {
        std::printf("load_TXT: Problem reading %s\n", path);
        mat_delete(m);
        std::fclose(f);
        std::exit(1);
      }
    }
    int skipped = std::fscanf(f, "\n"); // only skips white space; its result tells nothing
    (void)skipped;
  }
  std::fclose(f);
  return m;
}
