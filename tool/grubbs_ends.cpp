// Gathering and walking the two ends of a value sequence for the Grubbs test:
// a buffer per end that keeps the most extreme values offered, cut back by
// partial sorting whenever it fills, then sorted and grouped by value.
#include "grubbs_ends.hpp"
#include "threads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>

namespace grubbs {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The bits of v as an unsigned number in the order of the values (-0 taken
// as 0, as the comparisons take it).
inline uint64_t ascending_key(double v) {
  if (v == 0) v = 0;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);
}

// Order from the extreme inward; within one value, positions ascending.
// Function objects, so that the sorts inline the comparison; key gives the
// order of the values as unsigned numbers.
struct TopFirst {
  bool operator()(const Entry &a, const Entry &b) const {
    return (a.value > b.value) | ((a.value == b.value) & (a.pos < b.pos));
  }
  static uint64_t key(double v) { return ~ascending_key(v); }
};
struct BottomFirst {
  bool operator()(const Entry &a, const Entry &b) const {
    return (a.value < b.value) | ((a.value == b.value) & (a.pos < b.pos));
  }
  static uint64_t key(double v) { return ascending_key(v); }
};

// Sorts a[0, n) by before, with room for n entries at spread. Comparisons of
// values this unpredictable cost a branch miss each, so long runs are first
// spread by the leading bits of their keys (in before's order of values) over
// many buckets, each then sorted by before: most hold an entry or none, and
// equal values share one.
template <class Before> void sort_by_buckets(Entry *a, size_t n, Before before, Entry *spread) {
  if (n < (size_t(1) << 12)) {
    std::sort(a, a + n, before);
    return;
  }
  // about two buckets an entry, at most 2^16
  int bucket_bits = 1;
  while (bucket_bits < 16 && (size_t(1) << bucket_bits) < 2 * n) bucket_bits++;
  uint64_t least = ~uint64_t(0), most = 0;
  for (size_t i = 0; i < n; i++) {
    const uint64_t k = Before::key(a[i].value);
    least = std::min(least, k);
    most = std::max(most, k);
  }
  const uint64_t span = most - least;
  int shift = 0;
  while (shift < 64 && (span >> shift) >= (uint64_t(1) << bucket_bits)) shift++;
  auto bucket = [&](const Entry &e) { return size_t((Before::key(e.value) - least) >> shift); };
  // end[b]: where bucket b ends, once the entries are moved; until then
  // where the next entry of bucket b goes
  std::vector<uint32_t> end((size_t(1) << bucket_bits) + 1, 0);
  for (size_t i = 0; i < n; i++) end[bucket(a[i]) + 1]++;
  for (size_t b = 1; b < end.size(); b++) end[b] += end[b - 1];
  for (size_t i = 0; i < n; i++) spread[end[bucket(a[i])]++] = a[i];
  for (size_t b = 0, from = 0; b + 1 < end.size(); from = end[b], b++)
    if (end[b] - from > 1) std::sort(spread + from, spread + end[b], before);
  std::copy(spread, spread + n, a);
}

// The entries gathered for one end: buffers taken in from the collectors,
// of which only the entries beyond the cut count.
struct Gathered {
  std::vector<std::vector<Entry> *> bufs;
  size_t n = 0; // entries in all buffers
  double cut;
  bool cut_made, top;
  bool counts(const Entry &e) const { return !cut_made || (top ? e.value > cut : e.value < cut); }
  // f(entry) for the entries at [first, last) of the buffers laid end to end
  template <class F> void each(size_t first, size_t last, F f) const {
    size_t base = 0;
    for (const std::vector<Entry> *b : bufs) {
      const size_t lo = std::max(first, base), hi = std::min(last, base + b->size());
      for (size_t i = lo; i < hi; i++) f((*b)[i - base]);
      base += b->size();
      if (base >= last) break;
    }
  }
};

// The first min(keep, counted) entries that g counts, in the order before
// makes (a total order: no two entries share a position), sorted on up to
// parts of the tool's threads into out; returns how many g counts, and
// leaves g's buffers empty. A sample of the entries cuts the order into one
// range per part; the entries are counted into their ranges and moved there,
// each stretch of the buffers on a thread, and the ranges that hold the first
// keep are sorted, each on a thread (sort_by_buckets).
template <class Before>
size_t sort_first(Gathered &g, size_t keep, Before before, int parts, Entries *out) {
  constexpr size_t least_range = size_t(1) << 14, per_range = 32;
  const int p = int(std::min<size_t>(size_t(std::max(parts, 1)), g.n / least_range));
  auto release = [&g] {
    for (std::vector<Entry> *b : g.bufs) std::vector<Entry>().swap(*b);
  };
  if (p < 2) {
    out->clear();
    out->reserve(g.n);
    g.each(0, g.n, [&](const Entry &e) {
      if (g.counts(e)) out->push_back(e);
    });
    release();
    const size_t counted = out->size();
    if (counted > keep) {
      auto nth = out->begin() + std::ptrdiff_t(keep - 1);
      std::nth_element(out->begin(), nth, out->end(), before);
      std::sort(out->begin(), nth, before);
      out->resize(keep);
    } else {
      std::sort(out->begin(), out->end(), before);
    }
    return counted;
  }
  std::vector<Entry> cuts;
  const size_t step = g.n / (size_t(p) * per_range);
  for (size_t i = 0; i < size_t(p) * per_range; i++)
    g.each(i * step, i * step + 1, [&](const Entry &e) { cuts.push_back(e); });
  std::sort(cuts.begin(), cuts.end(), before);
  for (int r = 1; r < p; r++) cuts[size_t(r - 1)] = cuts[size_t(r) * per_range];
  cuts.resize(size_t(p - 1));
  constexpr unsigned char dropped = 0xff; // p is far below it
  struct Job {
    const Gathered *g;
    Entry *dst = nullptr, *spread = nullptr;
    int p;
    const std::vector<Entry> *cuts;
    std::vector<unsigned char, Uninitialized<unsigned char>> range; // of each entry, or dropped
    std::vector<size_t> counts, starts, ends; // counts[w * p + r]: stretch w's entries in range r
    int last = 0;                             // the last range holding one of the first keep
    Before before;
    size_t from(int w) const { return g->n * size_t(w) / size_t(p); }
  } job{&g, nullptr, nullptr, p, &cuts, {}, {}, {}, {}, 0, before};
  job.range.resize(g.n);
  job.counts.assign(size_t(p) * size_t(p), 0);
  run_workers(p, [](void *c, int w) {
    Job &j = *static_cast<Job *>(c);
    size_t *count = &j.counts[size_t(w) * size_t(j.p)];
    size_t i = j.from(w);
    j.g->each(i, j.from(w + 1), [&](const Entry &e) {
      unsigned char r = dropped;
      if (j.g->counts(e)) {
        // the cuts that come before e, counted without a branch
        int k = 0;
        for (const Entry &cut : *j.cuts) k += int(j.before(cut, e));
        r = (unsigned char)k;
        count[r]++;
      }
      j.range[i++] = r;
    });
  }, &job);
  // where each stretch's entries of each range go, ranges past the first keep dropped
  size_t counted = 0;
  for (size_t c : job.counts) counted += c;
  const size_t want = std::min(keep, counted);
  job.starts.assign(size_t(p) * size_t(p), 0);
  job.ends.assign(size_t(p) + 1, 0);
  size_t at = 0;
  for (int r = 0; r < p; r++) {
    if (at >= want) break;
    for (int w = 0; w < p; w++) {
      job.starts[size_t(w) * size_t(p) + size_t(r)] = at;
      at += job.counts[size_t(w) * size_t(p) + size_t(r)];
    }
    job.ends[size_t(r) + 1] = at;
    job.last = r;
  }
  out->clear();
  out->resize(at);
  job.dst = out->data();
  run_workers(p, [](void *c, int w) {
    Job &j = *static_cast<Job *>(c);
    size_t *start = &j.starts[size_t(w) * size_t(j.p)];
    size_t i = j.from(w);
    j.g->each(i, j.from(w + 1), [&](const Entry &e) {
      const unsigned char r = j.range[i++];
      if (r != dropped && int(r) <= j.last) j.dst[start[r]++] = e;
    });
  }, &job);
  release();
  decltype(job.range)().swap(job.range);
  // room to sort in, made once the gathered buffers are given back
  Entries spread(at);
  job.spread = spread.data();
  run_workers(job.last + 1, [](void *c, int r) {
    Job &j = *static_cast<Job *>(c);
    const size_t from = j.ends[size_t(r)];
    sort_by_buckets(j.dst + from, j.ends[size_t(r) + 1] - from, j.before, j.spread + from);
  }, &job);
  out->resize(want);
  return counted;
}

// Sorts what g counts from the extreme inward (within one value, positions
// ascending) and makes one group per value strictly beyond the cut (every
// value when no cut was made, since then every value offered is in the
// buffers). The entries are first cut back to the keep most extreme, so that
// the groups of the two ends, each holding fewer than keep values, cannot
// meet in a sequence of at least twice keep values.
template <class Before> void build(Gathered &g, size_t keep, Before before, End *end, int parts) {
  const size_t counted = sort_first(g, keep, before, parts, &end->entries);
  double cut = g.cut;
  bool cut_made = g.cut_made;
  // only the keep most extreme are sorted
  if (counted > keep) {
    cut = end->entries[keep - 1].value;
    cut_made = true;
  }
  end->groups.clear();
  end->first_live = 0;
  end->live = 0;
  end->bound = cut_made ? cut : (g.top ? -infinity : infinity);
  const Entries &e = end->entries;
  // room for a group an entry, written in one sweep and cut back to the
  // groups made (the pages past them are never touched)
  Groups &groups = end->groups;
  groups.resize(e.size());
  size_t i = 0, k = 0;
  while (i < e.size()) {
    const double v = e[i].value;
    if (cut_made && !(g.top ? v > end->bound : v < end->bound)) break;
    size_t j = i + 1;
    while (j < e.size() && e[j].value == v) j++;
    groups[k++] = Group{v, int(i), int(j - i), int(j - i)};
    i = j;
  }
  groups.resize(k);
  end->live = double(i);
}

} // namespace

