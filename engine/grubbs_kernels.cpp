// The loops of the fast Grubbs test that read every value, with their plain
// twins (grubbs_kernels.hpp).
#include "engine/grubbs_kernels.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace grubbs {

namespace {

// One value of add_shifted_run.
inline void add_shifted_one(double x, double s, double c, double lo, double hi, double tiny, ShiftedSums *r) {
  double y = flushed(x, s, tiny);
  if (x >= lo && x <= hi) {
    double t = y - c;
    r->a += t;
    r->b += t * t;
    r->m += std::fabs(y);
    r->n += 1;
  }
}

} // namespace

void offer_beyond_plain(const double *x, const int *at, int i0, int i1, EndCollector *ends, int *nonfinite) {
  int bad = 0;
  for (int i = i0; i < i1; i++) {
    const double v = x[i];
    if (!finite_value(v)) bad++;
    else if (v > ends->top_above() || v < ends->bottom_below()) ends->offer(v, i, at ? at[i] : i);
  }
  *nonfinite += bad;
}

void add_shifted_run_plain(const double *x, int n, double s, double c, double lo, double hi, double tiny,
                           ShiftedSums *r) {
  for (int i = 0; i < n; i++) add_shifted_one(x[i], s, c, lo, hi, tiny, r);
}

#if defined(__SSE2__)
void offer_beyond(const double *x, const int *at, int i0, int i1, EndCollector *ends, int *nonfinite) {
  const __m128d big = _mm_set1_pd(DBL_MAX), neg_big = _mm_set1_pd(-DBL_MAX);
  __m128d vhi = _mm_set1_pd(ends->top_above()), vlo = _mm_set1_pd(ends->bottom_below());
  __m128i fin = _mm_setzero_si128();
  int i = i0, bad = 0;
  for (; i + 4 <= i1; i += 4) {
    __m128d v0 = _mm_loadu_pd(x + i), v1 = _mm_loadu_pd(x + i + 2);
    __m128d b0 = _mm_or_pd(_mm_cmpgt_pd(v0, vhi), _mm_cmplt_pd(v0, vlo));
    __m128d b1 = _mm_or_pd(_mm_cmpgt_pd(v1, vhi), _mm_cmplt_pd(v1, vlo));
    // -1 in a lane per finite value
    fin = _mm_add_epi64(fin, _mm_castpd_si128(_mm_and_pd(_mm_cmple_pd(v0, big), _mm_cmpge_pd(v0, neg_big))));
    fin = _mm_add_epi64(fin, _mm_castpd_si128(_mm_and_pd(_mm_cmple_pd(v1, big), _mm_cmpge_pd(v1, neg_big))));
    int beyond = _mm_movemask_pd(b0) | _mm_movemask_pd(b1) << 2;
    if (beyond == 0) continue;
    for (int k = 0; k < 4; k++) {
      const double v = x[i + k];
      if ((beyond >> k & 1) && finite_value(v) && (v > ends->top_above() || v < ends->bottom_below()))
        ends->offer(v, i + k, at ? at[i + k] : i + k);
    }
    vhi = _mm_set1_pd(ends->top_above());
    vlo = _mm_set1_pd(ends->bottom_below());
  }
  long long f[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(f), fin);
  bad += (i - i0) + int(f[0] + f[1]);
  for (; i < i1; i++) {
    const double v = x[i];
    if (!finite_value(v)) bad++;
    else if (v > ends->top_above() || v < ends->bottom_below()) ends->offer(v, i, at ? at[i] : i);
  }
  *nonfinite += bad;
}

// Eight accumulators of two lanes each take the values eight at a time; a
// value in one passes through one addition for each later value of its lane,
// then three that combine the lanes (a0 + a1, a2 + a3, their sum's two
// lanes) before the one into r; the values past the last eight go into r
// one by one.
ShiftedDepth add_shifted_depth(int n) { return ShiftedDepth{double(n / 8) + 3, 1 + double(n % 8)}; }

