// Gathering and walking the two ends of a value sequence for the Grubbs test:
// a buffer per end that keeps the most extreme values offered, cut back by
// partial sorting whenever it fills, then sorted and grouped by value.
#include "engine/grubbs_ends.hpp"
#include "engine/threads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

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
    return (a.value > b.value) | ((a.value == b.value) & (a.pos.i < b.pos.i));
  }
  static uint64_t key(double v) { return ~ascending_key(v); }
};
struct BottomFirst {
  bool operator()(const Entry &a, const Entry &b) const {
    return (a.value < b.value) | ((a.value == b.value) & (a.pos.i < b.pos.i));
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
  // about two buckets an entry, at most 2^14 (their counts stay on the
  // stack: a block of them on the heap cost each worker fresh pages)
  constexpr int most_bits = 14;
  int bucket_bits = 1;
  while (bucket_bits < most_bits && (size_t(1) << bucket_bits) < 2 * n) bucket_bits++;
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
  uint32_t end[(size_t(1) << most_bits) + 1];
  const size_t buckets = size_t(1) << bucket_bits;
  std::fill(end, end + buckets + 1, 0);
  for (size_t i = 0; i < n; i++) end[bucket(a[i]) + 1]++;
  for (size_t b = 1; b <= buckets; b++) end[b] += end[b - 1];
  for (size_t i = 0; i < n; i++) spread[end[bucket(a[i])]++] = a[i];
  for (size_t b = 0, from = 0; b < buckets; from = end[b], b++)
    if (end[b] - from > 1) std::sort(spread + from, spread + end[b], before);
  std::copy(spread, spread + n, a);
}

// Whether v lies beyond an end's cut: any v when no cut was made, otherwise
// only one strictly beyond it (above it at the top, below it at the bottom).
bool beyond(bool cut_made, bool top, double v, double cut) { return !cut_made || (top ? v > cut : v < cut); }

// The entries gathered for one end: buffers taken in from the collectors,
// of which only the entries beyond the cut count.
struct Gathered {
  std::vector<Buffer *> bufs;
  size_t n = 0; // entries in all buffers
  double cut;
  bool cut_made, top;
  bool counts(const Entry &e) const { return beyond(cut_made, top, e.value, cut); }
  // f(entry) for the entries at [first, last) of the buffers laid end to end
  template <class F> void each(size_t first, size_t last, F f) const {
    size_t base = 0;
    for (const Buffer *b : bufs) {
      const size_t lo = std::max(first, base), hi = std::min(last, base + b->size());
      for (size_t i = lo; i < hi; i++) f((*b)[i - base]);
      base += b->size();
      if (base >= last) break;
    }
  }
  void release() {
    for (Buffer *b : bufs) {
      b->clear();
      b->shrink_to_fit();
    }
  }
};

// One group per value of the sorted entries e[first, stop) (equal values
// side by side) beyond an end's bound, written from out on, up to the first
// value that is not; returns where that value starts (stop when none) and
// the groups written in *written.
size_t write_groups(const Entry *e, size_t first, size_t stop, bool cut_made, bool top, double bound, Group *out,
                    size_t *written) {
  size_t i = first, k = 0;
  while (i < stop) {
    const double v = e[i].value;
    if (!beyond(cut_made, top, v, bound)) break;
    size_t j = i + 1;
    while (j < stop && e[j].value == v) j++;
    out[k++] = Group{v, int(i), int(j - i)};
    i = j;
  }
  *written = k;
  return i;
}

// Readies end for its groups once its entries are sorted: its bound is the
// innermost value kept when more were counted than kept (that value's group
// is left out), otherwise the cut the gathering made (none when it made none).
void set_bound(End *end, const Gathered &g, size_t counted, size_t keep, bool *cut_made) {
  double cut = g.cut;
  *cut_made = g.cut_made;
  if (counted > keep) {
    cut = end->entries[keep - 1].value;
    *cut_made = true;
  }
  end->groups.clear();
  end->first_live = 0;
  end->live = 0;
  end->bound = *cut_made ? cut : (g.top ? -infinity : infinity);
}

// A short end on the calling thread: the first min(keep, counted) entries
// that g counts, in before's order (a total order: no two entries share a
// position), then one group per value its bound lets in. The entries are
// first cut back to the keep most extreme, so that the groups of the two
// ends, each holding fewer than keep values, cannot meet in a sequence of at
// least twice keep values. g's buffers are left empty.
template <class Before> void build_here(Gathered &g, size_t keep, Before before, End *end) {
  Entries &e = end->entries;
  e.clear();
  e.reserve(g.n);
  g.each(0, g.n, [&](const Entry &x) {
    if (g.counts(x)) e.push_back(x);
  });
  g.release();
  const size_t counted = e.size();
  if (counted > keep) {
    auto nth = e.begin() + std::ptrdiff_t(keep - 1);
    std::nth_element(e.begin(), nth, e.end(), before);
    std::sort(e.begin(), nth, before);
    e.resize(keep);
  } else {
    std::sort(e.begin(), e.end(), before);
  }
  bool cut_made;
  set_bound(end, g, counted, keep, &cut_made);
  // room for a group an entry, cut back to the groups made (the pages past
  // them are never touched)
  Groups &groups = end->groups;
  groups.resize(e.size());
  size_t k;
  end->live = double(write_groups(e.data(), 0, e.size(), cut_made, g.top, end->bound, groups.data(), &k));
  groups.resize(k);
}

// A long end, sorted and grouped in phases that the tool's threads share,
// each phase taking both ends at once (EndCollector::finish). A sample of
// the values cuts before's order into one range per part, so that equal
// values share a range; the entries are counted into their ranges and moved
// there, a stretch of the buffers on each worker; each range that holds one
// of the first keep is sorted (sort_by_buckets) and its groups counted; once
// the bound is known, each range writes its groups where the counts of the
// ranges before it say. What it makes is what build_here makes.
template <class Before> struct SharedEnd {
  static constexpr unsigned char dropped = 0xff; // above every range
  Gathered *g = nullptr;
  size_t keep = 0;
  End *end = nullptr;
  int p = 0;                  // parts: ranges and stretches; 0 when the end is not shared
  std::vector<uint64_t> cuts; // keys of the p - 1 values between the ranges
  std::vector<unsigned char, Uninitialized<unsigned char>> range; // of each entry, or dropped
  std::vector<size_t> counts, starts;                             // [w * p + r]: stretch w's entries in range r
  std::vector<size_t> ends, groups_in;                            // where range r ends; its groups
  size_t counted = 0, want = 0, placed = 0;
  int last = -1; // the last range holding one of the first keep
  Entry *spread = nullptr;
  bool cut_made = false;

  size_t from(int w) const { return g->n * size_t(w) / size_t(p); }

  void start(Gathered *gathered, size_t k, End *e, int parts) {
    constexpr size_t per_range = 32;
    g = gathered;
    keep = k;
    end = e;
    p = parts;
    const size_t step = g->n / (size_t(p) * per_range);
    for (size_t i = 0; i < size_t(p) * per_range; i++)
      g->each(i * step, i * step + 1, [&](const Entry &x) { cuts.push_back(Before::key(x.value)); });
    std::sort(cuts.begin(), cuts.end());
    for (int r = 1; r < p; r++) cuts[size_t(r - 1)] = cuts[size_t(r) * per_range];
    cuts.resize(size_t(p - 1));
    range.resize(g->n);
    counts.assign(size_t(p) * size_t(p), 0);
  }

  void count(int w) {
    if (w >= p) return;
    size_t *c = &counts[size_t(w) * size_t(p)];
    size_t i = from(w);
    g->each(i, from(w + 1), [&](const Entry &x) {
      unsigned char r = dropped;
      if (g->counts(x)) {
        // the cuts before x's value, counted without a branch
        const uint64_t key = Before::key(x.value);
        int k = 0;
        for (uint64_t cut : cuts) k += int(cut < key);
        r = (unsigned char)k;
        c[r]++;
      }
      range[i++] = r;
    });
  }

  // Where each stretch's entries of each range go, the ranges past the
  // first keep dropped.
  void plan() {
    if (p == 0) return;
    for (size_t c : counts) counted += c;
    want = std::min(keep, counted);
    starts.assign(size_t(p) * size_t(p), 0);
    ends.assign(size_t(p) + 1, 0);
    groups_in.assign(size_t(p), 0);
    size_t at = 0;
    for (int r = 0; r < p && at < want; r++) {
      for (int w = 0; w < p; w++) {
        starts[size_t(w) * size_t(p) + size_t(r)] = at;
        at += counts[size_t(w) * size_t(p) + size_t(r)];
      }
      ends[size_t(r) + 1] = at;
      last = r;
    }
    placed = at;
    end->entries.clear();
    end->entries.resize(placed);
  }

  void place(int w) {
    if (w >= p) return;
    size_t *at = &starts[size_t(w) * size_t(p)];
    Entry *dst = end->entries.data();
    size_t i = from(w);
    g->each(i, from(w + 1), [&](const Entry &x) {
      const unsigned char r = range[i++];
      if (r != dropped && int(r) <= last) dst[at[r]++] = x;
    });
  }

  void release() {
    if (p == 0) return;
    g->release();
    decltype(range)().swap(range);
  }

  void sort(int r) {
    if (r > last) return;
    Entry *e = end->entries.data();
    const size_t first = ends[size_t(r)], stop = ends[size_t(r) + 1];
    sort_by_buckets(e + first, stop - first, Before{}, spread + first);
    // equal values share a range, so a group starts at the range's start
    size_t n = 0;
    for (size_t i = first; i < std::min(stop, want); i++) n += size_t(i == first || e[i].value != e[i - 1].value);
    groups_in[size_t(r)] = n;
  }

  // The bound, and room for the groups: when more were counted than kept,
  // the innermost value sorted is the bound, and its group (the last) is
  // left out.
  void settle() {
    if (p == 0) return;
    set_bound(end, *g, counted, keep, &cut_made);
    if (counted > keep) {
      size_t r = 0;
      while (ends[r + 1] < keep) r++;
      groups_in[r]--;
    }
    size_t total = 0;
    for (size_t &n : groups_in) {
      const size_t k = n;
      n = total; // now where range r's groups start
      total += k;
    }
    end->groups.resize(total);
  }

  void write(int r) {
    if (r > last) return;
    size_t written;
    write_groups(end->entries.data(), ends[size_t(r)], std::min(ends[size_t(r) + 1], want), cut_made, g->top,
                 end->bound, end->groups.data() + groups_in[size_t(r)], &written);
  }

  void done() {
    if (p == 0) return;
    end->entries.resize(want);
    size_t live = want;
    if (counted > keep) {
      const double cut = end->bound;
      live = keep - 1;
      while (live > 0 && end->entries[live - 1].value == cut) live--;
    }
    end->live = double(live);
  }
};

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
    run_workers(
        job.parts,
        [](void *c, int w) {
          Job &j = *static_cast<Job *>(c);
          size_t *count = &j.at[size_t(w) * digits];
          for (size_t i = j.from(w); i < j.from(w + 1); i++) count[(uint32_t(j.src[i]) >> j.shift) & (digits - 1)]++;
        },
        &job);
    size_t start = 0;
    for (size_t d = 0; d < digits; d++)
      for (int w = 0; w < job.parts; w++) {
        size_t &c = job.at[size_t(w) * digits + d];
        const size_t k = c;
        c = start;
        start += k;
      }
    run_workers(
        job.parts,
        [](void *c, int w) {
          Job &j = *static_cast<Job *>(c);
          size_t *at = &j.at[size_t(w) * digits];
          for (size_t i = j.from(w); i < j.from(w + 1); i++)
            j.dst[at[(uint32_t(j.src[i]) >> j.shift) & (digits - 1)]++] = j.src[i];
        },
        &job);
    std::swap(job.src, job.dst);
    passes++;
  }
  if (passes % 2) std::copy(job.src, job.src + n, p);
}

