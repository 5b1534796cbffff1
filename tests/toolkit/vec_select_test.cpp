// Tests of the order-based vector operations: sorting and the index sort,
// selection of the k smallest or largest, reversal, searching, counting and
// replacing, gathering, concatenation and the set operations, on tables of
// ties, nan_, signed zeros and empty vectors and against reference loops on
// random vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "tests/vectors.hpp"
#include "toolkit/vec.h"

namespace {

using namespace vectors;

// Runs each operation on small tables with written-out answers, then most of them on random
// vectors against references built from std::sort, std::stable_sort, std::set or a plain loop.
// Doubles are compared by bit pattern where NaN or the sign of a zero matters, and by value where
// either zero may stand for the other. The random tests each own a generator with a fixed seed, so
// a failure can be repeated. The checking templates take the functions under test as arguments,
// which lets one body serve several element kinds.
const double nan_ = std::numeric_limits<double>::quiet_NaN();

// The header lies directly before the first element, so index -1 from the vector pointer reaches
// it. The pointer must be the start of a vector, not a place inside one.
int room(const void *v) { return reinterpret_cast<const vec_header *>(v)[-1].length_max; }

// The order the sorts give: ascending, nan_ after every number.
bool nan_last_less(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// Random doubles drawn from a few values, so ties, signed zeros and nan_ are
// frequent.
std::vector<double> random_doubles(std::mt19937 &g, int n, bool with_nan) {
  // The draw below relies on this table holding ten entries: 0 to 9 select one of them, and 10 and
  // 11 are left for NaN.
  static const double pool[] = {-2.5, -1.0, -0.0, 0.0, 0.5, 1.0, 3.0, 7.25, -1e300, 1e300};
  std::vector<double> xs;
  for (int i = 0; i < n; i++) {
    int r = int(g() % (with_nan ? 12 : 10));
    // The two NaNs differ in their sign bit, so a comparison of bit patterns can tell which of
    // them came out.
    xs.push_back(r < 10 ? pool[r] : (r == 10 ? nan_ : -nan_));
  }
  return xs;
}
std::vector<int> random_ints(std::mt19937 &g, int n, int spread) {
  static const int extremes[] = {INT_MIN, INT_MAX, INT_MIN + 1, -1, 0};
  std::vector<int> xs;
  // About one value in eight is an extreme. The others lie around zero, from -10 to 9 for a spread
  // of 20, so a small spread produces many duplicates. The spread must be positive, since it is a
  // divisor.
  for (int i = 0; i < n; i++) xs.push_back(g() % 8 == 0 ? extremes[g() % 5] : int(g() % unsigned(spread)) - spread / 2);
  return xs;
}

// ---- sorting ----

TEST(VecSort, AscendingWithNanLastAndEveryElementKept) {
  std::mt19937 g(11);
  for (int round = 0; round < 300; round++) {
    std::vector<double> xs = random_doubles(g, int(g() % 40), true);
    Owned<double> v(make(xs));
    vec_sort(v);
    std::vector<double> got = items(v.get()), want = xs;
    // std::sort needs a strict weak ordering. Plain < breaks that once NaN is present, because NaN
    // would count as equal to every number, so the reference uses the order that places NaN last.
    std::sort(want.begin(), want.end(), nan_last_less);
    ASSERT_EQ(got.size(), want.size());
    // NaN is not equal to itself and needs its own branch. A 0.0 matches a -0.0 here, so the sort
    // may leave tied zeros in either order.
    for (size_t i = 0; i < got.size(); i++)
      ASSERT_TRUE(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i]))) << "round " << round << " at " << i;
    // Compares the sorted bit patterns of input and output. This catches what the value check
    // accepts, such as a -0.0 replaced by 0.0 or a NaN whose sign has changed.
    std::vector<uint64_t> a = bits(got), b = bits(xs);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b) << "round " << round;
  }
}

TEST(VecSort, IntsAtTheExtremesAndBytes) {
  // -2147483647 is INT_MIN + 1 written out, so that value occurs twice, as INT_MAX does.
  Owned<int> v(mki({INT_MAX, 0, INT_MIN, -1, INT_MIN + 1, 1, INT_MAX, -2147483647}));
  ivec_sort(v);
  EXPECT_EQ(items(v.get()), (std::vector<int>{INT_MIN, INT_MIN + 1, INT_MIN + 1, -1, 0, 1, INT_MAX, INT_MAX}));
  Owned<byte> b(mkb({255, 0, 128, 127, 1, 255}));
  bvec_sort(b);
  // 128 comes after 127 only if bytes compare as unsigned.
  EXPECT_EQ(items(b.get()), (std::vector<byte>{0, 1, 127, 128, 255, 255}));
  Owned<double> e(vec_new(0));
  vec_sort(e);
  EXPECT_EQ(len(e), 0);
}

