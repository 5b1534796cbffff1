// The flags of --mask and the positions --clean sets to NaN when --grow R
// widens them: every value within R positions (Chebyshev distance: R rows
// and R columns either way) of an outlier that is kept by the test is
// flagged grown; outliers, NaN and infinite values and ignored values keep
// their own flags. The test itself is not touched.
#ifndef VEXARO_CLI_LOCAL_GROW_HPP
#define VEXARO_CLI_LOCAL_GROW_HPP

#include <cstdint>
#include <vector>

#include "engine/analysis.h"

// The mask's flags (row order: row r, column c at r * cols + c) from the
// result's own lists: 1 at the outliers, 2 at the NaN and infinite
// positions, 4 at the ignored ones, 0 elsewhere. With a local window these
// are the test's kinds of the residuals, which the field's values cannot
// tell (a residual that overflows is infinite beside a finite value).
std::vector<uint8_t> result_flags(const vx_analysis_result *r);

// Flags mask_grown every mask_kept value of flags (row order, rows x cols)
// within Chebyshev distance grow of one of the outliers (column-order
// positions); grow 0 changes nothing. Two passes a direction over the
// field, whatever grow is. Memory that cannot be had ends the program
// through the out-of-memory stop.
void grow_flags(std::vector<uint8_t> &flags, int rows, int cols, const int *outliers, int n_outliers, int grow);

#endif // VEXARO_CLI_LOCAL_GROW_HPP