// Each pass is shared among the tool's threads: each counts the digits of
// its stretch, and moves its stretch's values to where the counts of the
// digits below and of the stretches before it say, so the order of equal
// digits stays that of the stretches, as a sort by digits must keep it.
void sort_positions(int *p, size_t n) {
  if (n < 4096) {
    std::sort(p, p + n);
    return;
  }
  uint32_t most = 0;
  for (size_t i = 0; i < n; i++) most = std::max(most, uint32_t(p[i]));
  // digits of 12 bits, so that positions of a field of up to 2^24 values
  // take two passes
  constexpr int bits = 12;
  constexpr size_t digits = size_t(1) << bits;
  std::vector<int, Uninitialized<int>> tmp(n);
  struct Job {
    int *src, *dst;
    size_t n;
    int shift, parts;
    std::vector<size_t> at; // at[part * digits + digit]
    size_t from(int w) const { return n * size_t(w) / size_t(parts); }
  } job{p, tmp.data(), n, 0, workers_for(n, size_t(1) << 16), {}};
  job.at.resize(size_t(job.parts) * digits);
  int passes = 0;
  for (; job.shift < 31 && (most >> job.shift) != 0; job.shift += bits) {
    std::fill(job.at.begin(), job.at.end(), 0);
    run_workers(job.parts, [](void *c, int w) {
      Job &j = *static_cast<Job *>(c);
      size_t *count = &j.at[size_t(w) * digits];
      for (size_t i = j.from(w); i < j.from(w + 1); i++) count[(uint32_t(j.src[i]) >> j.shift) & (digits - 1)]++;
    }, &job);
    size_t start = 0;
    for (size_t d = 0; d < digits; d++)
      for (int w = 0; w < job.parts; w++) {
        size_t &c = job.at[size_t(w) * digits + d];
        const size_t k = c;
        c = start;
        start += k;
      }
    run_workers(job.parts, [](void *c, int w) {
      Job &j = *static_cast<Job *>(c);
      size_t *at = &j.at[size_t(w) * digits];
      for (size_t i = j.from(w); i < j.from(w + 1); i++)
        j.dst[at[(uint32_t(j.src[i]) >> j.shift) & (digits - 1)]++] = j.src[i];
    }, &job);
    std::swap(job.src, job.dst);
    passes++;
  }
  if (passes % 2) std::copy(job.src, job.src + n, p);
}

