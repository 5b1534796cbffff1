// Fields on which an allowance of the fast Grubbs test's certificates is the
// tight part of a bound: with the certificate checks built in
// (VEXARO_CHECK_CERTIFICATES, on in the sanitizer build), weakening that
// allowance makes the bound miss the quantity it bounds and the check end
// the test program with a message naming the lemma (dropping the u |sum| of
// Tracked::add, setting a certified run's h to 0, or measuring the shifts of
// the partial sums as 0 does so here; the proof note's table lists what
// catches every other margin). Each field is also
// held to the plain iteration's positions and order, and to the path it is
// built for, which guards the decisions in every build.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/grubbs_tuned.hpp"
#include "engine/plain_forms.hpp"

namespace {

vec make(const std::vector<double> &x) {
  vec v = vec_new(int(x.size()));
  for (size_t i = 0; i < x.size(); i++) v[i] = x[i];
  return v;
}

// One field, the tuning it is run under, and the work it must lead to, so
// that the path under test is the one taken.
struct MarginCase {
  const char *margin; // the allowance the field makes tight, and its lemma
  std::function<std::vector<double>()> field;
  int min_fast, ends;
  int least_bounded;  // iterations decided from bounds, at least
  int least_runs;     // certified runs, at least
  int least_anchors;  // real anchors, at least
  int least_measures; // shifts of the partial sums measured, at least
};

// Zeros with many copies of one value above and fewer of one below: the
// values between the ends are exactly the shift 0, so the ends' bounded sums
// alone carry the real sums' allowances. Each value taken out is subtracted
// from the ends' sum, whose partial sums stay in [128, 512) while the value's
// bit 2^-47 lies an eighth or a quarter of their ulp: every subtraction
// rounds the same way, by 2^-47, 64 times u times the value, and only the
// allowance of u times each partial sum covers the drift.
std::vector<double> one_sign_takes() {
  std::vector<double> x(size_t(1) << 15, 0.0);
  const double v = 1 + 0x1p-47;
  std::mt19937_64 gen(61);
  for (int k = 0; k < 600; k++) x[gen() % x.size()] = v;
  for (int k = 0; k < 300; k++) x[gen() % x.size()] = -0.5;
  return x;
}

// A run of takes decided together from a fresh anchor. Zeros, then at the
// end 1100 values near 100 (rising along the sequence, each followed by 20
// values of a twentieth of it with the other sign, so that the partial sums
// stay small) and a near tie, 1000 and -(1000 + 1e-12), that a real anchor
// decides. The anchor's bound on the plain sum is then tighter than the
// rounding of the run's running sum of the values it takes out (r reaches
// 10^5 with bits below its ulp: with low bits 2^-40 + 2^-41 every addition
// rounds the same way in the binades r spends most steps in, with random
// ones they do not) and than the change of the plain sum's own rounding as
// values leave: only the run's allowance h covers both.
std::vector<double> run_from_anchor(bool structured) {
  const int k = 1100;
  std::mt19937_64 gen(structured ? 71 : 72);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> tops;
  for (int i = 0; i < k; i++) {
    const double a = 64 + 64 * unit(gen);
    tops.push_back(structured ? std::ldexp(std::floor(a * 0x1p20), -20) + 0x1p-40 + 0x1p-41 : a);
  }
  std::sort(tops.begin(), tops.end());
  std::vector<double> x(size_t(1) << 17, 0.0);
  size_t i = x.size() - 2 - size_t(k) * 21;
  for (double t : tops) {
    x[i++] = t;
    for (int j = 0; j < 20; j++) x[i++] = -t / 20;
  }
  x[i++] = 1000;
  x[i++] = -(1000 + 1e-12);
  return x;
}

// A near tie decided from a stale anchor whose shifts are measured. Pairs
// v, -v of small values with ugly bits everywhere; 500 values near 10, each
// followed by three of a third of it with the other sign, in the first half,
// and 500 near -10 so followed in the second half; at the end a near tie
// 20, -(20 + 1e-12) around the mean, which a real anchor decides while the
// partial sums are small, and one at 6 around the mean that the values near
// +-10 leave. Taking those out moves the partial sums in between by up to
// 5000, so the plain sum's rounding over the small values changes by many
// times the anchor's own allowance: only the measured shifts cover it. The
// test takes some 1000 iterations of 2^16 values, within the budget of the
// certificate checks, so each is checked.
std::vector<double> stale_anchor_tie() {
  const int k = 500, l = 3;
  std::vector<double> x(size_t(1) << 16, 0.0);
  std::mt19937_64 gen(73);
  std::uniform_real_distribution<double> unit(0, 1);
  for (size_t j = 0; j + 1 < x.size(); j += 2) {
    x[j] = 1e-3 * (1 + unit(gen));
    x[j + 1] = -x[j];
  }
  std::vector<bool> big(x.size(), false);
  for (size_t first : {size_t(0), x.size() / 2}) {
    const double sign = first == 0 ? 1 : -1;
    for (int j = 0; j < k; j++) {
      const double a = sign * (10 + j * 1e-3 + (sign < 0 ? 5e-4 : 0));
      const size_t i = first + size_t(j) * (l + 1);
      x[i] = a;
      big[i] = true;
      for (int c = 1; c <= l; c++) x[i + c] = -a / l;
    }
  }
  // A pair t, b deviates alike from the mean of the n values in play with it
  // when t + b is twice that mean: t + b = 2 rest / (n - 2), rest the sum of
  // the others; each bottom is made to deviate a little more.
  const size_t end = x.size() - 4;
  long double rest = 0;
  for (size_t j = 0; j < end; j++)
    if (!big[j]) rest += x[j];
  const double n6 = double(end) - 2 * k + 2;
  x[end] = 6;
  x[end + 1] = double(2 * rest / (n6 - 2) - 6) - 2e-14;
  for (size_t j = 0; j < end; j++)
    if (big[j]) rest += x[j];
  rest += x[end] + x[end + 1];
  const double n20 = double(x.size());
  x[end + 2] = 20;
  x[end + 3] = double(2 * rest / (n20 - 2) - 20) - 1e-12;
  return x;
}

const MarginCase cases[] = {
    {"Tracked::add's rounding (Lemma 2)", one_sign_takes, 1 << 10, 1024, 800, 0, 0, 0},
    {"a certified run's h (Lemma 13), structured bits", [] { return run_from_anchor(true); }, 1 << 10, 1024, 1000, 1, 1,
     0},
    {"a certified run's h (Lemma 13), random bits", [] { return run_from_anchor(false); }, 1 << 10, 1024, 1000, 1, 1,
     0},
    {"the measured shifts (Lemma 9)", stale_anchor_tie, 1 << 10, 1024, 1000, 0, 2, 1},
};

TEST(GrubbsMargins, TightAllowancesHoldTheirQuantities) {
  for (const MarginCase &m : cases) {
    const std::vector<double> x = m.field();
    vec v = make(x);
    std::vector<int> want_order;
    ivec want = plain::outlier_sieve(v, 0.05, &want_order);
    std::vector<int> order;
    GrubbsWork work{};
    ivec got = outlier_sieve_counted(v, 0.05, m.min_fast, m.ends, &order, &work);
    EXPECT_EQ(std::vector<int>(got, got + ivec_length(got)), std::vector<int>(want, want + ivec_length(want)))
        << m.margin;
    EXPECT_EQ(order, want_order) << m.margin;
    EXPECT_GE(work.bounded, m.least_bounded) << m.margin;
    EXPECT_GE(work.runs, m.least_runs) << m.margin;
    EXPECT_GE(work.anchors, m.least_anchors) << m.margin;
    EXPECT_GE(work.measures, m.least_measures) << m.margin;
    ivec_delete(got);
    ivec_delete(want);
    vec_delete(v);
  }
}

} // namespace
