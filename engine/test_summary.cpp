// The test's summary from its answer: three passes over the values shared
// among the threads, in stretches of at most 2^14 positions (the grid sums'
// limit), and a join of the stretches in order on the calling thread.
//  1. each stretch's largest magnitude in play and approximate sum;
//  2. with the scale and the approximate running sums known, each stretch's
//     grid sum of the scaled values, and its approximate sums of the
//     deviations and squared deviations from the approximate mean;
//  3. with the mean known, each stretch's grid sum of the squared deviations
//     from it, guessed from the approximate running sums of pass 2 moved to
//     the exact mean.
// A stretch whose grid does not hold is added term by term where it is
// joined.
#include "engine/test_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/grubbs_ends.hpp"
#include "engine/sequential_sum.hpp"
#include "engine/threads.hpp"

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr int stretch_length = 1 << 14;
// Each worker takes at least this many values.
constexpr size_t least_per_worker = size_t(1) << 20;

struct Stretch {
  double largest = 0, approximate = 0; // pass 1: of the values in play, unscaled
  double deviations = 0, squares = 0;  // pass 2: from the approximate mean, scaled
  int in_play = 0;                     // pass 1
  sequential_sum::GridSum mean_grid, square_grid;
};

class Summary {
 public:
  Summary(const double *values, int n, const int *positions, int n_positions)
      : x_(values),
        n_(n),
        skip_(positions),
        n_skip_(n_positions),
        stretches_(size_t((int64_t(n) + stretch_length - 1) / stretch_length)) {}

  // f(v) for each value in play of stretch j, in order.
  template <class F> void in_play(size_t j, F f) const {
    const int a = int(j) * stretch_length, b = int(std::min<int64_t>(n_, int64_t(a) + stretch_length));
    const int *s = std::lower_bound(skip_, skip_ + n_skip_, a), *end = skip_ + n_skip_;
    int i = a;
    while (i < b) {
      const int stop = s < end && *s < b ? *s : b;
      for (; i < stop; i++) f(x_[i]);
      if (stop < b) {
        i = stop + 1;
        s++;
      }
    }
  }

  // f(j, stretch j) for every stretch, shared among the workers.
  template <class F> void each_stretch(F f) {
    const size_t count = stretches_.size();
    const int workers = workers_for(size_t(n_), least_per_worker);
    parallel_for(workers, [&](int w) {
      for (size_t j = count * size_t(w) / size_t(workers); j < count * size_t(w + 1) / size_t(workers); j++)
        f(j, stretches_[j]);
    });
  }

  // The sequential sum of term(v) over the values in play, from the grid
  // sums grid(stretch) where they hold.
  template <class Term, class Grid> double join(Term term, Grid grid) const {
    double s = 0;
    for (size_t j = 0; j < stretches_.size(); j++)
      if (!sequential_sum::join(&s, grid(stretches_[j]))) in_play(j, [&](double v) { s = s + term(v); });
    return s;
  }

  GrubbsSummary run(GrubbsSummary r) {
    // Pass 1: largest magnitudes and approximate sums.
    each_stretch([this](size_t j, Stretch &st) {
      double largest = 0, sum = 0;
      int count = 0;
      in_play(j, [&](double v) {
        largest = std::max(largest, std::fabs(v));
        sum += v;
        count++;
      });
      st.largest = largest;
      st.approximate = sum;
      st.in_play = count;
    });
    double largest = 0, total = 0;
    int m = 0;
    for (const Stretch &st : stretches_) {
      largest = std::max(largest, st.largest);
      total += st.approximate;
      m += st.in_play;
    }
    const double scale = grubbs::scale_for(largest);
    const double rough_mean = total * scale / m;

    // Pass 2: the scaled values' grid sums, each from the approximate
    // running sum at its stretch's start.
    std::vector<double> starts(stretches_.size());
    double running = 0;
    for (size_t j = 0; j < stretches_.size(); j++) {
      starts[j] = running * scale;
      running += stretches_[j].approximate;
    }
    each_stretch([&](size_t j, Stretch &st) {
      sequential_sum::GridSum g = sequential_sum::grid_for(starts[j]);
      double deviations = 0, squares = 0;
      in_play(j, [&](double v) {
        const double y = v * scale, d = y - rough_mean;
        if (g.inv_ulp != 0) g.add(y);
        deviations += d;
        squares += d * d;
      });
      st.mean_grid = g;
      st.deviations = deviations;
      st.squares = squares;
    });
    const double sum = join([scale](double v) { return v * scale; }, [](const Stretch &st) { return st.mean_grid; });
    const double mean = sum / m;

    // Pass 3: the squared deviations' grid sums. The approximate squares
    // were taken about the rough mean; about the mean they are smaller by
    // 2 delta D - c delta^2 (D the deviations' sum, c the count).
    const double delta = mean - rough_mean;
    running = 0;
    for (size_t j = 0; j < stretches_.size(); j++) {
      starts[j] = running;
      const Stretch &st = stretches_[j];
      running += st.squares - 2 * delta * st.deviations + st.in_play * delta * delta;
    }
    each_stretch([&](size_t j, Stretch &st) {
      sequential_sum::GridSum g = sequential_sum::grid_for(starts[j]);
      if (g.inv_ulp != 0)
        in_play(j, [&](double v) {
          const double d = v * scale - mean;
          g.add(d * d);
        });
      st.square_grid = g;
    });
    const double v = join(
        [scale, mean](double x) {
          const double d = x * scale - mean;
          return d * d;
        },
        [](const Stretch &st) { return st.square_grid; });
    r.last_mean = mean / scale;
    r.last_sd = std::sqrt(v / (m - 1)) / scale;
    return r;
  }

 private:
  const double *x_;
  int n_;
  const int *skip_;
  int n_skip_;
  std::vector<Stretch> stretches_;
};

} // namespace

GrubbsSummary summary_of_answer(const double *values, int n, double alpha, const int *positions, int n_positions) {
  // Fewer than three values leave no degrees of freedom: no test is made.
  if (n < 3) return GrubbsSummary{n, not_a_number, 0, not_a_number, not_a_number};
  // Each outlier took one iteration, and the last iteration kept its
  // candidate; with no value in play no iteration is made.
  int finite_taken = 0;
  for (int k = 0; k < n_positions; k++) finite_taken += std::isfinite(values[positions[k]]) ? 1 : 0;
  GrubbsSummary r{n, grubbs::critical_value(n, alpha), 0, not_a_number, not_a_number};
  if (n_positions == n) return r;
  r.iterations = finite_taken + 1;
  Summary s(values, n, positions, n_positions);
  return s.run(r);
}
