// The two ends of a value sequence for the Grubbs test: its largest and its
// smallest values with every position that holds each, grouped by value, so
// that the test finds its candidate and the position it takes out without
// scanning the sequence. Internal to the tool.
#ifndef VEXARO_TOOL_GRUBBS_ENDS_HPP
#define VEXARO_TOOL_GRUBBS_ENDS_HPP

#include <cstddef>
#include <vector>

namespace grubbs {

struct Entry {
  double value;
  int pos;
};

// One distinct value (compared numerically, so -0 and 0 are one value) with
// all of its positions, ascending, in entries[first, first + size). The test
// always takes out the last position in play that holds a value, so the
// positions still in play are the first in_play of them.
struct Group {
  double value;
  int first, size, in_play;
};

// One end. Its groups run from the extreme inward and hold every position of
// their values; every value in play that is in no group lies on the inner
// side of bound (bound included): v <= bound at the top, v >= bound at the
// bottom.
struct End {
  std::vector<Entry> entries;
  std::vector<Group> groups;
  double bound = 0;
  size_t first_live = 0; // groups before it are empty

  // The outermost group with a position in play, or nullptr.
  Group *outermost();
  // The next group inward from g with a position in play, or nullptr.
  Group *next_live(const Group *g);
  // The position of g's smallest position (its first occurrence).
  int first_pos(const Group &g) const { return entries[size_t(g.first)].pos; }
  // Takes out g's last position in play and returns it.
  int take_last(Group &g) { return entries[size_t(g.first + --g.in_play)].pos; }
  // The group holding value, or nullptr.
  Group *find(double value);
};

// Gathers the ends from the values in play, offered in position order: at
// least keep entries at each end (when that many values are offered), in a
// buffer of twice that size that is cut back to keep whenever it fills.
class EndCollector {
 public:
  explicit EndCollector(int keep);
  void offer(double v, int pos) {
    if (v >= top_cut_) push(top_, top_cut_, true, v, pos);
    if (v <= bottom_cut_) push(bottom_, bottom_cut_, false, v, pos);
  }
  // A value is offered to the top when v >= top_cut(), to the bottom when
  // v <= bottom_cut().
  double top_cut() const { return top_cut_; }
  double bottom_cut() const { return bottom_cut_; }
  // Sorts and groups what was gathered.
  void finish(End *top, End *bottom);

 private:
  void push(std::vector<Entry> &buf, double &cut, bool top, double v, int pos);
  size_t keep_;
  std::vector<Entry> top_, bottom_;
  double top_cut_, bottom_cut_;
  bool top_cut_made_ = false, bottom_cut_made_ = false;
};

} // namespace grubbs

#endif // VEXARO_TOOL_GRUBBS_ENDS_HPP