double critical_value(int n, double alpha) {
  gsl_error_handler_t *old_handler = gsl_set_error_handler_off();
  double p = alpha / (2.0 * n);
  double nu = n - 2;
  double t = gsl_cdf_tdist_Pinv(p, nu);
  gsl_set_error_handler(old_handler);
  return (double(n - 1) / std::sqrt(double(n))) * std::sqrt(t * t / (nu + t * t));
}

double scale_for(double largest) {
  if (!(largest > 0) || !std::isfinite(largest)) return 1.0;
  int k = -std::ilogb(largest);
  return std::ldexp(1.0, std::min(k, 1023));
}

Group *End::outermost() {
  while (first_live < groups.size() && groups[first_live].in_play == 0) first_live++;
  return first_live < groups.size() ? &groups[first_live] : nullptr;
}

Group *End::next_live(const Group *g) {
  for (size_t i = size_t(g - groups.data()) + 1; i < groups.size(); i++)
    if (groups[i].in_play > 0) return &groups[i];
  return nullptr;
}

Group *End::find(double value) {
  for (Group &g : groups)
    if (g.value == value) return &g;
  return nullptr;
}

EndCollector::EndCollector(int keep) : EndCollector(keep, -infinity, infinity) {}

EndCollector::EndCollector(int keep, double top_above, double bottom_below)
    : keep_(size_t(keep)), top_above_(top_above), bottom_below_(bottom_below), top_cut_made_(top_above > -infinity),
      bottom_cut_made_(bottom_below < infinity) {}

