// The loader's door to fast_float (readers/fast_float_adapter.hpp): its step
// from digits and exponent held to strtod over the whole exponent range
// (where fast_float is in the build), and the reading in round-to-nearest
// whatever the caller's rounding mode.
#include <fcntl.h>
#include <unistd.h>

#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "readers/fast_float_adapter.hpp"
#include "readers/field_reader.hpp"
#include "toolkit/vec.h"

namespace {

uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double strtod_of(uint64_t w, int64_t q, bool neg) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%" PRIu64 "e%" PRId64, neg ? "-" : "", w, q);
  return std::strtod(text, nullptr);
}

// Every case the step decides gives strtod's double, also where the result
// underflows to zero or a subnormal and where it overflows to infinity; the
// step declines only rarely. Without fast_float it declines every time.
TEST(FastFloatAdapter, DigitsAndExponentAsStrtodReadsThem) {
  std::mt19937_64 gen(20270104);
  int decided = 0, cases = 0;
  auto check = [&](uint64_t w, int64_t q, bool neg) {
    double got = -7.0;
    cases++;
    if (!load::decimal_of(w, q, neg, &got)) {
      EXPECT_EQ(got, -7.0) << "a declined case leaves *out as it was";
      return;
    }
    decided++;
    EXPECT_EQ(bits_of(got), bits_of(strtod_of(w, q, neg))) << w << "e" << q;
  };
  for (int64_t q = -360; q <= 330; q++) {
    for (uint64_t w : {uint64_t(1), uint64_t(9), uint64_t(1) << 53, (uint64_t(1) << 53) + 1,
                       uint64_t(9999999999999999999ULL), uint64_t(123456789012345678ULL)})
      check(w, q, q % 2 != 0);
    for (int k = 0; k < 20; k++) check(gen() % 10000000000000000000ULL + 1, q, gen() % 2 != 0);
  }
  check(0, 5, false);
  check(5, 100000, false);
  check(5, -100000, true);
  if (load::decimal_of_decides) EXPECT_GT(decided, cases - cases / 1000);
  else EXPECT_EQ(decided, 0);
}

// The reading's values are the round-to-nearest ones whatever the caller's
// rounding mode, by every route (one division, fast_float, strtod), and the
// caller's mode is given back. Read upward, 0.3 and the tie 1 + 2^-53 would
// come out a unit higher.
TEST(FastFloatAdapter, TheReadingRoundsToNearestInAnyMode) {
  const std::string path = testing::TempDir() + "/fast_float_adapter_" + std::to_string(getpid());
  const char *text = "0.3 1e-30 0.1000000000000000000000000001 0x1.00000000000008p0 0.1\n";
  std::ofstream(path, std::ios::binary) << text;
  const double want[] = {0.3, 1e-30, 0.1, 1.0, 0.1};
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (int threads : {1, 3}) {
      int fd = open(path.c_str(), O_RDONLY);
      FieldReading r;
      read_field_columns(fd, 1, 5, threads, 1, &r);
      close(fd);
      EXPECT_EQ(std::fegetround(), mode);
      std::fesetround(FE_TONEAREST);
      ASSERT_EQ(r.end, FieldEnd::complete);
      for (int i = 0; i < 5; i++)
        EXPECT_EQ(bits_of(r.values[i]), bits_of(want[i])) << "mode " << mode << ", value " << i;
      vec_delete(r.values);
      std::fesetround(mode);
    }
  }
  std::fesetround(FE_TONEAREST);
  std::remove(path.c_str());
}

} // namespace