void add_shifted_run(const double *x, int n, double s, double c, double lo, double hi, double tiny, ShiftedSums *r) {
  const __m128d vs = _mm_set1_pd(s), vc = _mm_set1_pd(c), vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
  const __m128d vtiny = _mm_set1_pd(tiny), vabs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0, m0 = a0, m1 = a0;
  __m128i n0 = _mm_setzero_si128(), n1 = n0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128d x0 = _mm_loadu_pd(x + i), x1 = _mm_loadu_pd(x + i + 2);
    __m128d x2 = _mm_loadu_pd(x + i + 4), x3 = _mm_loadu_pd(x + i + 6);
    __m128d in0 = _mm_and_pd(_mm_cmpge_pd(x0, vlo), _mm_cmple_pd(x0, vhi));
    __m128d in1 = _mm_and_pd(_mm_cmpge_pd(x1, vlo), _mm_cmple_pd(x1, vhi));
    __m128d in2 = _mm_and_pd(_mm_cmpge_pd(x2, vlo), _mm_cmple_pd(x2, vhi));
    __m128d in3 = _mm_and_pd(_mm_cmpge_pd(x3, vlo), _mm_cmple_pd(x3, vhi));
    x0 = _mm_and_pd(x0, _mm_cmpge_pd(_mm_and_pd(x0, vabs), vtiny));
    x1 = _mm_and_pd(x1, _mm_cmpge_pd(_mm_and_pd(x1, vabs), vtiny));
    x2 = _mm_and_pd(x2, _mm_cmpge_pd(_mm_and_pd(x2, vabs), vtiny));
    x3 = _mm_and_pd(x3, _mm_cmpge_pd(_mm_and_pd(x3, vabs), vtiny));
    __m128d y0 = _mm_mul_pd(x0, vs), y1 = _mm_mul_pd(x1, vs), y2 = _mm_mul_pd(x2, vs), y3 = _mm_mul_pd(x3, vs);
    __m128d t0 = _mm_and_pd(_mm_sub_pd(y0, vc), in0), t1 = _mm_and_pd(_mm_sub_pd(y1, vc), in1);
    __m128d t2 = _mm_and_pd(_mm_sub_pd(y2, vc), in2), t3 = _mm_and_pd(_mm_sub_pd(y3, vc), in3);
    a0 = _mm_add_pd(a0, t0);
    a1 = _mm_add_pd(a1, t1);
    a2 = _mm_add_pd(a2, t2);
    a3 = _mm_add_pd(a3, t3);
    b0 = _mm_add_pd(b0, _mm_mul_pd(t0, t0));
    b1 = _mm_add_pd(b1, _mm_mul_pd(t1, t1));
    b2 = _mm_add_pd(b2, _mm_mul_pd(t2, t2));
    b3 = _mm_add_pd(b3, _mm_mul_pd(t3, t3));
    m0 = _mm_add_pd(m0, _mm_add_pd(_mm_and_pd(_mm_and_pd(y0, vabs), in0), _mm_and_pd(_mm_and_pd(y1, vabs), in1)));
    m1 = _mm_add_pd(m1, _mm_add_pd(_mm_and_pd(_mm_and_pd(y2, vabs), in2), _mm_and_pd(_mm_and_pd(y3, vabs), in3)));
    // a lane of in is -1 where the value is counted
    n0 = _mm_sub_epi64(n0, _mm_add_epi64(_mm_castpd_si128(in0), _mm_castpd_si128(in1)));
    n1 = _mm_sub_epi64(n1, _mm_add_epi64(_mm_castpd_si128(in2), _mm_castpd_si128(in3)));
  }
  long long cnt[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(cnt), _mm_add_epi64(n0, n1));
  r->n += double(cnt[0] + cnt[1]);
  double a[2], b[2];
  _mm_storeu_pd(a, _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3)));
  _mm_storeu_pd(b, _mm_add_pd(_mm_add_pd(b0, b1), _mm_add_pd(b2, b3)));
  r->a += a[0] + a[1];
  r->b += b[0] + b[1];
  _mm_storeu_pd(a, _mm_add_pd(m0, m1));
  r->m += a[0] + a[1];
  for (; i < n; i++) add_shifted_one(x[i], s, c, lo, hi, tiny, r);
}
#else
// Every value goes into r by an addition of its own.
ShiftedDepth add_shifted_depth(int n) { return ShiftedDepth{0, double(n)}; }

void offer_beyond(const double *x, const int *at, int i0, int i1, EndCollector *ends, int *nonfinite) {
  offer_beyond_plain(x, at, i0, i1, ends, nonfinite);
}

void add_shifted_run(const double *x, int n, double s, double c, double lo, double hi, double tiny, ShiftedSums *r) {
  add_shifted_run_plain(x, n, s, c, lo, hi, tiny, r);
}
#endif