// What other gathered is taken in (other is left empty) without moving an
// entry: its buffers join this one's, and each end's cut becomes the farther
// of the two (every value beyond it was kept by both); the entries inside it
// are left out when the ends are sorted.
void EndCollector::absorb(EndCollector *other) {
  auto take_in = [](std::vector<std::vector<Entry>> &more, double &cut, bool &cut_made, std::vector<Entry> &own,
                    std::vector<std::vector<Entry>> &other_more, double other_cut, bool other_cut_made, bool top) {
    if (other_cut_made && (!cut_made || (top ? other_cut > cut : other_cut < cut))) {
      cut = other_cut;
      cut_made = true;
    }
    more.push_back(std::move(own));
    own.clear();
    for (std::vector<Entry> &b : other_more) more.push_back(std::move(b));
    other_more.clear();
  };
  take_in(top_more_, top_above_, top_cut_made_, other->top_, other->top_more_, other->top_above_,
          other->top_cut_made_, true);
  take_in(bottom_more_, bottom_below_, bottom_cut_made_, other->bottom_, other->bottom_more_,
          other->bottom_below_, other->bottom_cut_made_, false);
}

// A value is kept at an end when it is beyond the cut; once the buffer holds
// twice keep, it keeps only the keep most extreme (ties by position) and the
// cut moves to the innermost value kept. A value dropped or refused lies at
// or inside the cut, which only moves outward, so every value strictly beyond
// the final cut is still in the buffer.
void EndCollector::push(std::vector<Entry> &buf, double &cut, bool top, const Entry &e) {
  buf.push_back(e);
  if (buf.size() < 2 * keep_) return;
  auto nth = buf.begin() + std::ptrdiff_t(keep_ - 1);
  if (top) std::nth_element(buf.begin(), nth, buf.end(), TopFirst{});
  else std::nth_element(buf.begin(), nth, buf.end(), BottomFirst{});
  cut = nth->value;
  buf.resize(keep_);
  (top ? top_cut_made_ : bottom_cut_made_) = true;
}

double EndCollector::largest() const {
  double m = 0;
  for (const std::vector<Entry> *b : {&top_, &bottom_})
    for (const Entry &e : *b) m = std::max(m, std::fabs(e.value));
  for (const std::vector<std::vector<Entry>> *more : {&top_more_, &bottom_more_})
    for (const std::vector<Entry> &b : *more)
      for (const Entry &e : b) m = std::max(m, std::fabs(e.value));
  return m;
}

// The two ends are sorted at once, on two of the tool's threads when they
// are long enough for it to pay, each sharing the sort with half the rest.
void EndCollector::finish(End *top, End *bottom) {
  Gathered g[2];
  g[0] = Gathered{{&top_}, top_.size(), top_above_, top_cut_made_, true};
  g[1] = Gathered{{&bottom_}, bottom_.size(), bottom_below_, bottom_cut_made_, false};
  for (int e = 0; e < 2; e++)
    for (std::vector<Entry> &b : e == 0 ? top_more_ : bottom_more_) {
      g[e].bufs.push_back(&b);
      g[e].n += b.size();
    }
  struct Job {
    Gathered *g;
    size_t keep;
    End *top, *bottom;
    int parts;
  } job{g, keep_, top, bottom, std::max(1, tool_threads())};
  auto task = [](void *p, int w) {
    Job &j = *static_cast<Job *>(p);
    if (w == 0) build(j.g[0], j.keep, TopFirst{}, j.top, j.parts);
    else build(j.g[1], j.keep, BottomFirst{}, j.bottom, j.parts);
  };
  if (g[0].n + g[1].n >= (1 << 16) && tool_threads() > 1) {
    run_workers(2, task, &job);
  } else {
    task(&job, 0);
    task(&job, 1);
  }
  top_more_.clear();
  bottom_more_.clear();
}

} // namespace grubbs
