// What the Grubbs test's plain and fast forms share, internal to the tool: the
// critical value, the power of two the values are measured in, and the two
// ends of a value sequence (its largest and its smallest values with every
// position that holds each, grouped by value) from which the fast form finds
// its candidate and the position it takes out without scanning the sequence.
#ifndef VEXARO_ENGINE_GRUBBS_ENDS_HPP
#define VEXARO_ENGINE_GRUBBS_ENDS_HPP

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/grubbs_positions.hpp"
#include "engine/hugepages.hpp"
#include "engine/out_of_memory.hpp"

namespace grubbs {

// Gcrit = ((N - 1) / sqrt(N)) * sqrt(t^2 / (nu + t^2)), t the lower-tail
// Student-t quantile of alpha / (2N) with nu = N - 2 degrees of freedom; GSL's
// error handler is off during the call, so a failure shows as NaN.
double critical_value(int n, double alpha);
// The same for a one-sided test when one_sided: alpha / N in place of alpha / (2N).
double critical_value_sided(int n, double alpha, bool one_sided);

// The power of two the test multiplies every value by: it brings the largest
// finite magnitude into [1, 2) (1 when there is none or it is 0; at most
// 2^1023, so a largest magnitude below 2^-1022 lands in [2^-51, 2)).
// Multiplying by it is exact wherever the product neither overflows nor
// underflows, and G does not depend on the unit.
double scale_for(double largest);

// Sorts n non-negative positions ascending (a radix sort: the test sorts
// the positions it took out, which may be millions).
void sort_positions(int *p, size_t n);

// A value at an end with its two positions, as their own types, so that one
// cannot stand for the other. Sixteen bytes, as two plain ints would make it:
// the ends of a heavy-tailed field hold millions of entries.
struct Entry {
  double value;
  SeqIndex pos; // in the sequence the test reads
  FieldPos at;  // in the values as given (pos, until the sequence is compacted)
};
static_assert(sizeof(Entry) == 16 && alignof(Entry) == alignof(double), "an entry is a double and two ints");

// An allocator whose vectors grow without writing their new elements first:
// the ends' entries are written in place by several threads at once, so
// zeroing them before would cost a sweep on one thread. Large blocks lie on
// huge pages where the system offers them: faulting in megabytes of fresh
// ends 4 KiB at a time costs more than sorting them. A block the heap cannot
// supply ends the program with the out-of-memory message (it never throws:
// the vectors grow on worker threads too).
template <class T> struct Uninitialized : std::allocator<T> {
  template <class U> struct rebind { using other = Uninitialized<U>; };
  Uninitialized() = default;
  template <class U> Uninitialized(const Uninitialized<U> &) {}
  T *allocate(size_t n) {
    if (n > (size_t(-1) - huge_page_size) / sizeof(T))
      vx::out_of_memory(": cannot allocate %zu entries of %zu bytes\n", n, sizeof(T));
    size_t bytes = n * sizeof(T);
    if (bytes >= 2 * huge_page_size) bytes = whole_huge_pages(bytes);
    void *p = huge_block_alloc(bytes);
    if (!p) out_of_memory_bytes(bytes);
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) { std::free(p); }
  template <class U> void construct(U *p) { ::new (static_cast<void *>(p)) U; }
  template <class U, class... Args> void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};
using Entries = std::vector<Entry, Uninitialized<Entry>>;

// One distinct value (compared numerically, so -0 and 0 are one value) with
// all of its positions, ascending, in entries from first on (as many as were
// in play when the group was made). The test always takes out the last
// position in play that holds a value, so the positions still in play are the
// first in_play of them. Sixteen bytes: the ends of a heavy-tailed field hold
// hundreds of thousands of groups, written once and walked often.
struct Group {
  double value;
  int first, in_play;
};
using Groups = std::vector<Group, Uninitialized<Group>>;

// One end, in the values' own unit (the test scales them as it compares
// them, so the groups stay valid whatever the current power of two). Its groups run from the extreme inward and
// hold every position of their values; every value in play that is in no
// group lies on the inner side of bound (bound included): v <= bound at the
// top, v >= bound at the bottom.
struct End {
  Entries entries;
  Groups groups;
  double bound = 0;
  size_t first_live = 0; // groups before it are empty
  double live = 0;       // the positions in play in all groups

