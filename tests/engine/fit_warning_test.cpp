// The warning that the fit means nothing, for the two reasons about the data
// rather than the fitter: too few bins holding counts for four parameters,
// and a curve well below zero within the histogram. Both sides of each
// threshold on made-up reports, then the fields a user meets: the sample
// field, noise, an 8-bit picture, an offset, Student t, which stay quiet,
// and a Cauchy field and a gradient, which warn.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "readers/field_reader.hpp"
#include "toolkit/random/random.h"

namespace {

// A histogram over 10 .. 35.5 in 255 bins of 0.1: bin 100 (at 20) holds top,
// the next `share` bins exactly a hundredth of it, every other bin others.
struct Made {
  double top;
  int share;
  double others;
  double p0, p1, p2, p3;
  const char *reason; // null: no warning
};

TEST(FitWarningData, ThresholdsOnBothSides) {
  const Made cases[] = {
      // Bins holding counts: five is enough, four is not; a bin at exactly a
      // hundredth of the largest count holds, one just below does not.
      {1000, 4, 9.99, 0, 1000, 20, 0.2, nullptr},
      {1000, 3, 9.99, 0, 1000, 20, 0.2,
       "only 4 of the histogram's 255 bins hold a hundredth of the largest count 1000 or more, too few for the "
       "fit's four parameters"},
      {1000, 0, 0, 0, 1000, 20, 0.05,
       "only 1 of the histogram's 255 bins holds a hundredth of the largest count 1000 or more, too few for the "
       "fit's four parameters"},
      {3, 0, 0, 0, 3, 20, 0.05,
       "only 1 of the histogram's 255 bins holds a hundredth of the largest count 3 or more, too few for the "
       "fit's four parameters"},
      // The curve below zero: by more than a hundredth of the largest count
      // and by more than one count.
      {1000, 254, 0, -10, 1010, 20, 2, nullptr},
      {1000, 254, 0, -10.5, 1010, 20, 2,
       "the curve falls to -10.5 within the histogram's range, below zero by more than a hundredth of the largest "
       "count 1000"},
      {50, 254, 0, -1, 51, 20, 2, nullptr},
      {50, 254, 0, -1.25, 51, 20, 2,
       "the curve falls to -1.25 within the histogram's range, below zero by more than a hundredth of the largest "
       "count 50"},
      // A negative height with the centre inside: the least value is at the
      // centre, though both ends stay above zero.
      {1000, 254, 0, 5, -20, 20, 2,
       "the curve falls to -15 within the histogram's range, below zero by more than a hundredth of the largest "
       "count 1000"},
      {1000, 254, 0, 5, -15, 20, 2, nullptr},
      // Falling at the top of the range, the upper edge of the last bin
      // (at its lower edge, 35.4, this curve is still at -9.89).
      {1000, 254, 0, -200, 1830, 10, 12, nullptr},
      {1000, 254, 0, -200, 1786, 10, 12,
       "the curve falls to -13.2219 within the histogram's range, below zero by more than a hundredth of the largest "
       "count 1000"},
  };
  for (const Made &c : cases) {
    mat hist = mat_new_zeros(histogram_bins, 3);
    for (int k = 0; k < 255; k++) {
      hist[k][0] = 10 + k * 0.1;
      bool shared = c.share >= 254 || (k > 100 && k <= 100 + c.share);
      hist[k][1] = k == 100 ? c.top : shared ? c.top / 100 : c.others;
    }
    GaussFitReport f{};
    f.reached = 255;
    f.h = 0.1;
    f.status = 1;
    f.iterations = 9;
    double p[4] = {c.p0, c.p1, c.p2, c.p3};
    for (int i = 0; i < 4; i++) f.p[i] = p[i];
    char buf[512];
    const char *why = fit_meaningless(&f, hist, buf, sizeof buf);
    if (c.reason) {
      ASSERT_NE(why, nullptr) << c.reason;
      EXPECT_STREQ(why, c.reason);
    } else {
      EXPECT_EQ(why, nullptr) << why << " (top " << c.top << ", p0 " << c.p0 << ")";
    }
    mat_delete(hist);
  }
}

double student_t(int dof) {
  double z = it_randn(), s = 0;
  for (int i = 0; i < dof; i++) {
    double g = it_randn();
    s += g * g;
  }
  return z / std::sqrt(s / dof);
}

struct Kind {
  const char *name;
  int rows, cols;
  std::function<double(int r, int c)> value;
  const char *reason; // the start of the warning, or null for none
};

TEST(FitWarningData, FieldsUsersMeet) {
  const Kind kinds[] = {
      {"noise", 256, 256, [](int, int) { return it_randn(); }, nullptr},
      {"noise_small", 12, 12, [](int, int) { return it_randn(); }, nullptr},
      {"eight_bit", 256, 256,
       [](int, int) {
         double v = std::round(128 + 40 * it_randn());
         return v < 0 ? 0.0 : v > 255 ? 255.0 : v;
       },
       nullptr},
      {"offset", 256, 256, [](int, int) { return 1e6 + it_randn(); }, nullptr},
      {"student_t5", 256, 256, [](int, int) { return student_t(5); }, nullptr},
      {"cauchy", 256, 256, [](int, int) { return std::tan(M_PI * (it_rand() - 0.5)); }, "only 1 of the histogram's"},
      {"cauchy_small", 64, 64, [](int, int) { return std::tan(M_PI * (it_rand() - 0.5)); },
       "only 2 of the histogram's"},
      {"gradient", 256, 256, [](int r, int c) { return r + 2.0 * c; }, "the curve falls to -13."},
  };
  for (const Kind &k : kinds) {
    it_seed(5);
    std::vector<double> v(size_t(k.rows) * size_t(k.cols));
    for (int c = 0; c < k.cols; c++)
      for (int r = 0; r < k.rows; r++) v[size_t(c) * size_t(k.rows) + size_t(r)] = k.value(r, c);
    mat hist = mat_new_zeros(histogram_bins, 3);
    GaussFitReport f;
    gauss_fit_columns(v.data(), k.rows, k.cols, hist, &f);
    char buf[512];
    const char *why = fit_meaningless(&f, hist, buf, sizeof buf);
    if (k.reason) {
      ASSERT_NE(why, nullptr) << k.name;
      EXPECT_EQ(std::string(why).rfind(k.reason, 0), 0u) << k.name << ": " << why;
    } else {
      EXPECT_EQ(why, nullptr) << k.name << ": " << why;
    }
    mat_delete(hist);
  }

  vec sample = load_field_columns((std::string(VEXARO_SOURCE_DIR) + "/examples/field_64x64.txt").c_str(), 64, 64);
  mat hist = mat_new_zeros(histogram_bins, 3);
  GaussFitReport f;
  gauss_fit_columns(sample, 64, 64, hist, &f);
  char buf[512];
  EXPECT_EQ(fit_meaningless(&f, hist, buf, sizeof buf), nullptr);
  mat_delete(hist);
  vec_delete(sample);
}

} // namespace
