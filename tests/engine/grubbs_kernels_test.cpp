// The fast Grubbs test's real-anchor kernel against its plain twin, bit for
// bit: two halves walked side by side in the lanes of a vector give each
// half's sums exactly as the half walked alone, over runs in play of any
// lengths, with values that are flushed (below DBL_MIN at the scale), not
// finite, zero or of mixed signs.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/grubbs_kernels.hpp"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const grubbs::AnchorStretch &got, const grubbs::AnchorStretch &want, const std::string &what) {
  EXPECT_TRUE(same_bits(got.sum, want.sum)) << what << ": sum " << got.sum << " " << want.sum;
  EXPECT_TRUE(same_bits(got.comp, want.comp)) << what << ": comp " << got.comp << " " << want.comp;
  EXPECT_TRUE(same_bits(got.abs, want.abs)) << what << ": abs";
  EXPECT_TRUE(same_bits(got.walk, want.walk)) << what << ": walk " << got.walk << " " << want.walk;
  EXPECT_EQ(got.length, want.length) << what;
  EXPECT_EQ(got.small, want.small) << what;
}

TEST(GrubbsKernels, AnchorHalvesMatchTheirPlainTwin) {
  std::mt19937_64 gen(5);
  std::cauchy_distribution<double> cauchy(0.0, 1.0);
  const double s = 0x1p-3, tiny = DBL_MIN / s;
  for (int trial = 0; trial < 60; trial++) {
    const int n = 1 + int(gen() % 3000);
    std::vector<double> x(static_cast<size_t>(n));
    for (double &v : x) {
      const unsigned kind = unsigned(gen() % 40);
      v = kind == 0                ? std::numeric_limits<double>::quiet_NaN()
          : kind == 1              ? -std::numeric_limits<double>::infinity()
          : kind == 2              ? 0.0
          : kind == 3 && trial % 2 ? DBL_MIN * 0.75 * (gen() % 2 ? 1 : -1) // flushed at this scale
                                   : cauchy(gen) * (trial % 3 == 0 ? 1e-300 : 1.0);
    }
    // positions taken out: none, a few, or runs of many
    std::vector<int> removed;
    const int every = trial % 4 == 0 ? 0 : 1 + int(gen() % 7);
    for (int i = 0; every > 0 && i < n; i++)
      if (gen() % unsigned(every) == 0) removed.push_back(i);
    const int mid = int(gen() % unsigned(n + 1));
    grubbs::AnchorStretch fa, fb, pa, pb;
    grubbs::anchor_halves(x.data(), grubbs::runs_from(removed, 0, mid), grubbs::runs_from(removed, mid, n), s, tiny,
                          &fa, &fb);
    grubbs::anchor_halves_plain(x.data(), grubbs::runs_from(removed, 0, mid), grubbs::runs_from(removed, mid, n), s,
                                tiny, &pa, &pb);
    const std::string what = "trial " + std::to_string(trial);
    expect_same(fa, pa, what + ", first half");
    expect_same(fb, pb, what + ", second half");
  }
}

} // namespace