template <class T> void expect_index_sort(const std::vector<T> &xs, ivec (*sort_index)(T *)) {
  Owned<T> v(make(xs));
  Owned<int> p(sort_index(v));
  ASSERT_EQ(len(p), int(xs.size()));
  // The index sort returns a vector with room for twice its length; a caller can push that many
  // more elements before it has to grow.
  EXPECT_EQ(room(p), 2 * int(xs.size()));
  // Two vectors with NaN in the same place are unequal under ==, so doubles are compared as bits.
  if constexpr (std::is_same_v<T, double>) EXPECT_EQ(bits(v.get()), bits(xs)); // unchanged
  else EXPECT_EQ(items(v.get()), xs);
  // Counts how often each position appears. With the range check in the loop, a count of 1
  // everywhere means that the result is a permutation.
  std::vector<int> seen(xs.size(), 0);
  for (int i = 0; i < len(p); i++) {
    ASSERT_TRUE(p[i] >= 0 && p[i] < int(xs.size()));
    seen[size_t(p[i])]++;
  }
  EXPECT_EQ(seen, std::vector<int>(xs.size(), 1));
  for (int i = 1; i < len(p); i++) {
    T a = xs[size_t(p[i - 1])], b = xs[size_t(p[i])];
    if constexpr (std::is_same_v<T, double>) {
      ASSERT_FALSE(nan_last_less(b, a)) << "at " << i;
      // Equal numbers may appear in either order, but NaNs must keep the order of their positions.
      if (std::isnan(a) && std::isnan(b)) {
        ASSERT_LT(p[i - 1], p[i]) << "NaNs keep their order";
      }
    } else {
      ASSERT_LE(a, b) << "at " << i;
    }
  }
}

TEST(VecSortIndex, PermutationInAscendingOrderOfValue) {
  expect_index_sort<double>({0.5, -1, 2}, vec_sort_index);
  Owned<double> v(mk({0.5, -1, 2}));
  Owned<int> p(vec_sort_index(v));
  // The result lists where each sorted value came from: -1 was at position 1, 0.5 at 0 and 2 at 2.
  EXPECT_EQ(items(p.get()), (std::vector<int>{1, 0, 2}));

  std::mt19937 g(12);
  for (int round = 0; round < 200; round++) {
    int n = int(g() % 33);
    expect_index_sort<double>(random_doubles(g, n, true), vec_sort_index);
    expect_index_sort<int>(random_ints(g, n, 20), ivec_sort_index);
    std::vector<byte> bs;
    // The bytes are multiples of 40 up to 240, which gives many ties and values above 127.
    for (int i = 0; i < n; i++) bs.push_back(byte(g() % 7 * 40));
    expect_index_sort<byte>(bs, bvec_sort_index);
  }
}

TEST(VecSortIndex, ResultIsAnOrdinaryIvec) {
  Owned<double> v(mk({3, 1, 2}));
  // The pointer stays raw until the pushes are done. A push may move the vector, and a wrapper
  // made earlier would then hold the old address.
  ivec p = vec_sort_index(v);
  // Three elements have room for six, so the fourth push is the one that needs a larger block.
  for (int x = 0; x < 10; x++) p = _ivec_push(p, x); // fills the doubled room, then grows
  Owned<int> owned(p);
  EXPECT_EQ(len(p), 13);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[12], 9);
  Owned<double> e(vec_new(0));
  Owned<int> q(vec_sort_index(e));
  EXPECT_EQ(len(q), 0);
}

// The generic sorts take the element width from the vector: here a cvec
// ordered by real part, descending.
int by_real_desc(const void *a, const void *b) {
  double x = static_cast<const cplx *>(a)->r, y = static_cast<const cplx *>(b)->r;
  // Returns a sign from comparisons, not the difference of the parts: a difference of 0.5 would
  // become 0 as an int and read as a tie. The 1 for x < y puts larger values first.
  return x < y ? 1 : (x > y ? -1 : 0);
}
int by_real_desc_index(const void *a, const void *b) {
  // The index sort hands its comparator pointers to element pointers, one level more than Vec_sort
  // does, so each argument is dereferenced once before the comparison is shared.
  return by_real_desc(*static_cast<const void *const *>(a), *static_cast<const void *const *>(b));
}

