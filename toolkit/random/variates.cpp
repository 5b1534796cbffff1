// The toolkit's variates on the MT19937 stream: seeding, uniform doubles,
// standard normals by the ziggurat method, rejection sampling from a density
// on an interval, and the draw of an index from a probability vector.
#include <sys/time.h>

#include <cmath>

#include "../io/io.h"
#include "mt19937.hpp"
#include "ziggurat.hpp"

namespace {

// Candidates rejected in a row before it_randpdf gives up on the interval.
constexpr long max_rejections = 10000000;

} // namespace

extern "C" {

void it_seed(int seed) { mt19937_srand(uint32_t(seed)); }

void it_randomize(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  mt19937_srand(uint32_t(tv.tv_usec));
}

double it_rand(void) { return vx::mt_real2(); }

// Each pass draws one 32-bit word: its low 8 bits pick the layer, bit 11 the
// sign, and the whole word scaled by the layer's width is the abscissa. A
// draw below the layer's quick bound lies under the curve and is taken at
// once; kn[i] itself, the layer's own edge over the next wider edge, would
// also take points of the wedge above the curve and make the density near
// 0.15 about 1% too high. In the base layer a draw beyond r stands for the
// tail only up to the tail's true area; without that bound the tail beyond
// r would come out about 6.6% too heavy. The wedge and tail uniforms follow
// the word, so the sequence is fixed by the seed.
double it_randn(void) {
  const vx::ZigTables &t = vx::zig_tables();
  for (;;) {
    uint32_t u = vx::mt_draw();
    int i = int(u & 255u);
    double x = double(u) * t.wn[i];
    double s = (u & 0x800u) ? 1.0 : -1.0;
    if (u < t.quick[i]) return s * x;
    if (i == 0) {
      if (u >= t.tail_end) continue;
      double y;
      do {
        x = -std::log(vx::mt_real3()) * 0.2735663440503;
        y = -std::log(vx::mt_real3());
      } while (x * x > 2.0 * y);
      return s * (x + vx::zig_r);
    }
    double U = vx::mt_real3();
    if (std::exp(-0.5 * x * x) - t.fn[i] > U * (t.fn[i - 1] - t.fn[i])) return s * x;
  }
}

// The density at 0 is the envelope's height. A height that is not positive
// and finite accepts nothing, and a run of rejections this long means the
// density is (almost) zero on [a, b): both stop the program instead of
// looping for ever.
double it_randpdf(double a, double b, double (*density)(double x, void *param), void *param) {
  double height = density(0.0, param);
  if (height > 0.0 && std::isfinite(height)) {
    for (long k = 0; k < max_rejections; k++) {
      double x = it_rand() * (b - a) + a;
      double y = it_rand() * height;
      if (density(x, param) > y) return x;
    }
  }
  it_error("it_randpdf: no point of [%g, %g) can be accepted\n", a, b);
  return a; // not reached: it_error ends the program
}

// The k with c[k] <= u < c[k+1] in the cumulative vector c = (0, p_0,
// p_0 + p_1, ...), found by bisection; n when u lies beyond the total.
int it_rand_memoryless(vec p) {
  vec c = _vec_ins(vec_cum_sum(p), 0, 0.0);
  double u = it_rand();
  int lo = 0, hi = vec_length(p);
  while (lo + 1 < hi) {
    int mid = (lo + hi) / 2;
    if (c[mid] > u) hi = mid;
    else lo = mid;
  }
  int k = c[hi] > u ? lo : hi;
  vec_delete(c);
  return k;
}

} // extern "C"
