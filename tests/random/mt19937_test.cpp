// The MT19937 generator: the published reference outputs, long runs against
// the standard library's independent mt19937, seeding and the output forms.
#include <sys/time.h>

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/random/random.h"

namespace {

// Compares n outputs of the toolkit's stream with those of g.
void expect_same_stream(std::mt19937 &g, int n) {
  for (int k = 0; k < n; k++) {
    uint32_t want = g();
    uint32_t got = mt19937_rand_int32();
    ASSERT_EQ(got, want) << "output " << k;
  }
}

// A draw before any seeding uses the default seed. Run in a fresh process so
// no earlier test has touched the stream.
TEST(Mt19937, UnseededStreamIsTheDefaultSeed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = mt19937_rand_int32() == 3499211612u;
        std::mt19937 g(5489u);
        g();
        for (int k = 1; k < 2000 && ok; k++) ok = mt19937_rand_int32() == g();
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Mt19937, SingleSeedsMatchAnIndependentGenerator) {
  for (uint32_t seed : {5489u, 0u, 1u, 19650218u, 0x7fffffffu, 0xffffffffu}) {
    SCOPED_TRACE(seed);
    mt19937_srand(seed);
    std::mt19937 g(seed);
    expect_same_stream(g, 5000); // eight regenerations of the state
  }
}

TEST(Mt19937, ItSeedRestartsTheSequence) {
  it_seed(5489);
  std::vector<uint32_t> first;
  for (int k = 0; k < 700; k++) first.push_back(mt19937_rand_int32());
  EXPECT_EQ(first[0], 3499211612u);
  it_seed(5489);
  for (int k = 0; k < 700; k++) ASSERT_EQ(mt19937_rand_int32(), first[k]);
  // A negative seed is taken as its 32-bit pattern.
  it_seed(-1);
  std::mt19937 g(0xffffffffu);
  expect_same_stream(g, 10);
}

TEST(Mt19937, ArrayKeyGivesThePublishedOutputs) {
  const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
  mt19937_srand_by_array(key, 4);
  const uint32_t want[] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
  for (uint32_t w : want) EXPECT_EQ(mt19937_rand_int32(), w);
}

TEST(Mt19937, ArrayKeysOfAnyLengthAreDeterministic) {
  std::vector<uint32_t> long_key(1000);
  for (size_t k = 0; k < long_key.size(); k++) long_key[k] = uint32_t(k * 2654435761u);
  for (unsigned n : {0u, 1u, 624u, 1000u}) {
    SCOPED_TRACE(n);
    mt19937_srand_by_array(long_key.data(), n);
    uint32_t a = mt19937_rand_int32();
    mt19937_srand_by_array(n ? long_key.data() : nullptr, n);
    EXPECT_EQ(mt19937_rand_int32(), a);
  }
  // Keys that differ only past word 624 still give different streams.
  mt19937_srand_by_array(long_key.data(), 1000);
  uint32_t a = mt19937_rand_int32();
  long_key[900] ^= 1u;
  mt19937_srand_by_array(long_key.data(), 1000);
  EXPECT_NE(mt19937_rand_int32(), a);
}

TEST(Mt19937, OutputFormsScaleOneTemperedWord) {
  mt19937_srand(4357u);
  std::mt19937 g(4357u);
  for (int k = 0; k < 1000; k++) {
    double w = double(g());
    ASSERT_EQ(mt19937_rand_int31(), int(uint32_t(w) >> 1));
    w = double(g());
    ASSERT_EQ(mt19937_rand_real1(), w * (1.0 / 4294967295.0));
    w = double(g());
    ASSERT_EQ(mt19937_rand_real2(), w / 4294967296.0);
    w = double(g());
    ASSERT_EQ(mt19937_rand(), w / 4294967296.0);
    w = double(g());
    ASSERT_EQ(it_rand(), w / 4294967296.0);
    w = double(g());
    ASSERT_EQ(mt19937_rand_real3(), (w + 0.5) / 4294967296.0);
    uint32_t a = g() >> 5, b = g() >> 6;
    ASSERT_EQ(mt19937_rand_res53(), (a * 67108864.0 + b) / 9007199254740992.0);
  }
}

TEST(Mt19937, RandomizeSeedsWithTheMicroseconds) {
  timeval before, after;
  gettimeofday(&before, nullptr);
  it_randomize();
  gettimeofday(&after, nullptr);
  uint32_t got = mt19937_rand_int32();
  std::vector<uint32_t> seeds;
  if (before.tv_sec == after.tv_sec) {
    for (long s = before.tv_usec; s <= after.tv_usec; s++) seeds.push_back(uint32_t(s));
  } else {
    for (long s = before.tv_usec; s < 1000000; s++) seeds.push_back(uint32_t(s));
    for (long s = 0; s <= after.tv_usec; s++) seeds.push_back(uint32_t(s));
  }
  bool found = false;
  for (uint32_t s : seeds) {
    std::mt19937 g(s);
    if (g() == got) found = true;
  }
  EXPECT_TRUE(found);
}

} // namespace