TEST(VecSortGeneric, AnyKindWithItsComparator) {
  Owned<cplx> c(make(std::vector<cplx>{{1, 10}, {3, 30}, {2, 20}, {0, 0}}));
  // Has to run before Vec_sort, which reorders c in place and would change the positions.
  Owned<int> p(Vec_sort_index(c, by_real_desc_index));
  EXPECT_EQ(items(p.get()), (std::vector<int>{1, 2, 0, 3}));
  Vec_sort(c, by_real_desc);
  // The imaginary parts must travel with the real ones, which shows that whole elements are moved.
  const double re[] = {3, 2, 1, 0}, im[] = {30, 20, 10, 0};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(c[i].r, re[i]);
    EXPECT_EQ(c[i].i, im[i]);
  }
}

// ---- selection ----

// One vector, one k and one range (whole = the forms without a range), and
// the four answers: values and positions of the smallest and the largest.
struct SelectCase {
  const char *name;
  std::vector<double> v;
  int k;
  bool whole;
  // Both ends belong to the range: 1 to 3 in {4, 1, 3, 1, 2} covers 1, 3 and 1. The forms for the
  // whole vector do not receive them.
  int a, b;
  // Listed from the smallest upwards and from the largest downwards. There are fewer than k
  // entries when the range is shorter, and none when k is zero or negative or when a > b.
  std::vector<double> min, max;
  std::vector<int> min_index, max_index;
};

// Equal values come out with the higher position first, so the ones at 1 and 3 give the positions
// 3, 1. The two-element NaN rows show the same preference for the right: the left element goes
// first only when it compares strictly better, and a comparison with NaN is false. The place of a
// NaN therefore depends on where it stood, and these rows pin that down.
const SelectCase select_cases[] = {
    {"k3", {4, 1, 3, 1, 2}, 3, true, 0, 0, {1, 1, 2}, {4, 3, 2}, {3, 1, 4}, {0, 2, 4}},
    {"k larger than n",
     {4, 1, 3, 1, 2},
     10,
     true,
     0,
     0,
     {1, 1, 2, 3, 4},
     {4, 3, 2, 1, 1},
     {3, 1, 4, 2, 0},
     {0, 2, 4, 3, 1}},
    {"all equal: higher position first",
     {5, 5, 5, 5},
     4,
     true,
     0,
     0,
     {5, 5, 5, 5},
     {5, 5, 5, 5},
     {3, 2, 1, 0},
     {3, 2, 1, 0}},
    {"range", {4, 1, 3, 1, 2}, 2, false, 1, 3, {1, 1}, {3, 1}, {3, 1}, {2, 3}},
    {"single position", {4, 1, 3, 1, 2}, 5, false, 2, 2, {3}, {3}, {2}, {2}},
    {"a > b", {4, 1, 3, 1, 2}, 2, false, 3, 1, {}, {}, {}, {}},
    {"empty vector", {}, 3, true, 0, 0, {}, {}, {}, {}},
    {"k = 0", {4, 1, 3}, 0, true, 0, 0, {}, {}, {}, {}},
    {"k = 0 on a single position", {4, 1, 3}, 0, false, 1, 1, {}, {}, {}, {}},
    {"k < 0", {4, 1, 3}, -1, true, 0, 0, {}, {}, {}, {}},
    {"k < 0 on a single position", {4, 1, 3}, INT_MIN, false, 0, 0, {}, {}, {}, {}},
    {"nan_ on the left loses to the right", {nan_, 1}, 2, true, 0, 0, {1, nan_}, {1, nan_}, {1, 0}, {1, 0}},
    {"nan_ on the right wins", {1, nan_}, 2, true, 0, 0, {nan_, 1}, {nan_, 1}, {1, 0}, {1, 0}},
    {"nan_ on the right, k = 1", {1, nan_}, 1, true, 0, 0, {nan_}, {nan_}, {1}, {1}},
    {"nan_ inside", {3, nan_, 1, 2}, 4, true, 0, 0, {1, 2, nan_, 3}, {2, 1, nan_, 3}, {2, 3, 1, 0}, {3, 2, 1, 0}},
    {"signed zeros tie", {0.0, -0.0}, 2, true, 0, 0, {-0.0, 0.0}, {-0.0, 0.0}, {1, 0}, {1, 0}},
    {"signed zeros tie, other way", {-0.0, 0.0, 1}, 2, true, 0, 0, {0.0, -0.0}, {1, 0.0}, {1, 0}, {2, 1}},
};

