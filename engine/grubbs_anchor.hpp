// The plain-sum anchor of the fast Grubbs test, internal to the engine.
// Invariant: while valid, bounds(N) gives an interval that contains the plain
// sequential sum of the values in play (Lemmas 8-10 of
// docs/grubbs_proof.md), however many values were taken out since the
// anchor was made.
#ifndef VEXARO_ENGINE_GRUBBS_ANCHOR_HPP
#define VEXARO_ENGINE_GRUBBS_ANCHOR_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/grubbs_bounds.hpp"
#include "engine/grubbs_ends.hpp"

namespace grubbs {

// A bound on the plain sum of the values in play, carried through the values
// taken out since it was made, that does not grow with n sum |y| as the bound
// from the real sums does: it grows with the magnitudes of the partial sums,
// which stay far smaller wherever the values have both signs or a mean small
// beside their spread.
//
// Two kinds. An exact anchor is the plain sum ŝ as an exact pass formed it,
// with E0 = u sum |ŝ_i| bounding the rounding of all its steps. A real anchor
// is the real sum s of the values (with its own error) and E0 = u sum |s_i|
// from the real partial sums, formed in parallel without the plain sum. For a
// later set in play (R' taken out since, over N steps), a value y of R' at
// position p moves only the N - p partial sums from p on, by |y|: with
// P = sum over R' of |y| (N - p) / N, the plain partial sums differ from the
// anchor's by N P in all plus the rounding of both, so the plain sum's
// rounding E' obeys E' <= E0 + u N (P + E0 + E') (exact) or
// E' <= E0 + u N (P + E') (real), and the plain sum lies within E0 + E'
// (exact) or E' (real) of the anchor's sum less the values taken out
// (Lemma 8). Values taken out from both ends largely cancel in the partial
// sums: the shifts can also be measured, as the sum over the partial sums of
// the magnitude of the values taken out before them (their sum in position
// order), and that measure replaces N P when it is smaller (Lemma 9).
struct PlainAnchor {
  bool valid = false;
  bool exact = false;
  // No value in play lay below DBL_MIN at the anchor's scale, so the sums
  // scale exactly with a larger power of two.
  bool scalable = false;
  Tracked sum; // the anchor's sum less the values taken out since
  double e0 = 0, taken_abs = 0;
  int taken = 0;         // values taken out since
  size_t first = 0;      // where they start in the list of positions taken out
  bool measured = false; // taken_abs holds their shifts as measured, none taken since

  // Bounds on the plain sum over n_steps additions.
  void bounds(double n_steps, double *lo, double *hi) const {
    const double un = anchor_margin * unit_roundoff * n_steps;
    const double e1 = anchor_margin * (e0 + un * (taken_abs + (exact ? e0 : 0.0))) / (1 - un);
    const double e = up((exact ? up(e0 + e1) : e1) * (1 + anchor_rounding * unit_roundoff));
    *lo = down(sum.lo() - e);
    *hi = up(sum.hi() + e);
  }
  // y taken out at a position with the given share of the N steps at or
  // after it.
  void take(double y, double share) {
    sum.add(-y, 0);
    taken_abs = up(taken_abs + up(std::fabs(y) * share));
    taken++;
    measured = false;
  }
  // A new power of two f times the last.
  void rescale(double f) {
    if (!scalable) valid = false;
    sum.sum *= f;
    sum.err *= f;
    e0 *= f;
    taken_abs *= f;
  }
};

// An exact anchor from the plain sum s1 of an exact pass over n values and
// the computed sum of the magnitudes of its partial sums (Lemma 8: that sum of
// n magnitudes, rounded up to a bound on the real one, times u).
inline PlainAnchor exact_anchor(double s1, double partials, double n, bool small, size_t first) {
  PlainAnchor a;
  a.valid = a.exact = true;
  a.first = first;
  a.scalable = !small;
  a.sum.sum = s1;
  a.e0 = up(unit_roundoff * up(partials * (1 + anchor_walk_margin * (n + 1) * unit_roundoff)));
  return a;
}

// The values taken out since an anchor, in position order, each with its
// value as given, for the measuring walk (Lemma 9). A walk is made at each
// tie the anchor leaves open, over every value taken out since it, so the
// list is kept from one walk to the next: only the values taken out since
// the last are sorted, read from the field (once each) and merged in.
struct TakenSince {
  struct Entry {
    int at;   // the position in the values as given
    double x; // the value there
  };
  std::vector<Entry> entries;
  size_t first = size_t(-1); // the anchor's first value taken out, in the list of them
  size_t upto = 0;           // the list of them is in entries up to here

