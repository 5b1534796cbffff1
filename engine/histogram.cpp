// The histogram of the field's values in at most 256 bins: the range of the
// finite values, the bin edges by repeated addition of the width, and the
// counts in one pass, each value's bin found from its offset from lo instead
// of by one scan of the field per bin; a long field is swept on the tool's
// threads. Plain form (the tests' reference): plain::fill_histogram in
// plain_forms.hpp, one scan of the field per bin.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine.hpp"
#include "engine/out_of_memory.hpp"
#include "engine/threads.hpp"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double unit_roundoff = 0x1p-53; // unit roundoff of round to nearest
// Fields of at least this many values are swept on the tool's threads, by at
// most max_workers of them.
constexpr size_t parallel_min = size_t(1) << 20;
constexpr int max_workers = 64;

// The field as runs of contiguous values: the rows of a mat, or one run for
// a field held in column order.
struct Span {
  const double *x;
  size_t n;
};

// The smallest and largest finite values; false when there is none. Minimum
// and maximum do not round, so the runs are swept in independent lanes. When
// either is a zero, whether it is 0 or -0 is left to the caller (the first
// element in row order holding it decides).
bool finite_range(const Span *spans, size_t nspans, double *lo, double *hi) {
  double mn[4] = {infinity, infinity, infinity, infinity}, mx[4] = {-infinity, -infinity, -infinity, -infinity};
  for (size_t s = 0; s < nspans; s++) {
    const double *row = spans[s].x;
    const size_t width = spans[s].n;
    size_t c = 0;
    for (; c + 4 <= width; c += 4)
      for (int l = 0; l < 4; l++) {
        double v = row[c + l];
        bool finite = std::fabs(v) < infinity;
        double a = finite ? v : infinity, b = finite ? v : -infinity;
        mn[l] = a < mn[l] ? a : mn[l];
        mx[l] = b > mx[l] ? b : mx[l];
      }
    for (; c < width; c++) {
      double v = row[c];
      if (std::fabs(v) < infinity) {
        mn[0] = v < mn[0] ? v : mn[0];
        mx[0] = v > mx[0] ? v : mx[0];
      }
    }
  }
  double a = mn[0], b = mx[0];
  for (int l = 1; l < 4; l++) {
    a = mn[l] < a ? mn[l] : a;
    b = mx[l] > b ? mx[l] : b;
  }
  if (!(a <= b)) return false;
  *lo = a;
  *hi = b;
  return true;
}

// Worker k's stretch of a run shared among workers: equal parts, the last
// one taking the remainder.
Span stretch(const Span &all, int workers, int k) {
  size_t part = all.n / size_t(workers), a = part * size_t(k);
  size_t b = k + 1 == workers ? all.n : a + part;
  return Span{all.x + a, b - a};
}

// finite_range, the one run split among workers: minimum and maximum do not
// depend on the order either.
bool range_of(const Span *spans, size_t nspans, int workers, double *lo, double *hi) {
  if (workers <= 1) return finite_range(spans, nspans, lo, hi);
  struct Work {
    Span span;
    int workers;
    double lo[max_workers], hi[max_workers];
    bool any[max_workers];
  } w{spans[0], workers, {}, {}, {}};
  parallel_for(workers, [&w](int k) {
    Span part = stretch(w.span, w.workers, k);
    w.any[k] = finite_range(&part, 1, &w.lo[k], &w.hi[k]);
  });
  bool any = false;
  for (int k = 0; k < workers; k++) {
    if (!w.any[k]) continue;
    if (!any || w.lo[k] < *lo) *lo = w.lo[k];
    if (!any || w.hi[k] > *hi) *hi = w.hi[k];
    any = true;
  }
  return any;
}

} // namespace