TEST(VecSelect, TableOfTiesNanSignedZerosAndRanges) {
  for (const SelectCase &c : select_cases) {
    SCOPED_TRACE(c.name);
    Owned<double> v(make(c.v));
    Owned<double> mn(c.whole ? vec_k_min(v, c.k) : vec_k_min_between(v, c.k, c.a, c.b));
    Owned<double> mx(c.whole ? vec_k_max(v, c.k) : vec_k_max_between(v, c.k, c.a, c.b));
    Owned<int> mni(c.whole ? vec_k_min_index(v, c.k) : vec_k_min_index_between(v, c.k, c.a, c.b));
    Owned<int> mxi(c.whole ? vec_k_max_index(v, c.k) : vec_k_max_index_between(v, c.k, c.a, c.b));
    // Needs bit patterns: == would reject a correct NaN and accept the wrong one of two tied
    // zeros.
    EXPECT_EQ(bits(mn.get()), bits(c.min));
    EXPECT_EQ(bits(mx.get()), bits(c.max));
    EXPECT_EQ(items(mni.get()), c.min_index);
    EXPECT_EQ(items(mxi.get()), c.max_index);
  }
}

// Reference: the positions of the range ordered by value (ascending for the
// smallest, descending for the largest), equal values by descending position,
// cut to k.
template <class T> std::vector<int> reference_select(const std::vector<T> &xs, int k, int a, int b, bool largest) {
  std::vector<int> pos;
  // The positions are listed from high to low, and the stable sort keeps that order among equal
  // values. This is what yields the higher position first. If a > b the list stays empty.
  for (int p = b; p >= a; p--) pos.push_back(p);
  // Valid only for data without NaN, for which these comparisons would not be a proper ordering.
  std::stable_sort(pos.begin(), pos.end(), [&](int l, int r) {
    return largest ? xs[size_t(l)] > xs[size_t(r)] : xs[size_t(l)] < xs[size_t(r)];
  });
  // The clamp must precede the cast, because -1 as a size_t is huge and would keep every position.
  if (k < 0) k = 0;
  if (pos.size() > size_t(k)) pos.resize(size_t(k));
  return pos;
}

template <class T, class Sel, class SelIndex>
void cross_check_select(const std::vector<T> &xs, int k, int a, int b, bool largest, Sel sel, SelIndex sel_index) {
  std::vector<int> want = reference_select(xs, k, a, b, largest);
  Owned<T> v(make(xs));
  Owned<T> got(sel(v.get(), k, a, b));
  Owned<int> got_index(sel_index(v.get(), k, a, b));
  ASSERT_EQ(items(got_index.get()), want) << "k " << k << " range " << a << ".." << b << " largest " << largest;
  std::vector<T> want_values;
  // The expected values are taken from the expected positions, so the value form must pick the
  // same elements as the index form, down to the sign of a zero.
  for (int p : want) want_values.push_back(xs[size_t(p)]);
  if constexpr (std::is_same_v<T, double>) ASSERT_EQ(bits(got.get()), bits(want_values));
  else ASSERT_EQ(items(got.get()), want_values);
}