double critical_value(int n, double alpha) { return critical_value_sided(n, alpha, false); }

double critical_value_sided(int n, double alpha, bool one_sided) {
  double p = one_sided ? alpha / double(n) : alpha / (2.0 * n);
  double nu = n - 2;
  double t;
  {
    // GSL's error handler is one for the process: analyses on several
    // threads take turns to switch it off and back, so that none leaves it
    // switched the wrong way.
    static std::mutex handler_turn;
    std::lock_guard<std::mutex> turn(handler_turn);
    gsl_error_handler_t *old_handler = gsl_set_error_handler_off();
    t = gsl_cdf_tdist_Pinv(p, nu);
    gsl_set_error_handler(old_handler);
  }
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

EndCollector::EndCollector(int keep, double top_above, double bottom_below, Arena *arena)
    : keep_(size_t(keep)),
      top_(Carved<Entry>(arena)),
      bottom_(Carved<Entry>(arena)),
      top_above_(top_above),
      bottom_below_(bottom_below),
      top_cut_made_(top_above > -infinity),
      bottom_cut_made_(bottom_below < infinity) {}

void Arena::make(size_t bytes) {
  release();
  const size_t whole = whole_huge_pages(bytes);
  if (whole == 0) return;
  base_ = static_cast<char *>(huge_block_alloc(whole));
  size_ = base_ ? whole : 0;
}

void *Arena::take(size_t bytes) {
  // in steps of 64 bytes, so that no two buffers share a cache line
  const size_t step = (bytes + 63) & ~size_t(63);
  if (!base_ || step < bytes) return nullptr;
  size_t at = used_.load(std::memory_order_relaxed);
  do {
    if (step > size_ - at) return nullptr;
  } while (!used_.compare_exchange_weak(at, at + step, std::memory_order_relaxed));
  return base_ + at;
}

void Arena::release() {
  std::free(base_);
  base_ = nullptr;
  size_ = 0;
  used_.store(0, std::memory_order_relaxed);
}

// What other gathered is taken in (other is left empty) without moving an
// entry: its buffers join this one's, and each end's cut becomes the farther
// of the two (every value beyond it was kept by both); the entries inside it
// are left out when the ends are sorted.
void EndCollector::absorb(EndCollector *other) {
  auto take_in = [](std::vector<Buffer> &more, double &cut, bool &cut_made, Buffer &own,
                    std::vector<Buffer> &other_more, double other_cut, bool other_cut_made, bool top) {
    if (other_cut_made && beyond(cut_made, top, other_cut, cut)) {
      cut = other_cut;
      cut_made = true;
    }
    more.push_back(std::move(own));
    own.clear();
    for (Buffer &b : other_more) more.push_back(std::move(b));
    other_more.clear();
  };
  take_in(top_more_, top_above_, top_cut_made_, other->top_, other->top_more_, other->top_above_, other->top_cut_made_,
          true);
  take_in(bottom_more_, bottom_below_, bottom_cut_made_, other->bottom_, other->bottom_more_, other->bottom_below_,
          other->bottom_cut_made_, false);
}

// A value is kept at an end when it is beyond the cut; once the buffer holds
// twice keep, it keeps only the keep most extreme (ties by position) and the
// cut moves to the innermost value kept. A value dropped or refused lies at
// or inside the cut, which only moves outward, so every value strictly beyond
// the final cut is still in the buffer.
void EndCollector::push(Buffer &buf, double &cut, bool top, const Entry &e) {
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
  for (const Buffer *b : {&top_, &bottom_})
    for (const Entry &e : *b) m = std::max(m, std::fabs(e.value));
  for (const std::vector<Buffer> *more : {&top_more_, &bottom_more_})
    for (const Buffer &b : *more)
      for (const Entry &e : b) m = std::max(m, std::fabs(e.value));
  return m;
}

// An end too short to share is sorted on the calling thread; the long ends
// share each phase among the tool's threads, both ends in one call.
void EndCollector::finish(End *top, End *bottom) {
  constexpr size_t least_range = size_t(1) << 14;
  Gathered g[2];
  g[0] = Gathered{{&top_}, top_.size(), top_above_, top_cut_made_, true};
  g[1] = Gathered{{&bottom_}, bottom_.size(), bottom_below_, bottom_cut_made_, false};
  for (int e = 0; e < 2; e++)
    for (Buffer &b : e == 0 ? top_more_ : bottom_more_) {
      g[e].bufs.push_back(&b);
      g[e].n += b.size();
    }
  // the ranges are numbered in a byte, below the mark for entries dropped
  constexpr size_t most_parts = 128;
  const size_t threads = std::min(size_t(std::max(1, tool_threads())), most_parts);
  int parts[2];
  for (int e = 0; e < 2; e++) parts[e] = int(std::min(threads, g[e].n / least_range));
  // Each shared phase runs on the workers for both ends at once; worker w
  // takes stretch w or range w of each.
  struct Job {
    SharedEnd<TopFirst> top;
    SharedEnd<BottomFirst> bottom;
    void (*phase)(Job &j, int w);
    void run(int workers, void (*f)(Job &, int)) {
      phase = f;
      run_workers(
          workers,
          [](void *c, int w) {
            Job &j = *static_cast<Job *>(c);
            j.phase(j, w);
          },
          this);
    }
  } job;
  if (parts[0] >= 2) job.top.start(&g[0], keep_, top, parts[0]);
  else build_here(g[0], keep_, TopFirst{}, top);
  if (parts[1] >= 2) job.bottom.start(&g[1], keep_, bottom, parts[1]);
  else build_here(g[1], keep_, BottomFirst{}, bottom);
  const int workers = std::max(job.top.p, job.bottom.p);
  if (workers > 0) {
    job.run(workers, [](Job &j, int w) {
      j.top.count(w);
      j.bottom.count(w);
    });
    job.top.plan();
    job.bottom.plan();
    job.run(workers, [](Job &j, int w) {
      j.top.place(w);
      j.bottom.place(w);
    });
    job.top.release();
    job.bottom.release();
    {
      // room to sort in: the arena the gathered buffers lay in, when it is
      // large enough, or a block made once they are given back; given back
      // before the groups are made
      const size_t need = job.top.placed + job.bottom.placed;
      Entries spread;
      Entry *room = arena_ ? reinterpret_cast<Entry *>(arena_->base()) : nullptr;
      if (!room || arena_->size() / sizeof(Entry) < need) {
        if (arena_) arena_->release();
        spread.resize(need);
        room = spread.data();
      }
      job.top.spread = room;
      job.bottom.spread = room + job.top.placed;
      job.run(workers, [](Job &j, int r) {
        j.top.sort(r);
        j.bottom.sort(r);
      });
    }
    if (arena_) arena_->release();
    job.top.settle();
    job.bottom.settle();
    job.run(workers, [](Job &j, int r) {
      j.top.write(r);
      j.bottom.write(r);
    });
    job.top.done();
    job.bottom.done();
  }
  top_more_.clear();
  bottom_more_.clear();
  arena_.reset();
}

} // namespace grubbs
