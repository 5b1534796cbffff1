// The --map picture read back with libpng: its size, the colours of values,
// outliers, NaN and infinite values, the rings around the outliers, the
// clamped grey scale, the block reduction of large fields, the compression
// and the same bytes on every thread count; and the exact quantile selection
// behind the grey scale.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cli/map.hpp"

namespace {

constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
constexpr Rgb red_index{255, 0, 0}, blue_index{0, 0, 255}, magenta{255, 0, 255}, cyan{0, 200, 200};

std::ostream &operator<<(std::ostream &os, const Rgb &c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

bool grey(const Rgb &c) { return c.r == c.g && c.g == c.b; }

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    const uint8_t *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
  int count(const Rgb &c) const {
    int n = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) n += at(x, y) == c;
    return n;
  }
};

Image read_png(const std::string &path) {
  Image img;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << image.message;
    return img;
  }
  image.format = PNG_FORMAT_RGB;
  img.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
    png_image_free(&image);
    return img;
  }
  img.width = int(image.width);
  img.height = int(image.height);
  return img;
}

std::string out_path(const char *name) { return std::string(::testing::TempDir()) + name; }

// A field held in column order, as the tool holds it.
struct Field {
  int rows, cols;
  std::vector<double> v;
  Field(int r, int c, double fill = 0.5) : rows(r), cols(c), v(size_t(r) * size_t(c), fill) {}
  double &at(int r, int c) { return v[size_t(c) * size_t(rows) + size_t(r)]; }
  int pos(int r, int c) const { return c * rows + r; }
};

Image render(const Field &f, std::vector<int> positions, const char *name) {
  std::sort(positions.begin(), positions.end());
  MapInput in{f.v.data(), f.rows, f.cols, positions.data(), int(positions.size())};
  std::string path = out_path(name);
  EXPECT_TRUE(write_map_png(path.c_str(), &in)) << std::strerror(errno);
  return read_png(path);
}

TEST(Map, ColoursOfValuesOutliersAndNonFinite) {
  // 3 x 4, magnified by 512 / 4: value (r, c) is the square at (128 c, 128 r).
  Field f(3, 4);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) f.at(r, c) = 4 * r + c; // 0 .. 11, row 0 darkest
  f.at(0, 1) = quiet_nan;
  f.at(2, 3) = infinity;
  f.at(2, 0) = -infinity; // not among the positions: blue all the same
  f.at(1, 2) = 6;         // an outlier by the test's word, whatever its value
  Image img = render(f, {f.pos(0, 1), f.pos(1, 2), f.pos(2, 3)}, "map_colours.png");
  ASSERT_EQ(img.width, 512);
  ASSERT_EQ(img.height, 384);
  auto cell = [&](int r, int c) { return img.at(128 * c + 64, 128 * r + 64); };
  EXPECT_EQ(cell(0, 1), blue_index);
  EXPECT_EQ(cell(2, 3), magenta);
  EXPECT_EQ(cell(2, 0), cyan);
  EXPECT_EQ(cell(1, 2), red_index);
  // Finite values 0, 2, 3, 4, 5, 6, 7, 9, 10: the smallest black, the largest
  // white, row 0 at the top.
  EXPECT_EQ(cell(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(cell(2, 2), (Rgb{255, 255, 255}));
  Rgb five = cell(1, 1);
  EXPECT_TRUE(grey(five)) << five;
  EXPECT_NEAR(five.r, 128, 1);
  EXPECT_LT(cell(0, 2).r, cell(1, 0).r);
  // Each value fills its whole square.
  EXPECT_EQ(img.at(128 * 2, 128 * 1), red_index);
  EXPECT_EQ(img.at(128 * 3 - 1, 128 * 2 - 1), red_index);
  EXPECT_EQ(img.count(red_index), 128 * 128); // the ring lies inside the outlier's own square
  EXPECT_EQ(img.count(blue_index), 128 * 128);
  EXPECT_EQ(img.count(magenta), 128 * 128);
  EXPECT_EQ(img.count(cyan), 128 * 128);
}

TEST(Map, GreysClampedToTheQuantiles) {
  // 0 .. 1999 and one hot value: the hot value is white and the middle of the
  // ordinary values stays mid-grey instead of black.
  Field f(4, 500);
  for (int i = 0; i < 2000; i++) f.v[size_t(i)] = i;
  f.v[77] = 1e30;
  Image img = render(f, {}, "map_clamp.png");
  ASSERT_EQ(img.width, 500);
  ASSERT_EQ(img.height, 4);
  auto value = [&](int i) { return img.at(i / 4, i % 4); };
  EXPECT_EQ(value(77), (Rgb{255, 255, 255}));
  EXPECT_EQ(value(0), (Rgb{0, 0, 0}));
  EXPECT_EQ(value(1), (Rgb{0, 0, 0})); // the 0.1% quantile: rank 2 of 2000
  EXPECT_NEAR(value(1000).r, 128, 2);
  EXPECT_EQ(value(1999), (Rgb{255, 255, 255}));
}

TEST(Map, NothingFiniteHasNoGrey) {
  Field f(2, 3, quiet_nan);
  f.at(1, 1) = -infinity;
  Image img = render(f, {0, 1, 2, 3, 4, 5}, "map_nan.png");
  EXPECT_EQ(img.count(cyan), img.width * img.height / 6);
  EXPECT_EQ(img.count(blue_index), img.width * img.height / 6 * 5);
}

// Red pixels farther than a ring's reach from every one of the given pixels.
int red_beyond_rings(const Image &img, const std::vector<std::pair<int, int>> &centres) {
  int n = 0;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      if (!(img.at(x, y) == red_index)) continue;
      bool near = false;
      for (auto [cx, cy] : centres) near = near || (std::abs(x - cx) <= 12 && std::abs(y - cy) <= 12);
      n += !near;
    }
  return n;
}