// Bin j is (bound[j], bound[j + 1]], bin 0 also holding lo, where bound[0] = lo
// and bound[j + 1] = bound[j] + h, for the nbins bins the bin loop makes (it
// goes on while the upper bound stays below hi, at most 256 times). The bounds
// never decrease (h >= 0 and rounding is monotone), so a value is counted
// exactly when lo <= v <= bound[nbins], in the first bin j with
// v <= bound[j + 1]: every earlier bin has v above its upper bound, every
// later one has its lower bound at or above v.
//
// Most values are binned from g = (v - lo) * (1 / h) alone. With t the exact
// (v - lo) / h, the three roundings put g within 257 * 4u of t while g < 256
// (u = 2^-53); each bound is j h from lo up to the rounding of j additions,
// at most nbins * u * M with M the largest bound's magnitude, that is
// D = nbins * u * M / h in units of h. So when g lies farther than
// eps >= D + 257 * 4u from the integers around it, t and v lie strictly
// inside bin floor(g). Values closer to a bound, NaN and values out of range
// are binned by comparing with the accumulated bounds themselves, walking
// from the estimate.
namespace {

struct Binning {
  const double *bound;
  int nbins;
  double lo, top, scale, eps;
  uint32_t (*count)[histogram_bins];

  // The bin found by the comparisons with the bounds.
  void exact(double v, int lane) const {
    // Infinities take no part, also when an overflowing width makes the top
    // bound infinite.
    if (!(lo <= v && v <= top) || std::fabs(v) == infinity) return;
    double guess = (v - lo) * scale;
    int j = guess < nbins ? int(guess) : nbins - 1; // NaN and infinity start at the last bin
    while (j > 0 && v <= bound[j]) j--;
    while (v > bound[j + 1]) j++;
    count[lane][j]++;
  }

  void one(double v, int lane) const {
    double g = (v - lo) * scale;
    if (g >= 0 && g < nbins) {
      int j = int(g);
      double f = g - j; // exact: g and j share their integer part
      if (f > eps && f < 1 - eps) {
        count[lane][j]++;
        return;
      }
    }
    exact(v, lane);
  }

  // Values of one row, two at a time where SSE2 is there.
  void row(const double *x, size_t width) const {
    size_t c = 0;
#if defined(__SSE2__)
    const __m128d vlo = _mm_set1_pd(lo), vscale = _mm_set1_pd(scale), vbins = _mm_set1_pd(nbins);
    const __m128d veps = _mm_set1_pd(eps), vtop = _mm_set1_pd(1 - eps), zero = _mm_setzero_pd();
    for (; c + 2 <= width; c += 2) {
      __m128d g = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(x + c), vlo), vscale);
      __m128d in = _mm_and_pd(_mm_cmpge_pd(g, zero), _mm_cmplt_pd(g, vbins));
      g = _mm_and_pd(in, g); // 0 where out of range or NaN, so the conversion stays defined
      __m128i j = _mm_cvttpd_epi32(g);
      __m128d f = _mm_sub_pd(g, _mm_cvtepi32_pd(j));
      __m128d sure = _mm_and_pd(in, _mm_and_pd(_mm_cmpgt_pd(f, veps), _mm_cmplt_pd(f, vtop)));
      int mask = _mm_movemask_pd(sure);
      int j0 = _mm_cvtsi128_si32(j), j1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(j, 1));
      int lane = int(c & 2);
      if (mask & 1) count[lane][j0]++;
      else exact(x[c], lane);
      if (mask & 2) count[lane + 1][j1]++;
      else exact(x[c + 1], lane + 1);
    }
#endif
    for (; c < width; c++) one(x[c], int(c & 3));
  }
};

} // namespace

