// Tests of the order-based vector operations: sorting and the index sort,
// selection of the k smallest or largest, reversal, searching, counting and
// replacing, gathering, concatenation and the set operations, on tables of
// ties, NaN, signed zeros and empty vectors and against reference loops on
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

#include "toolkit/vec.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

void del(vec v) { vec_delete(v); }
void del(ivec v) { ivec_delete(v); }
void del(bvec v) { bvec_delete(v); }
void del(cvec v) { cvec_delete(v); }

// A vector owned by the test, released when it goes out of scope.
template <class T> class Own {
public:
  explicit Own(T *p) : p_(p) {}
  Own(const Own &) = delete;
  Own &operator=(const Own &) = delete;
  ~Own() { del(p_); }
  operator T *() const { return p_; }
  T *get() const { return p_; }

private:
  T *p_;
};

template <class T> T *make(const std::vector<T> &xs) {
  T *v = static_cast<T *>(__Vec_new(sizeof(T), int(xs.size())));
  for (size_t i = 0; i < xs.size(); i++) v[i] = xs[i];
  return v;
}
vec mk(std::initializer_list<double> xs) { return make(std::vector<double>(xs)); }
ivec mki(std::initializer_list<int> xs) { return make(std::vector<int>(xs)); }
bvec mkb(std::initializer_list<int> xs) {
  std::vector<byte> b;
  for (int x : xs) b.push_back(byte(x));
  return make(b);
}

template <class T> std::vector<T> items(const T *v) {
  int n = reinterpret_cast<const vec_header *>(v)[-1].length;
  return std::vector<T>(v, v + n);
}
int len(const void *v) { return reinterpret_cast<const vec_header *>(v)[-1].length; }
int room(const void *v) { return reinterpret_cast<const vec_header *>(v)[-1].length_max; }

uint64_t bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
// Element by element, bit for bit: tells -0 from 0 and matches NaN with NaN.
std::vector<uint64_t> bits(const std::vector<double> &xs) {
  std::vector<uint64_t> r;
  for (double x : xs) r.push_back(bits(x));
  return r;
}
std::vector<uint64_t> bits(const double *v) { return bits(items(v)); }

// The order the sorts give: ascending, NaN after every number.
bool nan_last_less(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// Random doubles drawn from a few values, so ties, signed zeros and NaN are
// frequent.
std::vector<double> random_doubles(std::mt19937 &g, int n, bool with_nan) {
  static const double pool[] = {-2.5, -1.0, -0.0, 0.0, 0.5, 1.0, 3.0, 7.25, -1e300, 1e300};
  std::vector<double> xs;
  for (int i = 0; i < n; i++) {
    int r = int(g() % (with_nan ? 12 : 10));
    xs.push_back(r < 10 ? pool[r] : (r == 10 ? NaN : -NaN));
  }
  return xs;
}
std::vector<int> random_ints(std::mt19937 &g, int n, int spread) {
  static const int extremes[] = {INT_MIN, INT_MAX, INT_MIN + 1, -1, 0};
  std::vector<int> xs;
  for (int i = 0; i < n; i++)
    xs.push_back(g() % 8 == 0 ? extremes[g() % 5] : int(g() % unsigned(spread)) - spread / 2);
  return xs;
}

// ---- sorting ----

TEST(VecSort, AscendingWithNanLastAndEveryElementKept) {
  std::mt19937 g(11);
  for (int round = 0; round < 300; round++) {
    std::vector<double> xs = random_doubles(g, int(g() % 40), true);
    Own<double> v(make(xs));
    vec_sort(v);
    std::vector<double> got = items(v.get()), want = xs;
    std::sort(want.begin(), want.end(), nan_last_less);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
      ASSERT_TRUE(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i]))) << "round " << round << " at " << i;
    std::vector<uint64_t> a = bits(got), b = bits(xs);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b) << "round " << round;
  }
}

TEST(VecSort, IntsAtTheExtremesAndBytes) {
  Own<int> v(mki({INT_MAX, 0, INT_MIN, -1, INT_MIN + 1, 1, INT_MAX, -2147483647}));
  ivec_sort(v);
  EXPECT_EQ(items(v.get()), (std::vector<int>{INT_MIN, INT_MIN + 1, INT_MIN + 1, -1, 0, 1, INT_MAX, INT_MAX}));
  Own<byte> b(mkb({255, 0, 128, 127, 1, 255}));
  bvec_sort(b);
  EXPECT_EQ(items(b.get()), (std::vector<byte>{0, 1, 127, 128, 255, 255}));
  Own<double> e(vec_new(0));
  vec_sort(e);
  EXPECT_EQ(len(e), 0);
}

template <class T> void expect_index_sort(const std::vector<T> &xs, ivec (*sort_index)(T *)) {
  Own<T> v(make(xs));
  Own<int> p(sort_index(v));
  ASSERT_EQ(len(p), int(xs.size()));
  EXPECT_EQ(room(p), 2 * int(xs.size()));
  if constexpr (std::is_same_v<T, double>) EXPECT_EQ(bits(v.get()), bits(xs)); // unchanged
  else EXPECT_EQ(items(v.get()), xs);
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
  Own<double> v(mk({0.5, -1, 2}));
  Own<int> p(vec_sort_index(v));
  EXPECT_EQ(items(p.get()), (std::vector<int>{1, 0, 2}));

  std::mt19937 g(12);
  for (int round = 0; round < 200; round++) {
    int n = int(g() % 33);
    expect_index_sort<double>(random_doubles(g, n, true), vec_sort_index);
    expect_index_sort<int>(random_ints(g, n, 20), ivec_sort_index);
    std::vector<byte> bs;
    for (int i = 0; i < n; i++) bs.push_back(byte(g() % 7 * 40));
    expect_index_sort<byte>(bs, bvec_sort_index);
  }
}

TEST(VecSortIndex, ResultIsAnOrdinaryIvec) {
  Own<double> v(mk({3, 1, 2}));
  ivec p = vec_sort_index(v);
  for (int x = 0; x < 10; x++) p = _ivec_push(p, x); // fills the doubled room, then grows
  Own<int> owned(p);
  EXPECT_EQ(len(p), 13);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[12], 9);
  Own<double> e(vec_new(0));
  Own<int> q(vec_sort_index(e));
  EXPECT_EQ(len(q), 0);
}

// The generic sorts take the element width from the vector: here a cvec
// ordered by real part, descending.
int by_real_desc(const void *a, const void *b) {
  double x = static_cast<const cplx *>(a)->r, y = static_cast<const cplx *>(b)->r;
  return x < y ? 1 : (x > y ? -1 : 0);
}
int by_real_desc_index(const void *a, const void *b) {
  return by_real_desc(*static_cast<const void *const *>(a), *static_cast<const void *const *>(b));
}

TEST(VecSortGeneric, AnyKindWithItsComparator) {
  Own<cplx> c(make(std::vector<cplx>{{1, 10}, {3, 30}, {2, 20}, {0, 0}}));
  Own<int> p(Vec_sort_index(c, by_real_desc_index));
  EXPECT_EQ(items(p.get()), (std::vector<int>{1, 2, 0, 3}));
  Vec_sort(c, by_real_desc);
  const double re[] = {3, 2, 1, 0}, im[] = {30, 20, 10, 0};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(c[i].r, re[i]);
    EXPECT_EQ(c[i].i, im[i]);
  }
}

} // namespace
