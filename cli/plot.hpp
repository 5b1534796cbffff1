// The --plot picture: the histogram of the field's values with the fitted
// Gaussian, the accepted range of the outlier test and the outliers, written
// as one self-contained SVG file.
#ifndef VEXARO_CLI_PLOT_HPP
#define VEXARO_CLI_PLOT_HPP

#include "engine/engine.hpp"

struct PlotInput {
  const char *title; // the field file's name
  mat hist;          // 256 x 3: lower edges, counts, curve; rows beyond fit->reached are zero
  const GaussFitReport *fit;
  double accept_lo, accept_hi;  // last iteration's mean -/+ critical value x standard deviation (NaN when none)
  const double *outlier_values; // the finite outliers' values
  int n_outliers;
};

// Writes the picture of in to the file at path (picture_file.hpp says how).
// false when the file could not be written (errno set); memory refused ends
// the program with the out-of-memory message and status 1.
bool write_plot_svg(const char *path, const PlotInput *in);

#endif // VEXARO_CLI_PLOT_HPP