TEST(VecSelect, RandomRangesAgainstReference) {
  std::mt19937 g(13);
  for (int round = 0; round < 400; round++) {
    int n = 1 + int(g() % 40);
    // The ends are drawn independently, so a > b occurs and asks for an empty result. Every third
    // round covers the whole vector instead.
    int a = int(g() % unsigned(n)), b = int(g() % unsigned(n));
    if (round % 3 == 0) a = 0, b = n - 1;
    // Runs from -1 to n + 2, which includes a negative count, zero, and more than the vector
    // holds.
    int k = int(g() % unsigned(n + 4)) - 1;
    bool largest = round % 2;
    std::vector<double> ds = random_doubles(g, n, false);
    std::vector<int> is = random_ints(g, n, 10);
    if (largest) {
      cross_check_select(ds, k, a, b, true, vec_k_max_between, vec_k_max_index_between);
      cross_check_select(is, k, a, b, true, ivec_k_max_between, ivec_k_max_index_between);
    } else {
      cross_check_select(ds, k, a, b, false, vec_k_min_between, vec_k_min_index_between);
      cross_check_select(is, k, a, b, false, ivec_k_min_between, ivec_k_min_index_between);
    }
  }
  // The whole-vector forms are the ranges 0..n-1.
  std::vector<int> is = random_ints(g, 25, 6);
  Owned<int> v(make(is));
  for (int k : {1, 7, 25, 30}) {
    Owned<int> a(ivec_k_min(v, k)), b(ivec_k_min_between(v, k, 0, 24));
    Owned<int> c(ivec_k_max_index(v, k)), d(ivec_k_max_index_between(v, k, 0, 24));
    EXPECT_EQ(items(a.get()), items(b.get()));
    EXPECT_EQ(items(c.get()), items(d.get()));
  }
}

// ---- reversal ----

TEST(VecReverse, InPlaceAndNew) {
  // Lengths from 0 to 5 cover the empty vector, a single element, and both even and odd counts,
  // where the middle element stays in place.
  for (int n = 0; n <= 5; n++) {
    std::vector<int> xs;
    for (int i = 0; i < n; i++) xs.push_back(10 * i + 1);
    std::vector<int> want(xs.rbegin(), xs.rend());
    Owned<int> v(make(xs));
    // The copy is made and the source checked before ivec_reverse changes v in place.
    Owned<int> w(ivec_new_reverse(v));
    EXPECT_EQ(items(w.get()), want);
    EXPECT_EQ(items(v.get()), xs);
    ivec_reverse(v);
    EXPECT_EQ(items(v.get()), want);
  }
  Owned<cplx> c(make(std::vector<cplx>{{1, 2}, {3, 4}, {5, 6}}));
  Owned<cplx> d(cvec_new_reverse(c));
  cvec_reverse(c);
  const double re[] = {5, 3, 1}, im[] = {6, 4, 2};
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(c[i].r == re[i] && c[i].i == im[i]) << i;
    EXPECT_TRUE(d[i].r == re[i] && d[i].i == im[i]) << i;
  }
  Owned<double> e(mk({-0.0, nan_, 1}));
  vec_reverse(e);
  EXPECT_EQ(bits(e.get()), bits(std::vector<double>{1, nan_, -0.0}));
  Owned<byte> b(mkb({1, 2}));
  bvec_reverse(b);
  EXPECT_EQ(items(b.get()), (std::vector<byte>{2, 1}));
}

// ---- searching, counting, replacing ----