// Each outlier is ringed in red at a fixed size in pixels: on a picture
// without magnification a pixel 8 or 9 pixels from the outlier's is on the
// ring, one 5 or 12 pixels away is not; the ring is drawn over grey only (a
// NaN inside it keeps its colour), is cut at the image's edges, and rings
// overlap. A magnified picture centres the ring on the outlier's square.
TEST(Map, OutliersAreRinged) {
  Field f(600, 700);
  for (int c = 0; c < 700; c++)
    for (int r = 0; r < 600; r++) f.at(r, c) = double((r * 7 + c * 3) % 11);
  f.at(300, 300) = 40;
  f.at(302, 292) = quiet_nan; // 8 pixels left of it, 2 down
  f.at(0, 699) = 40;          // the top right corner: its ring is cut
  f.at(100, 100) = 40;        // two rings overlapping
  f.at(100, 105) = 40;
  std::vector<int> positions{f.pos(300, 300), f.pos(302, 292), f.pos(0, 699), f.pos(100, 100), f.pos(100, 105)};
  Image img = render(f, positions, "map_rings.png");
  ASSERT_EQ(img.width, 700);
  ASSERT_EQ(img.height, 600);
  EXPECT_EQ(img.at(300, 300), red_index);
  for (auto [dx, dy] : std::vector<std::pair<int, int>>{{8, 0}, {-9, 0}, {0, 8}, {0, -9}, {6, 6}, {-6, -6}})
    EXPECT_EQ(img.at(300 + dx, 300 + dy), red_index) << dx << ", " << dy;
  for (auto [dx, dy] : std::vector<std::pair<int, int>>{{5, 0}, {0, -5}, {12, 0}, {0, 12}, {3, 3}, {9, 9}})
    EXPECT_TRUE(grey(img.at(300 + dx, 300 + dy))) << dx << ", " << dy;
  EXPECT_EQ(img.at(292, 302), blue_index);
  EXPECT_EQ(img.at(699 - 8, 0), red_index);
  EXPECT_EQ(img.at(699, 8), red_index);
  EXPECT_EQ(img.at(100 + 5 + 8, 100), red_index);
  EXPECT_EQ(img.at(100 - 8, 100), red_index);
  EXPECT_EQ(red_beyond_rings(img, {{300, 300}, {699, 0}, {100, 100}, {105, 100}}), 0);
  // The ring around an outlier on a picture without magnification is the
  // same seen from each side.
  int left = 0, right = 0, up = 0, down = 0;
  for (int d = 1; d <= 12; d++) {
    left += img.at(300 - d, 300) == red_index, right += img.at(300 + d, 300) == red_index;
    up += img.at(300, 300 - d) == red_index, down += img.at(300, 300 + d) == red_index;
  }
  EXPECT_EQ(left, right);
  EXPECT_EQ(up, down);
  EXPECT_EQ(left, up);
  EXPECT_GE(left, 2);

  // 64 x 64 magnified by 8: the outlier is the square at (80 .. 87, 40 .. 47),
  // its ring centred on the square's middle corner (84, 44).
  Field g(64, 64);
  for (int c = 0; c < 64; c++)
    for (int r = 0; r < 64; r++) g.at(r, c) = double((r * 5 + c) % 7);
  g.at(5, 10) = 40;
  Image big = render(g, {g.pos(5, 10)}, "map_rings_zoom.png");
  ASSERT_EQ(big.width, 512);
  for (int d = 0; d < 13; d++) {
    // pixel centres d + 0.5 from the middle: on the ring from 7 to 10
    bool on = d >= 7 && d < 10;
    EXPECT_EQ(big.at(84 + d, 44) == red_index || d < 4, on || d < 4) << d;
    EXPECT_EQ(big.at(83 - d, 44) == red_index || d < 4, on || d < 4) << d;
  }
  EXPECT_EQ(red_beyond_rings(big, {{84, 44}}), 0);
}

