// Fields on which an allowance of the fast Grubbs test's certificates is the
// tight part of a bound: with the certificate checks built in
// (VEXARO_CHECK_CERTIFICATES, on in the sanitizer build), weakening that
// allowance makes the bound miss the quantity it bounds and the check end
// the test program with a message naming the lemma (dropping the u |sum| of
// Tracked::add, or setting a certified run's h to 0, does so here; the proof
// note's table lists what catches every other margin). Each field is also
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
  int least_bounded; // iterations decided from bounds, at least
  int least_runs;    // certified runs, at least
  int least_anchors; // real anchors, at least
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

const MarginCase cases[] = {
    {"Tracked::add's rounding (Lemma 2)", one_sign_takes, 1 << 10, 1024, 800, 0, 0},
    {"a certified run's h (Lemma 13), structured bits", [] { return run_from_anchor(true); }, 1 << 10, 1024, 1000, 1,
     1},
    {"a certified run's h (Lemma 13), random bits", [] { return run_from_anchor(false); }, 1 << 10, 1024, 1000, 1, 1},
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
    ivec_delete(got);
    ivec_delete(want);
    vec_delete(v);
  }
}

} // namespace
