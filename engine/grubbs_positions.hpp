// The positions of the fast Grubbs test, internal to the engine. Two kinds
// of position, as distinct types: a SeqIndex counts in the sequence the
// passes read (the values as given, or the values in play at the last
// compaction), a FieldPos in the values as given, which every result and
// trace names. Invariant: Compaction maps each SeqIndex of the sequence to
// the FieldPos it holds, in ascending order of both, so a pass in sequence
// order is a pass in field order. Also the runs in play between the
// positions taken out, and the largest magnitudes in play.
#ifndef VEXARO_ENGINE_GRUBBS_POSITIONS_HPP
#define VEXARO_ENGINE_GRUBBS_POSITIONS_HPP

#include <algorithm>
#include <cstddef>
#include <vector>

namespace grubbs {

// A position in the sequence the passes read.
struct SeqIndex {
  int i;
};
// A position in the values as given.
struct FieldPos {
  int p;
};

// The sequence the passes read as positions of the values as given: the
// identity until the first compaction, then the positions of the values kept.
class Compaction {
 public:
  bool identity() const { return positions_.empty(); }
  FieldPos at(SeqIndex s) const { return FieldPos{positions_.empty() ? s.i : positions_[size_t(s.i)]}; }
  // The positions of the values as given, one for each index (nullptr while
  // the identity), for the kernels that read them alongside the values.
  const int *data() const { return positions_.empty() ? nullptr : positions_.data(); }
  void assign(std::vector<int> &&positions) { positions_ = std::move(positions); }

 private:
  std::vector<int> positions_;
};

// The runs of sequence positions in play within [first, last), one at a time
// and in order: next() makes [i0, i1) the next one, false when none is left.
// r to r_end are the positions taken out from first on, ascending.
struct Runs {
  const int *r, *r_end;
  int i, last, i0 = 0, i1 = 0;
  bool next() {
    while (i < last) {
      const int stop = r != r_end && *r < last ? *r : last;
      i0 = i;
      i1 = stop;
      i = stop + 1;
      if (stop < last) ++r;
      if (i1 > i0) return true;
    }
    return false;
  }
};
// The runs in play within [first, last) among sorted positions taken out.
inline Runs runs_from(const std::vector<int> &removed, int first, int last) {
  const int *end = removed.data() + removed.size();
  return Runs{std::lower_bound(removed.data(), end, first), end, first, last};
}

// The largest finite magnitude among the values in play, as the last pass
// that looked at every value found it, with how many hold it and the next
// smaller one. Taking out a value of the largest magnitude counts down; when
// none is left the next one is the largest, how many hold it unknown, and
// taking one of those out leaves the largest unknown until a pass looks again.
struct Magnitudes {
  double first = 0, second = 0;
  int count = 0; // -1: unknown
  bool known = false;
  void add(double a) {
    known = true;
    if (a > first) {
      second = first;
      first = a;
      count = 1;
    } else if (a == first) {
      count++;
    } else if (a > second) {
      second = a;
    }
  }
  void take(double a) {
    if (!known || a != first) return;
    if (count < 0) known = false;
    else if (--count == 0) {
      first = second;
      count = -1;
    }
  }
};

} // namespace grubbs

#endif // VEXARO_ENGINE_GRUBBS_POSITIONS_HPP
