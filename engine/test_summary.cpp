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
#include <type_traits>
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

  // f(p, k) for each run of k values in play at p of stretch j, in order.
  template <class F> void runs(size_t j, F f) const {
    const int a = int(j) * stretch_length, b = int(std::min<int64_t>(n_, int64_t(a) + stretch_length));
    const int *s = std::lower_bound(skip_, skip_ + n_skip_, a), *end = skip_ + n_skip_;
    int i = a;
    while (i < b) {
      const int stop = s < end && *s < b ? *s : b;
      if (stop > i) f(x_ + i, stop - i);
      i = stop + 1;
      s++;
    }
  }

  // f(v) for each value in play of stretch j, in order.
  template <class F> void in_play(size_t j, F f) const {
    runs(j, [&f](const double *p, int k) {
      for (int i = 0; i < k; i++) f(p[i]);
    });
  }

  // f(v, l) for each value in play of stretch j, in order, l cycling through
  // 0 .. 3: sums that need no order (the estimates) keep four lanes, so that
  // no addition waits on the one before.
  template <class F> void in_play_lanes(size_t j, F f) const {
    runs(j, [&f](const double *p, int k) {
      int i = 0;
      for (; i + 4 <= k; i += 4)
        for (int l = 0; l < 4; l++) f(p[i + l], l);
      for (; i < k; i++) f(p[i], 0);
    });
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
      double largest[4] = {}, sum[4] = {};
      int count = 0;
      runs(j, [&count](const double *, int k) { count += k; });
      in_play_lanes(j, [&](double v, int l) {
        largest[l] = std::max(largest[l], std::fabs(v));
        sum[l] += v;
      });
      st.largest = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
      st.approximate = (sum[0] + sum[1]) + (sum[2] + sum[3]);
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
      double deviations[4] = {}, squares[4] = {};
      auto pass = [&](auto checked) {
        in_play_lanes(j, [&](double v, int l) {
          const double y = v * scale, d = y - rough_mean;
          if (g.inv_ulp != 0) g.add<decltype(checked)::value>(y);
          deviations[l] += d;
          squares[l] += d * d;
        });
      };
      // |y| is at most the stretch's largest magnitude, scaled (exactly).
      if (st.largest * scale * g.inv_ulp < sequential_sum::GridSum::term_limit) pass(std::false_type{});
      else pass(std::true_type{});
      st.mean_grid = g;
      st.deviations = (deviations[0] + deviations[1]) + (deviations[2] + deviations[3]);
      st.squares = (squares[0] + squares[1]) + (squares[2] + squares[3]);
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
      auto pass = [&](auto checked) {
        in_play(j, [&](double v) {
          const double d = v * scale - mean;
          g.add<decltype(checked)::value>(d * d);
        });
      };
      // |d| is at most the largest scaled magnitude and |mean| added (each
      // rounding is monotone), d * d at most its square.
      const double far = st.largest * scale + std::fabs(mean);
      if (g.inv_ulp != 0) {
        if (far * far * g.inv_ulp < sequential_sum::GridSum::term_limit) pass(std::false_type{});
        else pass(std::true_type{});
      }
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

bool summary_of_answer_pays(int n) { return workers_for(size_t(n > 0 ? n : 0), least_per_worker) >= 3; }