  // The outermost group with a position in play, or nullptr.
  Group *outermost();
  // The next group inward from g with a position in play, or nullptr.
  Group *next_live(const Group *g);
  // The sequence index of g's smallest position (its first occurrence), as a
  // number: it only orders groups by their first occurrence.
  int first_pos(const Group &g) const { return entries[size_t(g.first)].pos.i; }
  // The entry of g's last position in play (g has one).
  const Entry &last_in_play(const Group &g) const { return entries[size_t(g.first + g.in_play - 1)]; }
  // Takes out g's last position in play and returns its entry.
  const Entry &take_last(Group &g) {
    live--;
    return entries[size_t(g.first + --g.in_play)];
  }
  // The group holding value, or nullptr.
  Group *find(double value);
};

// One block of room that the collectors of a gathering take their buffers
// from, in whole huge pages where the system offers them: one block faults
// in far fewer pages than a buffer for each worker and end, and is given
// back at once. The collectors' buffers that outgrow their share take the
// rest of the block, then the heap. Once the buffers are done with, the
// block serves as room to sort the ends in.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  ~Arena() { release(); }
  // A block of at least bytes (none when the heap cannot supply it).
  void make(size_t bytes);
  // bytes of the block, or nullptr when too few are left; any thread.
  void *take(size_t bytes);
  bool holds(const void *p) const {
    return base_ && static_cast<const char *>(p) >= base_ && static_cast<const char *>(p) < base_ + size_;
  }
  char *base() const { return base_; }
  size_t size() const { return size_; }
  void release();

 private:
  char *base_ = nullptr;
  size_t size_ = 0;
  std::atomic<size_t> used_{0};
};

// Vectors whose room comes from an arena while it lasts, then from the heap;
// the out-of-memory message when neither has it.
template <class T> struct Carved {
  using value_type = T;
  Arena *arena = nullptr;
  Carved() = default;
  explicit Carved(Arena *a) : arena(a) {}
  template <class U> Carved(const Carved<U> &o) : arena(o.arena) {}
  T *allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) vx::out_of_memory(": cannot allocate %zu entries of %zu bytes\n", n, sizeof(T));
    void *p = arena ? arena->take(n * sizeof(T)) : nullptr;
    if (!p) p = std::malloc(n > 0 ? n * sizeof(T) : 1);
    if (!p) out_of_memory_bytes(n * sizeof(T));
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) {
    if (!(arena && arena->holds(p))) std::free(p);
  }
  template <class U> bool operator==(const Carved<U> &o) const { return arena == o.arena; }
};
using Buffer = std::vector<Entry, Carved<Entry>>;

// Gathers the ends from the values in play, offered in position order in
// their own unit: at least keep entries at each end (when that many values are
// offered), in a buffer of twice that size that is cut back to keep whenever
// it fills. Once an end is cut, only values strictly beyond its cut are kept.
class EndCollector {
 public:
  explicit EndCollector(int keep);
  // Starts with cuts already made: only values v > top_above are kept at the
  // top and v < bottom_below at the bottom (an infinite cut is none); the
  // buffers take their room from arena when one is given.
  EndCollector(int keep, double top_above, double bottom_below, Arena *arena = nullptr);
  void offer(double v, int pos, int at) {
    if (v > top_above_) push(top_, top_above_, true, Entry{v, SeqIndex{pos}, FieldPos{at}});
    if (v < bottom_below_) push(bottom_, bottom_below_, false, Entry{v, SeqIndex{pos}, FieldPos{at}});
  }
  // A value is kept at the top when v > top_above(), at the bottom when
  // v < bottom_below().
  double top_above() const { return top_above_; }
  double bottom_below() const { return bottom_below_; }
  int keep() const { return int(keep_); }
  // Room for each more entries at each end.
  void reserve(size_t each) {
    top_.reserve(top_.size() + each);
    bottom_.reserve(bottom_.size() + each);
  }
  // The block this collector's workers take their buffers from, with room
  // for bytes (made once, before the workers' collectors).
  Arena *arena(size_t bytes) {
    if (!arena_) arena_ = std::make_unique<Arena>();
    arena_->make(bytes);
    return arena_.get();
  }
  // Takes in what other gathered (other is left empty): the ends then hold
  // what one collector offered everything either was offered would hold.
  // No value is offered after.
  void absorb(EndCollector *other);
  // The largest magnitude offered (0 when none).
  double largest() const;
  // Sorts what was gathered and groups it by value.
  void finish(End *top, End *bottom);

 private:
  void push(Buffer &buf, double &cut, bool top, const Entry &e);
  size_t keep_;
  std::unique_ptr<Arena> arena_; // before the buffers, which may lie in it
  Buffer top_, bottom_;
  std::vector<Buffer> top_more_, bottom_more_; // taken in from other collectors
  double top_above_, bottom_below_;
  bool top_cut_made_ = false, bottom_cut_made_ = false;
};

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_ENDS_HPP
