// Gathering and walking the two ends of a value sequence for the Grubbs test:
// a buffer per end that keeps the most extreme values offered, cut back by
// partial sorting whenever it fills, then sorted and grouped by value.
#include "grubbs_ends.hpp"
#include "threads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>

namespace grubbs {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Order from the extreme inward; within one value, positions ascending.
// Function objects, so that the sorts inline the comparison.
struct TopFirst {
  bool operator()(const Entry &a, const Entry &b) const {
    return a.value > b.value || (a.value == b.value && a.pos < b.pos);
  }
};
struct BottomFirst {
  bool operator()(const Entry &a, const Entry &b) const {
    return a.value < b.value || (a.value == b.value && a.pos < b.pos);
  }
};

// Sorts buf from the extreme inward (within one value, positions ascending)
// and makes one group per value strictly beyond the cut (every value when no
// cut was made, since then every value offered is in the buffer). The buffer is first cut back to the keep most extreme, so that the groups
// of the two ends, each holding fewer than keep values, cannot meet in a
// sequence of at least twice keep values.
template <class Before> void build(std::vector<Entry> &buf, size_t keep, Before before, double cut, bool cut_made,
                                   bool top, End *end) {
  if (buf.size() > keep) {
    // only the keep most extreme are sorted
    auto nth = buf.begin() + std::ptrdiff_t(keep - 1);
    std::nth_element(buf.begin(), nth, buf.end(), before);
    std::sort(buf.begin(), nth, before);
    cut = buf[keep - 1].value;
    cut_made = true;
    buf.resize(keep);
  } else {
    std::sort(buf.begin(), buf.end(), before);
  }
  end->entries = std::move(buf);
  end->groups.clear();
  end->first_live = 0;
  end->bound = cut_made ? cut : (top ? -infinity : infinity);
  const std::vector<Entry> &e = end->entries;
  for (size_t i = 0; i < e.size();) {
    double v = e[i].value;
    if (cut_made && !(top ? v > end->bound : v < end->bound)) break;
    size_t j = i;
    while (j < e.size() && e[j].value == v) j++;
    end->groups.push_back(Group{v, int(i), int(j - i), int(j - i)});
    i = j;
  }
}

} // namespace

void sort_positions(int *p, size_t n) {
  if (n < 4096) {
    std::sort(p, p + n);
    return;
  }
  constexpr int bits = 11;
  constexpr uint32_t mask = (1u << bits) - 1;
  std::vector<int> tmp(n);
  int *a = p, *b = tmp.data();
  uint32_t most = 0;
  for (size_t i = 0; i < n; i++) most = std::max(most, uint32_t(p[i]));
  int passes = 0;
  for (int shift = 0; shift < 31 && (most >> shift) != 0; shift += bits) {
    size_t count[mask + 2] = {};
    for (size_t i = 0; i < n; i++) count[((uint32_t(a[i]) >> shift) & mask) + 1]++;
    for (size_t d = 1; d <= mask + 1; d++) count[d] += count[d - 1];
    for (size_t i = 0; i < n; i++) b[count[(uint32_t(a[i]) >> shift) & mask]++] = a[i];
    std::swap(a, b);
    passes++;
  }
  if (passes % 2) std::copy(a, a + n, p);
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

namespace {

// One end of absorb: the cut becomes the farther of the two (every value
// beyond it was kept by both), and the values beyond it are kept.
void absorb_end(std::vector<Entry> &buf, double &cut, bool &cut_made, std::vector<Entry> &other, double other_cut,
                bool other_cut_made, bool top) {
  auto beyond = [top](double v, double c) { return top ? v > c : v < c; };
  if (other_cut_made && (!cut_made || beyond(other_cut, cut))) {
    cut = other_cut;
    cut_made = true;
    std::erase_if(buf, [&](const Entry &e) { return !beyond(e.value, cut); });
  }
  for (const Entry &e : other)
    if (beyond(e.value, cut)) buf.push_back(e);
  other.clear();
  other.shrink_to_fit();
}

} // namespace

void EndCollector::absorb(EndCollector *other) {
  absorb_end(top_, top_above_, top_cut_made_, other->top_, other->top_above_, other->top_cut_made_, true);
  absorb_end(bottom_, bottom_below_, bottom_cut_made_, other->bottom_, other->bottom_below_, other->bottom_cut_made_,
             false);
}

// A value is kept at an end when it is beyond the cut; once the buffer holds
// twice keep, it keeps only the keep most extreme (ties by position) and the
// cut moves to the innermost value kept. A value dropped or refused lies at
// or inside the cut, which only moves outward, so every value strictly beyond
// the final cut is still in the buffer.
void EndCollector::push(std::vector<Entry> &buf, double &cut, bool top, double v, int pos) {
  buf.push_back(Entry{v, pos});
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
  for (const Entry &e : top_) m = std::max(m, std::fabs(e.value));
  for (const Entry &e : bottom_) m = std::max(m, std::fabs(e.value));
  return m;
}

// The two ends are sorted at once, on two of the tool's threads when they
// are long enough for it to pay.
void EndCollector::finish(End *top, End *bottom) {
  struct Job {
    EndCollector *c;
    End *top, *bottom;
  } job{this, top, bottom};
  auto task = [](void *p, int w) {
    Job &j = *static_cast<Job *>(p);
    if (w == 0) build(j.c->top_, j.c->keep_, TopFirst{}, j.c->top_above_, j.c->top_cut_made_, true, j.top);
    else build(j.c->bottom_, j.c->keep_, BottomFirst{}, j.c->bottom_below_, j.c->bottom_cut_made_, false, j.bottom);
  };
  if (top_.size() + bottom_.size() >= (1 << 16) && tool_threads() > 1) {
    run_workers(2, task, &job);
  } else {
    task(&job, 0);
    task(&job, 1);
  }
}

} // namespace grubbs