TEST(VecFind, EqualityOfEachKind) {
  Owned<double> v(mk({1, 2, 1}));
  // The replacement changes v itself; the returned vector holds the positions that were changed,
  // not the new contents.
  Owned<int> r(vec_replace(v, 1, 9));
  EXPECT_EQ(items(v.get()), (std::vector<double>{9, 2, 9}));
  EXPECT_EQ(items(r.get()), (std::vector<int>{0, 2}));

  // Absent, nan_ (equal to nothing) and signed zeros (equal to each other).
  Owned<double> w(mk({nan_, 0.0, -0.0, nan_, 5}));
  EXPECT_EQ(vec_find_first(w, 7), NULL_INDEX);
  EXPECT_EQ(vec_find_first(w, nan_), NULL_INDEX);
  EXPECT_EQ(vec_count(w, nan_), 0);
  Owned<int> none(vec_find(w, 7));
  EXPECT_EQ(len(none), 0);
  // NaN cannot be replaced this way, since it matches nothing. The result is empty and both NaNs
  // stay.
  Owned<int> nan_found(vec_replace(w, nan_, 1));
  EXPECT_EQ(len(nan_found), 0);
  EXPECT_TRUE(std::isnan(w[0]) && std::isnan(w[3]));
  EXPECT_EQ(vec_find_first(w, -0.0), 1);
  EXPECT_EQ(vec_count(w, 0.0), 2);
  Owned<int> zeros(vec_find(w, -0.0));
  EXPECT_EQ(items(zeros.get()), (std::vector<int>{1, 2}));

  // A byte vector compares with the low 8 bits of the value it is given.
  Owned<byte> b(mkb({0, 255, 255}));
  int big = 511;
  // 511 is 0x1FF, and its low 8 bits are 255, which occurs twice.
  EXPECT_EQ(bvec_count(b, big), 2);
  EXPECT_EQ(bvec_find_first(b, big), 1);
  Owned<int> bpos(bvec_replace(b, 255, 7));
  EXPECT_EQ(items(bpos.get()), (std::vector<int>{1, 2}));
  EXPECT_EQ(items(b.get()), (std::vector<byte>{0, 7, 7}));

  // Complex elements are equal when both parts are.
  Owned<cplx> c(make(std::vector<cplx>{{1, 2}, {1, 3}, {1, 2}, {2, 1}}));
  Owned<int> cpos(cvec_find(c, cplx{1, 2}));
  EXPECT_EQ(items(cpos.get()), (std::vector<int>{0, 2}));
  EXPECT_EQ(cvec_count(c, cplx{1, 3}), 1);
  EXPECT_EQ(cvec_find_first(c, cplx{2, 1}), 3);
  EXPECT_EQ(cvec_find_first(c, cplx{2, 2}), NULL_INDEX);
  Owned<int> crep(cvec_replace(c, cplx{1, 2}, cplx{0, -1}));
  EXPECT_EQ(items(crep.get()), (std::vector<int>{0, 2}));
  // Position 1 holds {1, 3}: its real part matches but its imaginary part does not, so it must
  // stay as it was.
  EXPECT_TRUE(c[2].r == 0 && c[2].i == -1 && c[1].i == 3);

  Owned<int> e(ivec_new(0));
  EXPECT_EQ(ivec_find_first(e, 0), NULL_INDEX);
  EXPECT_EQ(ivec_count(e, 0), 0);
  Owned<int> epos(ivec_find(e, 0));
  EXPECT_EQ(len(epos), 0);
}

TEST(VecFind, RandomAgainstReference) {
  std::mt19937 g(14);
  for (int round = 0; round < 200; round++) {
    std::vector<int> xs = random_ints(g, int(g() % 30), 6);
    // Three rounds in four take a value that is present; the others draw from -3 to 2 and may
    // miss. The test for an empty vector comes first, as the size is used as a divisor.
    int x = xs.empty() || round % 4 == 0 ? int(g() % 6) - 3 : xs[g() % xs.size()];
    std::vector<int> want;
    for (size_t i = 0; i < xs.size(); i++)
      if (xs[i] == x) want.push_back(int(i));
    Owned<int> v(make(xs));
    Owned<int> found(ivec_find(v, x));
    ASSERT_EQ(items(found.get()), want);
    ASSERT_EQ(ivec_count(v, x), int(want.size()));
    ASSERT_EQ(ivec_find_first(v, x), want.empty() ? NULL_INDEX : want[0]);
    // ~x differs from x for every int and cannot overflow, so each replacement is visible. It runs
    // last because it changes v, which the calls above search.
    Owned<int> replaced(ivec_replace(v, x, ~x));
    ASSERT_EQ(items(replaced.get()), want);
    for (int p : want) xs[size_t(p)] = ~x;
    ASSERT_EQ(items(v.get()), xs);
  }
}

// ---- sorted search ----

TEST(VecFindSorted, Table) {
  struct Case {
    std::vector<double> v;
    double x;
    // Either the position of a match or the place where x would be inserted, which is the length
    // when x exceeds everything: 6 in {1, 3, 5} gives 3. For {2, 2, 2} the table fixes the middle
    // match, and for NaN it fixes 1 in a vector of two.
    int want;
  } cases[] = {
      {{1, 3, 5}, 0.5, 0}, {{1, 3, 5}, 1, 0},   {{1, 3, 5}, 3, 1}, {{1, 3, 5}, 4, 2}, {{1, 3, 5}, 5, 2},
      {{1, 3, 5}, 6, 3},   {{2, 2, 2}, 2, 1},   {{}, 1, 0},        {{1}, 0, 0},       {{1}, 1, 0},
      {{1}, 2, 1},         {{-0.0, 1}, 0.0, 0}, {{1, 2}, nan_, 1},
  };
  for (const Case &c : cases) {
    Owned<double> v(make(c.v));
    EXPECT_EQ(vec_find_sorted(v, c.x), c.want) << "x " << c.x << " in " << c.v.size() << " values";
  }
}

