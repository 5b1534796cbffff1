// The running median of a field: for each position the median of the finite
// values in the K x K window centred on it, the window clipped at the
// field's edges, as the local background an analysis may take off before
// its test. The fast form (median_filter.cpp) and the plain form
// (median_plain.cpp, the window gathered and sorted at every position) give
// the same medians bit for bit.
#ifndef VEXARO_ENGINE_MEDIAN_FILTER_HPP
#define VEXARO_ENGINE_MEDIAN_FILTER_HPP

#include <cmath>

// What median_background answers.
enum MedianStatus {
  median_ok = 0,
  median_null_pointer = 1, // values or out is null
  median_bad_size = 2,     // rows or cols below 1, or rows * cols beyond INT_MAX
  median_bad_window = 3,   // k even, below 3 or above 255
  median_bad_threads = 4,  // a negative thread count
  median_no_memory = 5     // the heap could not supply the scratch
};

// The window sizes median_background takes: odd k from 3 to 255.
constexpr int median_window_min = 3;
constexpr int median_window_max = 255;

// The median of the two middle values a <= b of an even count: their mean,
// rounded once. a + b overflows only when both are large and of one sign;
// then the halves are exact and their sum is the mean rounded once. Below
// that, a + b is exact whenever (a + b) / 2 can lose anything (near the
// subnormals every sum of doubles is exact), so s / 2 is the mean rounded
// once. The result never overflows and lies in [a, b]. Both forms use this.
inline double median_midpoint(double a, double b) {
  const double s = a + b;
  return std::isfinite(s) ? s / 2 : a / 2 + b / 2;
}

// The median as written out: a zero median is +0 whatever the signs of the
// zeros it comes from, so that which of -0 and +0 a sort puts first (they
// compare equal) never shows in the result.
inline double median_written(double m) { return m + 0.0; }

// Writes into out, for each position of the rows x cols field given in
// column order (value of row r and column c at values[c * rows + r]; out in
// the same order), the median of the finite values of the k x k window
// centred on it, clipped at the field's edges: the middle value of an odd
// count, median_midpoint of the two middle values of an even one, NaN when
// the window holds no finite value (NaN and infinities are out of every
// window). Zero medians are +0 (median_written). Runs on threads threads
// (0: tool_threads()), at most max_threads and no more than the field
// gives work for; the result is the same on every count. values is only
// read; out must not overlap it. Returns median_ok, or the status of what
// was refused or failed, with out untouched (all scratch is taken before
// the first median is written). Prints, throws and ends nothing.
int median_background(const double *values, int rows, int cols, int k, int threads, double *out);

// The plain form: at every position the window's finite values gathered
// and sorted, the middle one (or median_midpoint of the middle two) taken.
// The same statuses as median_background, threads aside (it runs on the
// calling thread).
int median_background_plain(const double *values, int rows, int cols, int k, double *out);

// The fast form's cut of the field into tiles of output positions, each of
// whose regions is sorted once: median_tiles(k) is the cut median_background
// takes; the tests take others (tiles of a few positions on small fields) to
// reach the tiles' seams, and the benchmark to tune.
struct MedianTiles {
  int rows;
  int cols;
};
MedianTiles median_tiles(int k);
// median_background on tiles of tiles.rows x tiles.cols positions (both at
// least 1, else median_bad_size); the medians are the same on every cut.
int median_background_tiled(const double *values, int rows, int cols, int k, int threads, MedianTiles tiles,
                            double *out);

#endif // VEXARO_ENGINE_MEDIAN_FILTER_HPP
