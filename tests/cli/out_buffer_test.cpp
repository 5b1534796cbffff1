// The report's formatter against the C library: the bytes of %d, %lf and
// %.*g on special, boundary and random values, and the buffer's writes
// (across its block boundary, and a write that fails).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/out_buffer.hpp"

namespace {

std::string c_format(const char *fmt, double v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmt, v);
  return std::string(buf, size_t(n));
}

std::string fixed6(double v) {
  char buf[out_number_room];
  return std::string(buf, format_fixed6(buf, v));
}

double from_bits(uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Values where a formatter goes wrong: signs of zero and NaN, the ends of the
// exact path (2^53) and of the 64-bit quotient, halfway cases that round to
// even (k / 128 and k / 2^20 are exact ties of the sixth decimal), values just
// beside a carry into the units, the smallest and largest doubles.
std::vector<double> special_values() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> v = {0.0,
                           -0.0,
                           nan,
                           -nan,
                           INFINITY,
                           -INFINITY,
                           1.0,
                           -1.0,
                           0.5,
                           0.0078125,
                           0.0234375,
                           -0.0078125,
                           3.0 / (1 << 20),
                           5.0 / (1 << 20),
                           0.0000005,
                           0.0000015,
                           -0.0000005,
                           0.9999995,
                           0.99999949999999999,
                           9.9999995,
                           999999.9999995,
                           1e-6,
                           1e-7,
                           -1e-300,
                           DBL_MIN,
                           DBL_TRUE_MIN,
                           -DBL_TRUE_MIN,
                           DBL_MAX,
                           -DBL_MAX,
                           0x1p52,
                           0x1p52 + 0.5,
                           0x1p53 - 1,
                           0x1p53,
                           0x1p53 + 2,
                           std::nextafter(0x1p53, 0.0),
                           1.8446744073709552e13, // about 2^64 millionths
                           std::nextafter(1.8446744073709552e13, 0.0),
                           std::nextafter(1.8446744073709552e13, 1e300),
                           1e15,
                           1e22,
                           1e300,
                           123456.789,
                           -2.5,
                           0.1,
                           0.3};
  for (int k = 1; k < 256; k += 2) v.push_back(k / 128.0);
  for (int k = 1; k < 64; k += 2) v.push_back(k / double(1 << 20) + 3);
  return v;
}

TEST(Formatter, FixedAndGeneralMatchPrintfOnSpecialValues) {
  for (double v : special_values()) {
    EXPECT_EQ(fixed6(v), c_format("%lf", v)) << c_format("%a", v);
    for (int d = 1; d <= 17; d++) {
      char fmt[16];
      std::snprintf(fmt, sizeof fmt, "%%.%dg", d);
      OutBuffer b;
      out_init(&b, -1);
      out_general(&b, v, d);
      EXPECT_EQ(std::string(b.data, b.used), c_format(fmt, v)) << c_format("%a", v) << " digits " << d;
    }
  }
}

// Random bit patterns cover every exponent; values of a few units with short
// binary fractions are where ties and carries sit.
TEST(Formatter, FixedMatchesPrintfOnRandomValues) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> unit(-1e7, 1e7);
  for (int i = 0; i < 300000; i++) {
    double v[3] = {from_bits(gen()), unit(gen),
                   double(int64_t(gen() % 2000000001) - 1000000000) / double(1 << (gen() % 31))};
    for (double x : v) ASSERT_EQ(fixed6(x), c_format("%lf", x)) << c_format("%a", x);
  }
  for (int i = 0; i < 20000; i++) {
    double x = from_bits(gen());
    int d = int(gen() % 17) + 1;
    char fmt[16];
    std::snprintf(fmt, sizeof fmt, "%%.%dg", d);
    OutBuffer b;
    out_init(&b, -1);
    out_general(&b, x, d);
    ASSERT_EQ(std::string(b.data, b.used), c_format(fmt, x)) << c_format("%a", x);
  }
}

TEST(Formatter, IntegersMatchPrintfAndShortestReadsBack) {
  OutBuffer b;
  std::mt19937_64 gen(11);
  for (int v : {0, 1, -1, 9, 10, -10, INT_MAX, INT_MIN, 1234567}) {
    out_init(&b, -1);
    out_int(&b, v);
    char want[32];
    EXPECT_EQ(std::string(b.data, b.used), std::string(want, size_t(std::snprintf(want, sizeof want, "%d", v))));
  }
  for (int i = 0; i < 100000; i++) {
    double x = from_bits(gen());
    if (!std::isfinite(x)) continue;
    out_init(&b, -1);
    out_shortest(&b, x);
    std::string s(b.data, b.used);
    double back = std::strtod(s.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&back, &x, sizeof x), 0) << s;
  }
}

TEST(Writer, WritesEverythingAcrossBlocksInOrder) {
  char path[] = "/tmp/vexaro_out_buffer_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  static OutBuffer b;
  out_init(&b, fd);
  std::string want;
  std::string big(3 * out_capacity + 17, 'x');
  for (int k = 0; k < 40000; k++) {
    double v = k * 0.37 - 5000;
    out_fixed(&b, v);
    out_char(&b, '\n');
    want += c_format("%lf", v) + "\n";
    if (k == 20000) {
      out_put(&b, big.data(), big.size());
      want += big;
    }
  }
  EXPECT_TRUE(out_flush(&b));
  off_t size = lseek(fd, 0, SEEK_END);
  std::string got(size_t(size), '\0');
  EXPECT_EQ(pread(fd, got.data(), got.size(), 0), ssize_t(got.size()));
  close(fd);
  unlink(path);
  EXPECT_EQ(got, want);
}

TEST(Writer, KeepsTheFirstFailedWrite) {
  static OutBuffer b;
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  out_init(&b, fd);
  out_str(&b, "report\n");
  EXPECT_FALSE(out_flush(&b));
  EXPECT_EQ(b.error, ENOSPC);
  out_str(&b, "more\n");
  EXPECT_FALSE(out_flush(&b));
  close(fd);

  out_init(&b, -1); // a closed descriptor
  for (size_t i = 0; i < 2 * out_capacity; i++) out_char(&b, 'x');
  EXPECT_FALSE(out_flush(&b));
  EXPECT_EQ(b.error, EBADF);
}

// Lists long enough to be formatted on the threads come out as the same
// bytes, in the same order, as item after item: short items and items of
// hundreds of bytes (%lf of large doubles) mixed, with 1, 3 and 8 threads.
void mixed_item(OutBuffer *b, int k, const void *c) {
  const std::vector<double> &v = *static_cast<const std::vector<double> *>(c);
  out_int(b, k);
  out_char(b, ' ');
  out_fixed(b, v[size_t(k)]);
  out_char(b, '\n');
}

TEST(Writer, ItemsFormattedOnThreadsKeepTheirOrder) {
  std::mt19937_64 gen(17);
  std::vector<double> v(100000);
  for (double &x : v) x = gen() % 50 ? double(int64_t(gen() % 2001) - 1000) / 8 : from_bits(gen());
  std::string want;
  {
    OutBuffer b;
    out_init_text(&b, &want);
    for (int k = 0; k < int(v.size()); k++) mixed_item(&b, k, &v);
    out_flush(&b);
  }
  for (const char *threads : {"1", "3", "8"}) {
    setenv("VEXARO_THREADS", threads, 1);
    std::string got;
    static OutBuffer b;
    out_init_text(&b, &got);
    out_items(&b, int(v.size()), mixed_item, &v);
    out_flush(&b);
    EXPECT_TRUE(got == want) << threads << " threads";
  }
  unsetenv("VEXARO_THREADS");
}

} // namespace
