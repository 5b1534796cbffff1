// The --map picture: the field as a PNG image, values in grey, outliers in
// red and ringed, NaN blue, +inf magenta, -inf cyan, row 0 at the top.
#ifndef VEXARO_CLI_MAP_HPP
#define VEXARO_CLI_MAP_HPP

#include <cstddef>

#include "engine/engine.hpp"

struct MapInput {
  const double *values; // the field in column order: row r, column c at c * rows + r
  int rows, cols;
  const int *positions; // the test's result: outliers, NaN and infinite positions, ascending
  int n_positions;
};

// The largest side of the image: a field with more rows or columns is shown
// reduced by whole blocks. A field whose longer side is at most map_min_side / 2
// is magnified by the whole factor map_min_side / (longer side).
constexpr int map_max_side = 4096;
constexpr int map_min_side = 512;

// Writes the map of in to the file at path (picture_file.hpp says how). false
// when the file could not be written or in is no field (errno set); memory
// refused ends the program with the out-of-memory message and status 1.
bool write_map_png(const char *path, const MapInput *in);

// The values of ranks round(q_lo x (n - 1)) and round(q_hi x (n - 1)) among
// the n finite values of x[0..count) in ascending order (-0 before +0), found
// by selection passes over x without a copy of it. false when x holds no
// finite value or count is 2^32 or more. The map's grey scale spans the 0.1%
// and 99.9% ones.
bool map_finite_quantiles(const double *x, size_t count, double q_lo, double q_hi, double *lo, double *hi);

#endif // VEXARO_CLI_MAP_HPP
