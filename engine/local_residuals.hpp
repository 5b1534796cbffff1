// The field against its local background: the residuals x - m, m the
// running median of median_filter.hpp, on which an analysis with a local
// window runs its histogram, fit and test; and the medians at a few chosen
// positions (the outliers'), which the analysis gives back beside the
// residuals without keeping the whole background.
#ifndef VEXARO_ENGINE_LOCAL_RESIDUALS_HPP
#define VEXARO_ENGINE_LOCAL_RESIDUALS_HPP

// Writes into out, for each position of the rows x cols field in column
// order, values[p] - m[p] with m the median_background of values for window
// k, rounded once. A finite x is in its own window, so its m is finite and
// its residual a number (infinite only where x - m overflows); a NaN x, or
// an infinite one whose window holds no finite value, has a NaN residual;
// an infinite x in a window with finite values keeps its infinity. Runs on
// threads threads (0: tool_threads()); out must not overlap values. Returns
// median_background's status, out untouched on a failure.
int local_residuals(const double *values, int rows, int cols, int k, int threads, double *out);

// How local_backgrounds_at finds its medians.
enum class BackgroundRoute {
  chosen,       // by the work each takes: few positions at their windows, many through the whole field
  at_positions, // each position's window gathered and its median selected
  whole_field   // median_background into scratch, read at the positions
};

// Writes into out[i] the median_background of values (window k) at
// positions[i], i < n, bit for bit what median_background gives there.
// scratch (rows * cols doubles, its contents lost) is used by the whole-field
// route alone and may be null when route is at_positions. Runs on threads
// threads (0: tool_threads()). Memory that cannot be had goes to the
// out-of-memory stop (a std::bad_alloc from a worker included).
void local_backgrounds_at(const double *values, int rows, int cols, int k, const int *positions, int n, int threads,
                          double *scratch, double *out, BackgroundRoute route = BackgroundRoute::chosen);

#endif // VEXARO_ENGINE_LOCAL_RESIDUALS_HPP