namespace {

// The counts of the values of the runs into total, on workers threads when
// there is one long run (binning's counters are set here).
void count_values(const Span *spans, size_t nspans, int workers, Binning binning, uint64_t *total) {
  struct Work {
    const Span *span;
    int workers;
    Binning binning;
    uint32_t count[max_workers][4][histogram_bins];
  };
  Work *w = nullptr;
  if (workers > 1) {
    // Counts do not depend on the order in which values are counted: each
    // worker counts its stretch of the one run with its own counters.
    w = new (std::nothrow) Work{&spans[0], workers, binning, {}};
    if (!w) workers = 1; // no room for the counters: count on this thread
  }
  if (workers > 1) {
    parallel_for(workers, [w](int k) {
      Span part = stretch(*w->span, w->workers, k);
      Binning binning = w->binning;
      binning.count = w->count[k];
      binning.row(part.x, part.n);
    });
    for (int k = 0; k < workers; k++)
      for (int l = 0; l < 4; l++)
        for (int j = 0; j < binning.nbins; j++) total[j] += w->count[k][l][j];
    delete w;
  } else {
    uint32_t count[4][histogram_bins] = {};
    binning.count = count;
    for (size_t s = 0; s < nspans; s++) binning.row(spans[s].x, spans[s].n);
    for (int l = 0; l < 4; l++)
      for (int j = 0; j < binning.nbins; j++) total[j] += count[l][j];
  }
}

// The histogram of the values in the runs; zero is the first zero in row
// order (0 or -0), asked for only when lo or hi is a zero.
template <class FirstZero>
double fill_spans(const Span *spans, size_t nspans, FirstZero first_zero, mat hist, int *reached) {
  if (reached) *reached = 0;
  // One long run (the tool's field) is swept on several threads; a stretch
  // of each worker's holds at most 2^31 values, within its uint32 counters.
  int workers = 1;
  if (nspans == 1 && spans[0].n >= parallel_min) {
    workers = tool_threads();
    if (workers > max_workers) workers = max_workers;
  }
  double lo = 0, hi = 0;
  if (!range_of(spans, nspans, workers, &lo, &hi) || !(lo < hi)) return 0;
  if (lo == 0) lo = first_zero();
  if (hi == 0) hi = first_zero();
  double h = (hi - lo) / 255;

  // The edges and the bin bounds are one sequence, accumulated once by
  // repeated addition: bound[k] is edge k, and bound[nbins] the upper bound
  // of the last bin, at which the loop stopped.
  double bound[histogram_bins + 1];
  bound[0] = lo;
  int nbins = 0;
  do {
    hist[nbins][0] = bound[nbins];
    bound[nbins + 1] = bound[nbins] + h;
    nbins++;
  } while (bound[nbins] < hi && nbins < histogram_bins);

  const double top = bound[nbins];
  const double largest = std::fabs(lo) > std::fabs(top) ? std::fabs(lo) : std::fabs(top);
  // Twice the margin, for the rounding of this expression itself; estimates
  // are not used when the accumulated bounds stray too far (or h is 0 or
  // infinite), and every value is then compared with the bounds.
  double eps = 2 * (nbins * unit_roundoff * largest / h + 257 * 4 * unit_roundoff);
  if (!(h > 0 && h < infinity && eps < 0.25)) eps = 2;
  // Four sets of counters, so that runs of values in one bin do not wait on
  // each other's increments.
  uint64_t total[histogram_bins] = {};
  Binning binning{bound, nbins, lo, top, 1 / h, eps, nullptr};
  count_values(spans, nspans, workers, binning, total);
  for (int j = 0; j < nbins; j++) hist[j][1] += double(total[j]);
  if (reached) *reached = nbins;
  return h;
}

} // namespace

double fill_histogram(mat field, mat hist, int *reached) {
  const int height = mat_height(field), width = mat_width(field);
  std::vector<Span> runs =
      or_out_of_memory("the histogram's rows", [&] { return std::vector<Span>(static_cast<size_t>(height)); });
  for (int r = 0; r < height; r++) runs[size_t(r)] = Span{field[r], size_t(width)};
  auto first_zero = [&] {
    for (int r = 0; r < height; r++)
      for (int c = 0; c < width; c++)
        if (field[r][c] == 0) return field[r][c];
    return 0.0;
  };
  return fill_spans(runs.data(), runs.size(), first_zero, hist, reached);
}

double fill_histogram_columns(const double *values, int rows, int cols, mat hist, int *reached) {
  Span all{values, size_t(rows) * size_t(cols)};
  auto first_zero = [&] {
    for (size_t r = 0; r < size_t(rows); r++)
      for (size_t c = 0; c < size_t(cols); c++)
        if (values[c * size_t(rows) + r] == 0) return values[c * size_t(rows) + r];
    return 0.0;
  };
  return fill_spans(&all, 1, first_zero, hist, reached);
}