  // entries for the values at taken[first ..], given at values.
  void update(const std::vector<int> &taken, size_t from, const double *values) {
    if (from != first) {
      entries.clear();
      first = upto = from;
    }
    std::vector<int> fresh(taken.begin() + std::ptrdiff_t(upto), taken.end());
    sort_positions(fresh.data(), fresh.size());
    std::vector<Entry> added(fresh.size());
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < fresh.size(); i++) {
      if (i + ahead < fresh.size()) __builtin_prefetch(values + fresh[i + ahead]);
      added[i] = Entry{fresh[i], values[fresh[i]]};
    }
    // merged into the room of the last merge, so that the list is not
    // written into pages never touched before at every walk
    spare.resize(entries.size() + added.size());
    std::merge(entries.begin(), entries.end(), added.begin(), added.end(), spare.begin(),
               [](const Entry &a, const Entry &b) { return a.at < b.at; });
    entries.swap(spare);
    upto = taken.size();
  }

 private:
  std::vector<Entry> spare;
};

// What one stretch of the measuring walk found (Lemma 9).
struct ShiftStretch {
  double sum = 0, own = 0, offset = 0, walk = 0, r_abs = 0, last = 0;
};

// The measured shift per step, N P' / N for N = length steps, k values taken
// out: each computed R_i is within u times the sum of the magnitudes of the
// partial sums that made it (within its stretch, of the stretches' own sums
// and of the offsets) of the real one; the products and the sums of the walk
// round by a relative (k + 2) u; a value flushed to 0 moves each R_i by less
// than DBL_MIN.
inline double measured_shift(double walk, double r_abs, double own, double offsets, double length, double k) {
  const double n = length;
  return up(up(walk * (1 + measure_walk_margin * (k + 2) * unit_roundoff) +
               n * measure_partials_margin * unit_roundoff * (r_abs + own + offsets) + n * k * DBL_MIN) /
            n);
}

// What one half-stretch of a real anchor's pass found (Lemma 10): the
// compensated sum of its y (sum + comp), the sum of |y|, of the magnitudes of
// its own partial sums from 0, its length in play, and whether a y fell
// below DBL_MIN.
struct AnchorStretch {
  double sum = 0, comp = 0, abs = 0, walk = 0, length = 0;
  bool small = false;
};

// A real anchor from the stretches of one pass over n values, in position
// order (Lemma 10). Each stretch's sum plus its compensation (the exact
// rounding errors of its additions, summed) is its real sum but for the
// compensation's own rounding, at most L u^2 times its walk, which the 1% of
// anchor_margin on the anchor's allowance covers; rounding that to one
// double, and adding the stretches, rounds by u of each. A stretch's own
// partial sums are each within u times its walk of the real ones, and the
// walk's own sum rounds by L u. A real partial sum is the offset of its
// stretch plus the stretch's own, so the sum of their magnitudes is at most
// the sum of the stretches' own plus each stretch's length times its
// offset's magnitude, within the rounding of both. A y below DBL_MIN enters
// as 0, which moves each real partial sum by less than N DBL_MIN.
template <class Stretches> PlainAnchor real_anchor_from(const Stretches &st, double n, size_t first) {
  double total = 0, err = 0, partials = 0;
  const double len = n / double(st.size()) + 1, u = unit_roundoff;
  bool small = false;
  for (const AnchorStretch &t : st) {
    partials +=
        t.walk * (1 + real_walk_margin * (len + 1) * u) + t.length * std::fabs(total) * (1 + real_offset_rounding * u);
    const double ts = t.sum + t.comp;
    total += ts;
    err += real_sum_margin * (u * std::fabs(ts) + u * std::fabs(total));
    small |= t.small;
  }
  const double tiny_shift = real_tiny_margin * n * DBL_MIN;
  partials = up(partials * (1 + real_sum_margin * double(st.size() + 1) * u) + n * (err + tiny_shift));
  PlainAnchor a;
  a.valid = true;
  a.first = first;
  a.scalable = !small;
  a.sum.sum = total;
  a.sum.err = up(err + tiny_shift);
  a.e0 = up(unit_roundoff * partials);
  return a;
}

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_ANCHOR_HPP