// A field wider or taller than map_max_side is shown by whole blocks: an
// outlier's block is red, a NaN's block blue, other blocks the mean grey.
TEST(Map, LargeFieldsReducedByBlocksKeepEveryOutlier) {
  struct Case {
    int rows, cols;
    int width, height; // of the image
    int out_r, out_c;  // the outlier
    int nan_r, nan_c;
    int block_r, block_c; // field rows and columns per pixel
  };
  const Case cases[] = {
      {5000, 10, 10, 2500, 4321, 7, 17, 3, 2, 1},
      {10, 5000, 2500, 10, 3, 4999, 9, 0, 1, 2},
      {4097, 3, 3, 2049, 4096, 1, 0, 0, 2, 1}, // the last block holds one row
      {12289, 2, 2, 3073, 12288, 0, 12286, 1, 4, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.rows) + " x " + std::to_string(k.cols));
    // Alternate rows and columns 0 and 1: a block's mean is mid-grey, a
    // block sampled by one of its values would be black or white.
    Field f(k.rows, k.cols);
    for (int c = 0; c < k.cols; c++)
      for (int r = 0; r < k.rows; r++) f.at(r, c) = double((r + c) % 2);
    f.at(k.out_r, k.out_c) = 0.5;
    f.at(k.nan_r, k.nan_c) = quiet_nan;
    Image img = render(f, {f.pos(k.out_r, k.out_c), f.pos(k.nan_r, k.nan_c)}, "map_blocks.png");
    ASSERT_EQ(img.width, k.width);
    ASSERT_EQ(img.height, k.height);
    EXPECT_EQ(img.at(k.out_c / k.block_c, k.out_r / k.block_r), red_index);
    EXPECT_EQ(red_beyond_rings(img, {{k.out_c / k.block_c, k.out_r / k.block_r}}), 0);
    EXPECT_EQ(img.at(k.nan_c / k.block_c, k.nan_r / k.block_r), blue_index);
    EXPECT_EQ(img.count(blue_index), 1);
    Rgb mid = img.at(k.width / 2, k.height / 2);
    EXPECT_TRUE(grey(mid)) << mid;
    EXPECT_NEAR(mid.r, 128, 1);
  }
}