// Any answer must be a position of x, or where x goes to keep the order.
template <class T> void expect_sorted_position(const std::vector<T> &xs, T x, int r) {
  int n = int(xs.size());
  ASSERT_TRUE(r >= 0 && r <= n) << r;
  // With duplicates any matching position is accepted, since the search does not promise the first
  // one.
  if (std::find(xs.begin(), xs.end(), x) != xs.end()) {
    ASSERT_TRUE(r < n && xs[size_t(r)] == x) << r;
  } else {
    // Since x is absent, strict comparisons on both sides leave a single valid answer: for 4 in
    // {1, 3, 5} only position 2 passes.
    ASSERT_TRUE(r == 0 || xs[size_t(r - 1)] < x) << r;
    ASSERT_TRUE(r == n || x < xs[size_t(r)]) << r;
  }
}

TEST(VecFindSorted, RandomSortedVectors) {
  std::mt19937 g(15);
  for (int round = 0; round < 300; round++) {
    int n = int(g() % 20);
    std::vector<int> is = random_ints(g, n, 12);
    // The search assumes ascending input, so the random values are sorted before the vector is
    // made.
    std::sort(is.begin(), is.end());
    Owned<int> iv(make(is));
    std::vector<byte> bs;
    for (int i = 0; i < n; i++) bs.push_back(byte(g() % 5 * 60));
    std::sort(bs.begin(), bs.end());
    Owned<byte> bv(make(bs));
    // Probes both extremes, a value near the data, and one that is present. The last falls back to
    // 0 for an empty vector, which avoids a division by zero.
    for (int x : {INT_MIN, INT_MAX, int(g() % 14) - 7, n ? is[g() % unsigned(n)] : 0}) {
      expect_sorted_position(is, x, ivec_find_sorted(iv, x));
    }
    for (int x : {0, 255, int(g() % 256), n ? int(bs[g() % unsigned(n)]) : 0}) {
      expect_sorted_position(bs, byte(x), bvec_find_sorted(bv, byte(x)));
    }
  }
}

// ---- gathering and concatenation ----