namespace {

// One half's sums so far, carried between the walk side by side and the walk
// of what is left of it alone.
struct HalfSums {
  double sum = 0, comp = 0, abs = 0, walk = 0, length = 0;
  bool small = false;
};

// The values of the runs left of h, after those already in t, alone.
void half_alone(const double *x, Runs &h, bool more, double s, double tiny, HalfSums t, AnchorStretch *out) {
  for (; more; more = h.next()) {
    for (int i = h.i0; i < h.i1; i++) {
      const double v = x[i], m = std::fabs(v);
      const double y = only_if((m >= tiny) & (m <= DBL_MAX), v * s);
      t.small |= (m < tiny) & (m > 0);
      // the rounding error of sum + y, exactly, without a branch on which
      // of the two is larger
      const double u = t.sum + y, y_part = u - t.sum;
      t.comp += (t.sum - (u - y_part)) + (y - y_part);
      t.sum = u;
      t.abs += std::fabs(y);
      t.walk += std::fabs(u);
    }
    t.length += h.i1 - h.i0;
  }
  out->sum = t.sum;
  out->comp = t.comp;
  out->abs = t.abs;
  out->walk = t.walk;
  out->length = t.length;
  out->small = t.small;
}

} // namespace

void anchor_halves_plain(const double *x, Runs a, Runs b, double s, double tiny, AnchorStretch *ha, AnchorStretch *hb) {
  const bool more_a = a.next(), more_b = b.next();
  half_alone(x, a, more_a, s, tiny, HalfSums{}, ha);
  half_alone(x, b, more_b, s, tiny, HalfSums{}, hb);
}

#if defined(__SSE2__)
// Both halves side by side, one in each lane, as long as both have values
// left; each lane's operations are those of half_alone, in its order.
void anchor_halves(const double *x, Runs a, Runs b, double s, double tiny, AnchorStretch *ha, AnchorStretch *hb) {
  const __m128d vs = _mm_set1_pd(s), vtiny = _mm_set1_pd(tiny), vmax = _mm_set1_pd(DBL_MAX), zero = _mm_setzero_pd();
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d sum = zero, comp = zero, abs = zero, walk = zero, small = zero;
  bool more_a = a.next(), more_b = b.next();
  double both = 0; // the length in play walked side by side
  while (more_a && more_b) {
    const int k = std::min(a.i1 - a.i0, b.i1 - b.i0);
    const double *xa = x + a.i0, *xb = x + b.i0;
    for (int i = 0; i < k; i++) {
      const __m128d v = _mm_loadh_pd(_mm_load_sd(xa + i), xb + i);
      const __m128d m = _mm_and_pd(v, magnitude);
      const __m128d normal = _mm_cmpge_pd(m, vtiny);
      const __m128d y = _mm_and_pd(_mm_mul_pd(v, vs), _mm_and_pd(normal, _mm_cmple_pd(m, vmax)));
      // below tiny and above 0 (a NaN is neither)
      small = _mm_or_pd(small, _mm_and_pd(_mm_cmplt_pd(m, vtiny), _mm_cmpgt_pd(m, zero)));
      const __m128d u = _mm_add_pd(sum, y), y_part = _mm_sub_pd(u, sum);
      comp = _mm_add_pd(comp, _mm_add_pd(_mm_sub_pd(sum, _mm_sub_pd(u, y_part)), _mm_sub_pd(y, y_part)));
      sum = u;
      abs = _mm_add_pd(abs, _mm_and_pd(y, magnitude));
      walk = _mm_add_pd(walk, _mm_and_pd(u, magnitude));
    }
    a.i0 += k;
    b.i0 += k;
    both += k;
    if (a.i0 == a.i1) more_a = a.next();
    if (b.i0 == b.i1) more_b = b.next();
  }
  double l_sum[2], l_comp[2], l_abs[2], l_walk[2], l_small[2];
  _mm_storeu_pd(l_sum, sum);
  _mm_storeu_pd(l_comp, comp);
  _mm_storeu_pd(l_abs, abs);
  _mm_storeu_pd(l_walk, walk);
  _mm_storeu_pd(l_small, small);
  // what is left of one half, alone
  for (int lane = 0; lane < 2; lane++) {
    HalfSums t{l_sum[lane], l_comp[lane], l_abs[lane], l_walk[lane], both, l_small[lane] != 0};
    if (lane == 0) half_alone(x, a, more_a, s, tiny, t, ha);
    else half_alone(x, b, more_b, s, tiny, t, hb);
  }
}
#else
void anchor_halves(const double *x, Runs a, Runs b, double s, double tiny, AnchorStretch *ha, AnchorStretch *hb) {
  anchor_halves_plain(x, a, b, s, tiny, ha, hb);
}
#endif

} // namespace grubbs