std::string file_bytes(const std::string &path) {
  std::string s;
  if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// A picture large enough to be painted and compressed on several threads is
// the one a single thread writes, byte for byte, for every thread count (its
// rows fall into bands of different workers, the last band cut short).
TEST(Map, ThreadedPaintingPaintsAsOneThread) {
  Field f(1100, 1001);
  std::mt19937_64 g(3);
  std::normal_distribution<double> noise(0, 1);
  for (double &v : f.v) v = noise(g);
  f.at(0, 0) = std::numeric_limits<double>::quiet_NaN();
  f.at(1099, 1000) = std::numeric_limits<double>::infinity();
  std::vector<int> positions{f.pos(0, 0), f.pos(555, 333), f.pos(1099, 1000)};
  f.at(555, 333) = 40;
  setenv("VEXARO_THREADS", "1", 1);
  Image want = render(f, positions, "map_threads_1.png");
  const std::string want_bytes = file_bytes(out_path("map_threads_1.png"));
  for (const char *threads : {"2", "3", "8"}) {
    setenv("VEXARO_THREADS", threads, 1);
    Image got = render(f, positions, "map_threads_n.png");
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_TRUE(got.rgb == want.rgb) << threads << " threads";
    EXPECT_TRUE(file_bytes(out_path("map_threads_n.png")) == want_bytes) << threads << " threads";
  }
  unsetenv("VEXARO_THREADS");
  EXPECT_EQ(want.at(333, 555), (Rgb{255, 0, 0}));
  EXPECT_EQ(want.at(0, 0), (Rgb{0, 0, 255}));
}

// Large maps are compressed: a smooth 2048 x 2048 field takes a small part of
// its 4 MiB of pixels, in segments compressed on several threads.
TEST(Map, LargeMapsAreCompressed) {
  Field f(2048, 2048);
  for (int c = 0; c < 2048; c++)
    for (int r = 0; r < 2048; r++) f.at(r, c) = double(c / 16);
  f.at(1000, 1000) = 1e9;
  setenv("VEXARO_THREADS", "4", 1);
  Image img = render(f, {f.pos(1000, 1000)}, "map_compressed.png");
  unsetenv("VEXARO_THREADS");
  ASSERT_EQ(img.width, 2048);
  EXPECT_EQ(img.at(1000, 1000), red_index);
  EXPECT_EQ(img.at(0, 5), (Rgb{0, 0, 0}));
  EXPECT_EQ(img.at(2047, 5), (Rgb{255, 255, 255}));
  EXPECT_LT(file_bytes(out_path("map_compressed.png")).size(), size_t(2048) * 2048 / 8);
}

TEST(Map, RefusesWhatItCannotWrite) {
  Field f(2, 2);
  MapInput in{f.v.data(), 2, 2, nullptr, 0};
  errno = 0;
  EXPECT_FALSE(write_map_png("/nonexistent-dir/map.png", &in));
  EXPECT_EQ(errno, ENOENT);
  MapInput empty{f.v.data(), 0, 2, nullptr, 0};
  errno = 0;
  EXPECT_FALSE(write_map_png(out_path("map_empty.png").c_str(), &empty));
  EXPECT_EQ(errno, EINVAL);
}

// ---- Quantiles -------------------------------------------------------------

uint64_t bits(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// The value of rank round(q (n - 1)) among the finite values, from a sorted
// copy; -0 before +0.
double sorted_rank(const std::vector<double> &x, double q) {
  std::vector<double> f;
  for (double v : x)
    if (std::isfinite(v)) f.push_back(v);
  std::sort(f.begin(), f.end(),
            [](double a, double b) { return a < b || (a == b && std::signbit(a) && !std::signbit(b)); });
  return f[size_t(std::nearbyint(q * double(f.size() - 1)))];
}

TEST(MapQuantiles, ExactRanksOfTheFiniteValues) {
  std::mt19937_64 gen(20261222);
  std::normal_distribution<double> normal(10, 2);
  struct Case {
    const char *name;
    std::vector<double> x;
  };
  std::vector<Case> cases;
  {
    Case c{"normal", {}};
    for (int i = 0; i < 100000; i++) c.x.push_back(normal(gen));
    cases.push_back(c);
  }
  {
    // 200000 values within 65536 units in the last place of 1: one bucket of
    // the first three counting passes, so the selection counts down to the
    // last bits.
    Case c{"one bucket", {}};
    for (int i = 0; i < 200000; i++) c.x.push_back(1 + double(gen() % 65536) * 0x1p-52);
    cases.push_back(c);
  }
  {
    Case c{"few distinct, both zeros, non-finite", {}};
    for (int i = 0; i < 5000; i++) {
      const double pick[] = {-0.0, 0.0, -3, 7, quiet_nan, infinity, -infinity};
      c.x.push_back(pick[gen() % 7]);
    }
    cases.push_back(c);
  }
  {
    Case c{"wide range", {}};
    for (int i = 0; i < 70001; i++) c.x.push_back(std::ldexp(normal(gen), int(gen() % 2000) - 1000));
    cases.push_back(c);
  }
  {
    // Past a million values the ranks are first sought in one pass bracketed
    // by a sample of 64 runs of 1024 values spread evenly: in noise the sample
    // brackets them; where the runs it takes hold only large values it does
    // not, and the counting passes decide.
    Case c{"large noise", {}};
    for (int i = 0; i < 1200000; i++) c.x.push_back(normal(gen));
    c.x[5] = quiet_nan;
    cases.push_back(c);
    Case d{"large, sample misleads", {}};
    const int spacing = (1200000 - 1024) / 63;
    for (int i = 0; i < 1200000; i++) d.x.push_back(i % spacing < 1024 ? 1e9 + i : double(i));
    cases.push_back(d);
  }
  cases.push_back(Case{"one finite", {quiet_nan, 42, infinity}});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (double q : {0.0, 0.001, 0.5, 0.999, 1.0}) {
      double lo = 0, hi = 0;
      ASSERT_TRUE(map_finite_quantiles(c.x.data(), c.x.size(), q, 1 - q, &lo, &hi));
      EXPECT_EQ(bits(lo), bits(sorted_rank(c.x, q))) << "q = " << q;
      EXPECT_EQ(bits(hi), bits(sorted_rank(c.x, 1 - q))) << "q = " << 1 - q;
    }
  }
  double lo = 0, hi = 0;
  const double none[] = {quiet_nan, infinity, -infinity};
  EXPECT_FALSE(map_finite_quantiles(none, 3, 0.001, 0.999, &lo, &hi));
  EXPECT_FALSE(map_finite_quantiles(none, 0, 0.001, 0.999, &lo, &hi));
}

} // namespace
