// The Gaussian fit wherever the field's values sit: on fields of noise at
// large offsets and in extreme units, the fit's sum of squares reaches the
// minimum that an independent least-squares iteration finds from the same
// start (tests/engine/least_squares.hpp), the reported chi-square is that of
// the reported parameters, and the curve is the model at the bins.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "tests/engine/least_squares.hpp"
#include "toolkit/random/random.h"

namespace {

// A rows x cols field of offset + spread * N(0, 1), in column order.
std::vector<double> noise_field(int rows, int cols, double offset, double spread, int seed) {
  it_seed(seed);
  std::vector<double> v(size_t(rows) * size_t(cols));
  for (double &x : v) x = offset + spread * it_randn();
  return v;
}

struct Fitted {
  GaussFitReport fit;
  std::vector<double> edge, count, curve;
  bool warned;
};

Fitted fit_of(const std::vector<double> &v, int rows, int cols) {
  mat hist = mat_new_zeros(histogram_bins, 3);
  Fitted f{};
  gauss_fit_columns(v.data(), rows, cols, hist, &f.fit);
  for (int k = 0; k < f.fit.reached; k++) {
    f.edge.push_back(hist[k][0]);
    f.count.push_back(hist[k][1]);
    f.curve.push_back(hist[k][2]);
  }
  char buf[512];
  f.warned = fit_meaningless(&f.fit, hist, buf, sizeof buf) != nullptr;
  mat_delete(hist);
  return f;
}

struct Place {
  const char *name;
  double offset, spread;
};

class FitAnywhere : public testing::TestWithParam<Place> {};

TEST_P(FitAnywhere, ReachesTheLeastSquaresMinimum) {
  const Place &pl = GetParam();
  std::vector<double> v = noise_field(256, 256, pl.offset, pl.spread, 11);
  Fitted f = fit_of(v, 256, 256);
  ASSERT_GE(f.fit.reached, 255);
  EXPECT_GE(f.fit.status, 1);
  EXPECT_LE(f.fit.status, 4);
  EXPECT_FALSE(f.warned);

  // The reference works in coordinates of its own (centred on the start's
  // centre, scaled by its width) from the start the tool reports.
  ref::Problem pb(f.edge.data(), f.count.data(), f.fit.reached, f.fit.start[2], std::fabs(f.fit.start[3]));
  ref::Real best[4], got[4];
  pb.to_local(f.fit.start, best);
  ref::Real minimum = ref::minimise(pb, best);
  pb.to_local(f.fit.p, got);
  ref::Real reached = pb.sum_sq(got);
  ASSERT_GT(minimum, 0);
  EXPECT_LT(std::fabs(double((reached - minimum) / minimum)), 1e-7) << double(reached) << " " << double(minimum);

  // The chi-square reported is that of the parameters reported: 0.5 count
  // per bin, so four times the plain sum of squares.
  EXPECT_NEAR(f.fit.chi2 / double(4 * reached), 1.0, 1e-9);
  // The centre and width in the field's units are those of the minimum.
  EXPECT_NEAR(f.fit.p[2], double(pb.centre + pb.scale * best[2]), 1e-4 * pl.spread);
  EXPECT_NEAR(std::fabs(f.fit.p[3]) / double(std::fabs(pb.scale * best[3])), 1.0, 1e-4);
  // The curve is the model at the bins, p0 and p1 in counts, up to what the
  // rounding of the reported centre to a double allows: a shift of half its
  // last place moves the curve by at most p1 / p3 times that.
  double slack = f.fit.p[1] * (1e-9 + std::fabs(f.fit.p[2]) * 0x1p-53 / std::fabs(f.fit.p[3]));
  for (int k = 0; k < f.fit.reached; k++) {
    ref::Real d = (pb.t[size_t(k)] - got[2]) / got[3];
    double want = double(got[0] + got[1] * std::exp(-d * d / 2));
    EXPECT_NEAR(f.curve[size_t(k)], want, slack) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, FitAnywhere,
                         testing::Values(Place{"standard", 0, 1}, Place{"ten_by_two", 10, 2},
                                         Place{"million_milli", 1e6, 1e-3}, Place{"billion_one", 1e9, 1},
                                         Place{"trillion_thousand", 1e12, 1e3},
                                         Place{"minus_half_billion_tenth", -5e8, 0.1},
                                         Place{"units_1e_minus_200", 0, 1e-200}, Place{"units_1e200", 0, 1e200},
                                         Place{"three_units_1e_minus_200", 3e-200, 1e-200},
                                         Place{"minus_four_units_1e200", -4e200, 1e200}),
                         [](const testing::TestParamInfo<Place> &i) { return std::string(i.param.name); });

// A field scaled by a power of two has the same histogram in bin units, bit
// for bit, so the fit is the same and its centre, width and their errors are
// the unscaled ones times the scale, exactly; a field moved by an offset has
// nearly the same histogram, and its fit follows.
TEST(FitAnywhere, FollowsTheFieldWhenScaledOrMoved) {
  std::vector<double> base = noise_field(128, 128, 0, 1, 3);
  Fitted f0 = fit_of(base, 128, 128);
  for (double scale : {0x1p-600, 0x1p-40, 0x1p40, 0x1p600}) {
    std::vector<double> v(base.size());
    for (size_t i = 0; i < v.size(); i++) v[i] = scale * base[i];
    Fitted f = fit_of(v, 128, 128);
    EXPECT_FALSE(f.warned) << scale;
    EXPECT_EQ(f.count, f0.count);
    EXPECT_EQ(f.fit.iterations, f0.fit.iterations) << scale;
    EXPECT_EQ(f.fit.chi2, f0.fit.chi2) << scale;
    EXPECT_EQ(f.fit.corrcoef, f0.fit.corrcoef) << scale;
    for (int i = 0; i < 4; i++) {
      double unit = i < 2 ? 1 : scale;
      EXPECT_EQ(f.fit.start[i], unit * f0.fit.start[i]) << scale << " " << i;
      EXPECT_EQ(f.fit.p[i], unit * f0.fit.p[i]) << scale << " " << i;
      EXPECT_EQ(f.fit.errors[i], unit * f0.fit.errors[i]) << scale << " " << i;
      EXPECT_EQ(f.fit.errors_scaled[i], unit * f0.fit.errors_scaled[i]) << scale << " " << i;
    }
  }
  struct Move {
    double offset, scale;
  } moves[] = {{1e7, 1}, {-1e9, 0x1p3}, {1e12, 0x1p10}};
  for (const Move &m : moves) {
    std::vector<double> v(base.size());
    for (size_t i = 0; i < v.size(); i++) v[i] = m.offset + m.scale * base[i];
    Fitted f = fit_of(v, 128, 128);
    EXPECT_FALSE(f.warned) << m.offset;
    EXPECT_NEAR(f.fit.p[1] / f0.fit.p[1], 1, 1e-3) << m.offset;
    EXPECT_NEAR((f.fit.p[2] - m.offset) / m.scale, f0.fit.p[2], 1e-3) << m.offset;
    EXPECT_NEAR(std::fabs(f.fit.p[3]) / m.scale / std::fabs(f0.fit.p[3]), 1, 1e-3) << m.offset;
  }
}

} // namespace
