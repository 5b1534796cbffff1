// Locating and taking out values in the fast Grubbs test (class Sieve,
// grubbs_sieve.hpp), and the compaction of the sequence the passes read.
// Invariant: a value taken out leaves play in every record at once: its
// sequence index joins removed_ (until the next compaction), its field
// position taken_ (and the caller's order and the trace), in_play_ counts
// one fewer, and the bounded sums, the largest magnitudes and the anchor lose
// it. The position taken out is always the last in play that holds the
// candidate's scaled value, as the plain iteration takes it. The compaction
// keeps Compaction's invariant: the values in play in position order, each
// with its field position, the ends' entries following them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/grubbs_sieve.hpp"

namespace grubbs {

// Where the candidate's value is held: the last position in play whose
// scaled value equals it. Without a group, a normal scaled value comes from
// one value of the values' own unit, found among the ends when it lies
// beyond a cut; a value that underflows may stand for several, and the
// positions are searched from the last.
Sieve::Place Sieve::locate(Choice c) {
  if (!c.group && fast_ && std::fabs(c.value) >= DBL_MIN) {
    double x = c.value / scale_;
    c.end = x > top_.bound ? &top_ : (x < bottom_.bound ? &bottom_ : nullptr);
    if (c.end) c.group = c.end->find(x);
  }
  if (c.group) return Place{c.end, c.group, SeqIndex{-1}};
  sort_removed();
  int pos = -1;
  auto r = removed_.rbegin();
  for (int i = n_ - 1; i >= 0 && pos < 0; i--) {
    if (r != removed_.rend() && *r == i) {
      ++r;
      continue;
    }
    if (scaled(x_[i]) == c.value) pos = i;
  }
  // The position found is the last in play of its own value too, so a
  // group of that value holds it.
  const double x = x_[pos];
  End *end = !fast_ ? nullptr : (x > top_.bound ? &top_ : (x < bottom_.bound ? &bottom_ : nullptr));
  if (end) return Place{end, end->find(x), SeqIndex{-1}};
  return Place{nullptr, nullptr, SeqIndex{pos}};
}

// The candidate's position in the values as given.
FieldPos Sieve::position_of(const Choice &c) {
  const Place p = locate(c);
  if (p.group) return p.end->last_in_play(*p.group).at;
  return positions_.at(p.pos);
}

// Takes out the last position in play whose scaled value equals the
// candidate's.
void Sieve::take_out(Choice c) {
  const Place p = locate(c);
  if (p.group) {
    take_from_group(p.end, p.group, c.value);
    return;
  }
  const double x = x_[p.pos.i];
  add_shifted(&a_in_, &b_in_, c.value, c_, -1.0);
  abs_in_ = up(abs_in_ - std::fabs(c.value));
  taken(p.pos, positions_.at(p.pos), x, c.value);
}

// Takes out the last position in play of group, at end, of scaled value.
void Sieve::take_from_group(End *end, Group *group, double value) {
  const grubbs::Entry &e = end->take_last(*group);
  add_shifted(&a_ends_, &b_ends_, value, c_, -1.0);
  abs_ends_ = up(abs_ends_ - std::fabs(value));
  taken(e.pos, e.at, group->value, value);
}

// What every value taken out changes besides its own sums: pos in the
// sequence read, at in the values as given, x in their unit, y scaled.
void Sieve::taken(SeqIndex pos, FieldPos field, double x, double y) {
  const int at = field.p;
  mags_.take(std::fabs(x));
  if (anchor_.valid) anchor_.take(y, up(double(length_ - at) * inverse_length_));
  removed_.push_back(pos.i);
  taken_.push_back(at);
  if (order_) order_->push_back(at);
  if (trace_) {
    // x is the value as given but for the sign of a zero (a group holds
    // -0 and 0 as one value); reading it back would miss the caches.
    pending_.position = at;
    pending_.value = x == 0 ? values_[at] : x;
    trace_->push_back(pending_);
  }
  in_play_--;
  regathered_ = false;
}

// Sorts the positions taken out since the last call and merges them in.
void Sieve::sort_removed() {
  auto mid = removed_.begin() + std::ptrdiff_t(sorted_);
  if (sorted_ < removed_.size()) {
    grubbs::sort_positions(&*mid, size_t(removed_.end() - mid));
    std::inplace_merge(removed_.begin(), mid, removed_.end());
  }
  sorted_ = removed_.size();
}

// The values in play, in position order, become the sequence the passes
// read, so that they no longer step over the positions taken out; the
// ends' entries follow them to their new places.
void Sieve::compact() {
  count(&GrubbsWork::passes);
  std::vector<double> xs;
  std::vector<int> ps, moved;
  xs.reserve(size_t(in_play_));
  ps.reserve(size_t(in_play_));
  if (fast_) moved.assign(size_t(n_), 0);
  segments([&](int i0, int i1) {
    for (int i = i0; i < i1; i++)
      if (finite_value(x_[i])) {
        if (fast_) moved[size_t(i)] = int(xs.size());
        xs.push_back(x_[i]);
        ps.push_back(positions_.at(SeqIndex{i}).p);
      }
  });
  if (fast_)
    for (End *end : {&top_, &bottom_})
      for (grubbs::Entry &e : end->entries) e.pos = SeqIndex{moved[size_t(e.pos.i)]};
  compact_ = std::move(xs);
  positions_.assign(std::move(ps));
  x_ = compact_.data();
  n_ = int(compact_.size());
  removed_.clear();
  sorted_ = 0;
}

} // namespace grubbs