TEST(VecGather, IndexByAndConcat) {
  Owned<double> v(mk({10, 20, 30}));
  Owned<int> p(mki({2, 2, 0}));
  // The result has the length of the position vector, and positions may repeat or run backwards.
  Owned<double> w(vec_index_by(v, p));
  EXPECT_EQ(items(w.get()), (std::vector<double>{30, 30, 10}));
  Owned<int> none(ivec_new(0));
  Owned<double> e(vec_index_by(v, none));
  EXPECT_EQ(len(e), 0);
  Owned<cplx> c(make(std::vector<cplx>{{1, 2}, {3, 4}}));
  Owned<int> q(mki({1, 0, 1}));
  Owned<cplx> d(cvec_index_by(c, q));
  EXPECT_TRUE(len(d) == 3 && d[0].i == 4 && d[1].r == 1 && d[2].r == 3);

  Owned<int> a(mki({1, 2})), b(mki({3}));
  Owned<int> ab(ivec_new_concat(a, b)), ba(ivec_new_concat(b, a)), an(ivec_new_concat(a, none));
  Owned<int> nn(ivec_new_concat(none, none));
  EXPECT_EQ(items(ab.get()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(items(ba.get()), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(items(an.get()), (std::vector<int>{1, 2}));
  EXPECT_EQ(len(nn), 0);
  Owned<byte> x(mkb({1})), y(mkb({2, 3}));
  Owned<byte> xy(bvec_new_concat(x, y));
  EXPECT_EQ(items(xy.get()), (std::vector<byte>{1, 2, 3}));
  // The same vector serves as both arguments, so its elements must appear twice in full.
  Owned<cplx> cc(cvec_new_concat(c, c));
  EXPECT_TRUE(len(cc) == 4 && cc[2].r == 1 && cc[3].i == 4);
}

// ---- sets ----

TEST(VecSets, Table) {
  struct Case {
    const char *name;
    // NaN equals nothing, so repeated NaNs all stay in the unique form and none enters an
    // intersection. In a union they pair off one for one: two against one give two, and one
    // against one gives one. They follow the numbers in each result.
    std::vector<double> a, b, unique_a, uni, inter;
  } cases[] = {
      {"repeated values", {3, 1, 3, 2}, {2, 3}, {1, 2, 3}, {1, 2, 3}, {2, 3}},
      {"disjoint", {1, 4}, {2, 3, 5}, {1, 4}, {1, 2, 3, 4, 5}, {}},
      {"repeats", {1, 3, 4}, {4, 3, 3}, {1, 3, 4}, {1, 3, 4}, {3, 4}},
      {"empty", {}, {}, {}, {}, {}},
      {"one empty", {2, 2}, {}, {2}, {2}, {}},
      {"nan_ kept apart", {nan_, 1, nan_}, {2}, {1, nan_, nan_}, {1, 2, nan_, nan_}, {}},
      {"nan_ on both sides", {nan_, 1}, {1, nan_}, {1, nan_}, {1, nan_}, {1}},
      {"nan_ pairs in the union", {nan_, nan_}, {nan_}, {nan_, nan_}, {nan_, nan_}, {}},
      {"nan_ against numbers", {nan_}, {2, 3}, {nan_}, {2, 3, nan_}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Owned<double> a(make(c.a)), b(make(c.b));
    Owned<double> u(vec_new_unique(a)), un(vec_new_union(a, b)), in(vec_new_intersection(a, b));
    EXPECT_EQ(bits(u.get()), bits(c.unique_a));
    EXPECT_EQ(bits(un.get()), bits(c.uni));
    EXPECT_EQ(bits(in.get()), bits(c.inter));
  }
  Owned<byte> x(mkb({7, 7, 1})), y(mkb({7, 2}));
  Owned<byte> xi(bvec_new_intersection(x, y)), xu(bvec_new_union(x, y)), xq(bvec_new_unique(x));
  EXPECT_EQ(items(xi.get()), (std::vector<byte>{7}));
  EXPECT_EQ(items(xu.get()), (std::vector<byte>{1, 2, 7}));
  EXPECT_EQ(items(xq.get()), (std::vector<byte>{1, 7}));
  Owned<double> z(mk({0.0, -0.0, 0.0}));
  Owned<double> zu(vec_new_unique(z));
  // The zeros collapse into one element. The comparison by value leaves open which sign survives.
  EXPECT_TRUE(len(zu) == 1 && zu[0] == 0.0);
}

// A std::set iterates in ascending order without repeats, which is the form that the set
// operations are expected to return.
template <class T> std::vector<T> as_vector(const std::set<T> &s) { return std::vector<T>(s.begin(), s.end()); }

template <class T, class Unique, class Union, class Inter>
void cross_check_sets(const std::vector<T> &xa, const std::vector<T> &xb, Unique unique, Union uni, Inter inter) {
  // The sets order by <, so the inputs must be free of NaN, which would count as equivalent to any
  // number.
  std::set<T> sa(xa.begin(), xa.end()), sb(xb.begin(), xb.end()), su = sa, si;
  su.insert(sb.begin(), sb.end());
  for (T x : sa)
    if (sb.count(x)) si.insert(x);
  Owned<T> a(make(xa)), b(make(xb));
  Owned<T> u(unique(a.get())), un(uni(a.get(), b.get())), in(inter(a.get(), b.get()));
  ASSERT_EQ(items(u.get()), as_vector(sa));
  ASSERT_EQ(items(un.get()), as_vector(su));
  ASSERT_EQ(items(in.get()), as_vector(si));
  // The operations must work on copies; sorting an argument in place would show up here.
  ASSERT_EQ(items(a.get()), xa); // arguments unchanged
}

TEST(VecSets, RandomAgainstReference) {
  std::mt19937 g(16);
  for (int round = 0; round < 300; round++) {
    int na = int(g() % 25), nb = int(g() % 25);
    // Signed zeros compare equal, so either may stand for zero: == suffices.
    cross_check_sets(random_doubles(g, na, false), random_doubles(g, nb, false), vec_new_unique, vec_new_union,
                     vec_new_intersection);
    cross_check_sets(random_ints(g, na, 16), random_ints(g, nb, 16), ivec_new_unique, ivec_new_union,
                     ivec_new_intersection);
    std::vector<byte> ba, bb;
    // There are nine possible bytes, from 0 to 248 in steps of 31, so repeats and common elements
    // are frequent.
    for (int i = 0; i < na; i++) ba.push_back(byte(g() % 9 * 31));
    for (int i = 0; i < nb; i++) bb.push_back(byte(g() % 9 * 31));
    cross_check_sets(ba, bb, bvec_new_unique, bvec_new_union, bvec_new_intersection);
  }
}

} // namespace
