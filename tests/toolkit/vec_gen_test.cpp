// Tests of the vector generators and conversions: the element rules between
// kinds (with NaN and out-of-range doubles), bit packing, the index sequences
// and progressions with their wrapping and order of operations, random fills
// and permutations, roots of unity, convolution and sparse vectors.
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vectors.hpp"
#include "toolkit/core.hpp"
#include "toolkit/random/random.h"
#include "toolkit/vec.h"

namespace {

using namespace vectors;

// Compares whole results of the conversion, fill, convolution and sparse calls with literal
// tables, or with a loop that redoes the same arithmetic. Inputs and results are held in Owned
// wrappers, and get() passes the raw vector on to the next call. A call that hands back two
// vectors through pointers has them wrapped right afterwards, while the raw pointers stay usable.
// All random draws come from one shared stream behind it_rand and it_randn, so a test that
// predicts a result from the stream seeds it, draws the expected values, and seeds it again with
// the same number before the call.
const double nan_ = std::nan("");

TEST(Convert, DoubleToIntTruncatesAndGivesIntMinOutsideTheRange) {
  Owned<double> v{make<double>(
      {1.9, -1.9, 0.5, -0.0, 2147483647.9, -2147483648.9, 2147483648.0, -2147483649.0, 1e300, -INFINITY, nan_})};
  Owned<int> i{vec_to_ivec(v.get())};
  // The range is judged after truncation: 2147483647.9 becomes INT_MAX and -2147483648.9 becomes
  // INT_MIN, both as ordinary results. From 2147483648.0 on, INT_MIN stands for a value that has
  // no int, so a caller cannot tell it from a real INT_MIN.
  expect_elems<int>(i.get(), {1, -1, 0, 0, INT_MAX, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN});
  // A byte is the low 8 bits of that int: INT_MIN gives 0.
  Owned<byte> b{vec_to_bvec(v.get())};
  // INT_MAX is 0x7FFFFFFF and -1 is 0xFFFFFFFF, so both end in the byte 255.
  expect_elems<byte>(b.get(), {1, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0});
}

TEST(Convert, ToNewVectorsFollowTheElementRules) {
  Owned<double> d{make<double>({300.7, -1, 255.9})};
  Owned<byte> db{vec_to_bvec(d.get())};
  // Truncation comes first, then the low 8 bits are kept: 300.7 gives 300, and 300 - 256 = 44.
  // Nothing saturates, so -1 gives 255 and not 0.
  expect_elems<byte>(db.get(), {44, 255, 255});
  Owned<cplx> dc{vec_to_cvec(d.get())};
  expect_elems<cplx>(dc.get(), {{300.7, 0}, {-1, 0}, {255.9, 0}});

  Owned<int> i{make<int>({256, -1, 65, INT_MIN})};
  Owned<byte> ib{ivec_to_bvec(i.get())};
  expect_elems<byte>(ib.get(), {0, 255, 65, 0});
  Owned<double> id{ivec_to_vec(i.get())};
  expect_elems<double>(id.get(), {256, -1, 65, -2147483648.0});
  Owned<cplx> ic{ivec_to_cvec(i.get())};
  expect_elems<cplx>(ic.get(), {{256, 0}, {-1, 0}, {65, 0}, {-2147483648.0, 0}});

  Owned<byte> b{make<byte>({0, 128, 255})};
  Owned<int> bi{bvec_to_ivec(b.get())};
  // Bytes widen as unsigned values: 128 stays 128 instead of turning into -128.
  expect_elems<int>(bi.get(), {0, 128, 255});
  Owned<double> bd{bvec_to_vec(b.get())};
  expect_elems<double>(bd.get(), {0, 128, 255});
  Owned<cplx> bc{bvec_to_cvec(b.get())};
  expect_elems<cplx>(bc.get(), {{0, 0}, {128, 0}, {255, 0}});

  Owned<double> empty{vx::new_vec<double>(0)};
  // An empty source gives a vector of length 0, not a null result, so the length can be read as
  // usual.
  Owned<int> ei{vec_to_ivec(empty.get())};
  EXPECT_EQ(vx::length(ei.get()), 0);
}

// The destination's length governs; a longer source is read only that far.
TEST(Convert, CopyFromFillsTheDestinationsLength) {
  Owned<double> d{make<double>({3, 4, 5})};
  Owned<cplx> c2{vx::new_vec<cplx>(2)};
  cvec_copy_from_vec(c2.get(), d.get());
  expect_elems<cplx>(c2.get(), {{3, 0}, {4, 0}});

  // The imaginary parts 9, -1 and 5 differ from the real ones, so a conversion that read the wrong
  // half would show. Only the real part reaches a double, int or byte.
  Owned<cplx> c{make<cplx>({{2.7, 9}, {-300.5, -1}, {nan_, 5}})};
  Owned<double> cd{vx::new_vec<double>(3)};
  vec_copy_from_cvec(cd.get(), c.get());
  expect_elems<double>(cd.get(), {2.7, -300.5, nan_});
  Owned<int> ci{vx::new_vec<int>(3)};
  ivec_copy_from_cvec(ci.get(), c.get());
  expect_elems<int>(ci.get(), {2, -300, INT_MIN});
  Owned<byte> cb{vx::new_vec<byte>(3)};
  bvec_copy_from_cvec(cb.get(), c.get());
  // The real part passes through int on its way to a byte: -300.5 becomes -300, and -300 + 512 =
  // 212. NaN becomes INT_MIN, whose low 8 bits are 0.
  expect_elems<byte>(cb.get(), {2, 212, 0});

  Owned<int> i{make<int>({-1, 256, 7})};
  Owned<byte> b{make<byte>({255, 1, 0})};
  Owned<double> x{vx::new_vec<double>(2)};
  vec_copy_from_ivec(x.get(), i.get());
  expect_elems<double>(x.get(), {-1, 256});
  vec_copy_from_bvec(x.get(), b.get());
  expect_elems<double>(x.get(), {255, 1});
  Owned<int> y{vx::new_vec<int>(2)};
  ivec_copy_from_vec(y.get(), d.get());
  expect_elems<int>(y.get(), {3, 4});
  ivec_copy_from_bvec(y.get(), b.get());
  expect_elems<int>(y.get(), {255, 1});
  Owned<byte> z{vx::new_vec<byte>(2)};
  bvec_copy_from_vec(z.get(), d.get());
  expect_elems<byte>(z.get(), {3, 4});
  bvec_copy_from_ivec(z.get(), i.get());
  expect_elems<byte>(z.get(), {255, 0});
  Owned<cplx> w{vx::new_vec<cplx>(2)};
  cvec_copy_from_ivec(w.get(), i.get());
  expect_elems<cplx>(w.get(), {{-1, 0}, {256, 0}});
  cvec_copy_from_bvec(w.get(), b.get());
  expect_elems<cplx>(w.get(), {{255, 0}, {1, 0}});
}

TEST(Convert, CopyMemWritesExactlyTheElements) {
  Owned<double> d{make<double>({1.5, -2})};
  // The third slot is a guard. The element count comes from the vector, not from the plain array,
  // so the caller must supply enough room, and a copy of two elements has to leave this 7 in
  // place.
  double out[3] = {7, 7, 7};
  vec_copy_mem(out, d.get());
  EXPECT_EQ(out[0], 1.5);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], 7);
  Owned<cplx> c{make<cplx>({{1, 2}})};
  cplx co[1];
  cvec_copy_mem(co, c.get());
  EXPECT_TRUE(same(co[0], cplx{1, 2}));
  Owned<int> i{make<int>({-5})};
  int io[1];
  ivec_copy_mem(io, i.get());
  EXPECT_EQ(io[0], -5);
  Owned<byte> b{make<byte>({9, 8})};
  byte bo[2];
  bvec_copy_mem(bo, b.get());
  EXPECT_EQ(bo[1], 8);
}

TEST(Bits, PackPutsTheFirstElementInTheHighBit) {
  Owned<byte> v{make<byte>({1, 0, 1, 1, 0, 0, 0, 1, 1, 1})};
  byte buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  bvec_pack(buf, v.get());
  // The first eight elements read as the bits 1011 0001, which is 0xB1. The last two fill the top
  // of the next byte, 1100 0000, so the unused low bits are written as zeros and the 0xEE that was
  // there does not survive.
  EXPECT_EQ(buf[0], 0xB1);
  EXPECT_EQ(buf[1], 0xC0);
  EXPECT_EQ(buf[2], 0xEE); // nothing past ceil(n/8) bytes
  // The packed bytes do not record how many elements they hold. The length of the destination, 10
  // here, tells bvec_unpack where to stop, so it must be set before the call.
  Owned<byte> w{vx::new_vec<byte>(10)};
  bvec_unpack(w.get(), buf);
  expect_elems<byte>(w.get(), {1, 0, 1, 1, 0, 0, 0, 1, 1, 1});

  // A whole number of bytes writes no further byte.
  Owned<byte> eight{make<byte>({0, 0, 0, 0, 0, 0, 0, 1})};
  bvec_pack(buf, eight.get());
  EXPECT_EQ(buf[0], 0x01);
  // This 0xC0 is left from the first pack; the eight elements of this one touch buf[0] alone.
  EXPECT_EQ(buf[1], 0xC0);
  // Values above 1 spill into the neighbouring bits; what passes bit 7 is lost.
  Owned<byte> wide{make<byte>({3, 0, 3})};
  bvec_pack(buf, wide.get());
  EXPECT_EQ(buf[0], 0xE0); // 3 << 7 keeps only 0x80, 3 << 5 adds 0x60
}

// Round trips of every length up to 40 through buffers of exactly ceil(n/8)
// bytes (the sanitizer build catches any access beyond them).
TEST(Bits, UnpackRestoresWhatPackWrote) {
  it_seed(1);
  for (int n = 0; n <= 40; n++) {
    Owned<byte> v{vx::new_vec<byte>(n)};
    // The comparison yields exactly 0 or 1. Larger values would spill into neighbouring bits and
    // the round trip would not give them back.
    for (int k = 0; k < n; k++) v.get()[k] = byte(it_rand() < 0.5);
    // Eight elements get 1 byte and nine get 2. For n = 0 the formula gives none, and the added
    // term makes it one.
    std::unique_ptr<byte[]> buf(new byte[(n + 7) / 8 + (n == 0)]);
    bvec_pack(buf.get(), v.get());
    Owned<byte> w{vx::new_vec<byte>(n)};
    bvec_unpack(w.get(), buf.get());
    EXPECT_TRUE(bvec_eq(v.get(), w.get())) << n;
  }
}

TEST(Generators, SequencesAndProgressions) {
  Owned<double> r{vec_new_range(4)};
  expect_elems<double>(r.get(), {0, 1, 2, 3});
  Owned<double> o{vec_new_1N(4)};
  expect_elems<double>(o.get(), {1, 2, 3, 4});
  Owned<int> ir{ivec_new_range(3)};
  expect_elems<int>(ir.get(), {0, 1, 2});
  Owned<int> io{ivec_new_1N(3)};
  expect_elems<int>(io.get(), {1, 2, 3});
  Owned<cplx> cr{cvec_new_range(2)};
  expect_elems<cplx>(cr.get(), {{0, 0}, {1, 0}});
  Owned<cplx> co{cvec_new_1N(2)};
  expect_elems<cplx>(co.get(), {{1, 0}, {2, 0}});
  // The length of 258 runs past the largest byte, so element 256 shows the wrap back to 0. In the
  // sequence from 1 below, the wrap comes one element earlier, at index 255.
  Owned<byte> br{bvec_new_range(258)};
  EXPECT_EQ(br.get()[255], 255);
  EXPECT_EQ(br.get()[256], 0);
  Owned<byte> bo{bvec_new_1N(256)};
  EXPECT_EQ(bo.get()[0], 1);
  EXPECT_EQ(bo.get()[255], 0);

  Owned<int> ia{ivec_new_arithm(10, -3, 4)};
  // The arguments are the first value, the step or factor, and the count.
  expect_elems<int>(ia.get(), {10, 7, 4, 1});
  Owned<int> ig{ivec_new_geom(1, 2, 5)};
  expect_elems<int>(ig.get(), {1, 2, 4, 8, 16});
  Owned<byte> ba{bvec_new_arithm(250, 3, 4)};
  // The sums wrap modulo 256: 253 + 3 = 256 gives 0, and the next step goes on from there to 3.
  expect_elems<byte>(ba.get(), {250, 253, 0, 3});
  Owned<byte> bg{bvec_new_geom(3, 2, 9)};
  // 192 * 2 = 384 keeps 128, and 128 * 2 = 256 keeps 0. From then on the progression would stay at
  // 0.
  expect_elems<byte>(bg.get(), {3, 6, 12, 24, 48, 96, 192, 128, 0});
  Owned<double> da{vec_new_arithm(1, 0.5, 3)};
  expect_elems<double>(da.get(), {1, 1.5, 2});
  Owned<double> dg{vec_new_geom(3, -2, 3)};
  expect_elems<double>(dg.get(), {3, -6, 12});
  Owned<cplx> ca{cvec_new_arithm({1, 1}, {0.5, -1}, 3)};
  expect_elems<cplx>(ca.get(), {{1, 1}, {1.5, 0}, {2, -1}});
  Owned<cplx> cg{cvec_new_geom({1, 0}, {0, 1}, 5)};
  // The negative zeros follow from the plain complex product: (-1, 0) times (0, 1) has the real
  // part -1 * 0 - 0 * 1 = -0.0.
  expect_elems<cplx>(cg.get(), {{1, 0}, {0, 1}, {-1, 0}, {-0.0, -1}, {1, -0.0}});
}

TEST(Generators, IntProgressionsWrapModulo2To32) {
  Owned<int> a{ivec_new_arithm(INT_MAX - 1, 1, 3)};
  expect_elems<int>(a.get(), {INT_MAX - 1, INT_MAX, INT_MIN});
  Owned<int> g{ivec_new_geom(1, 3, 40)};
  // The reference is unsigned because its overflow is defined as wrapping, while signed overflow
  // is undefined. 3^20 = 3486784401 already exceeds INT_MAX, so the later elements do depend on
  // the wrap.
  uint32_t x = 1;
  for (int k = 0; k < 40; k++, x *= 3u) ASSERT_EQ(g.get()[k], int(x)) << k;
}

// The running value is advanced after each store, not recomputed from the
// index: ten additions of 0.1 fall short of 1, and so does the product chain.
TEST(Generators, ProgressionsAccumulateRunningValues) {
  Owned<double> a{vec_new_arithm(0, 0.1, 11)};
  EXPECT_EQ(a.get()[10], 0.9999999999999999);
  Owned<double> g{vec_new_geom(1, 1.1, 30)};
  double x = 1;
  // Guards the test itself: if the running product matched std::pow at each k, the comparison in
  // the loop could not tell accumulation from recomputation.
  bool differs_from_pow = false;
  for (int k = 0; k < 30; k++, x *= 1.1) {
    ASSERT_TRUE(same(g.get()[k], x)) << k;
    differs_from_pow |= x != std::pow(1.1, k);
  }
  EXPECT_TRUE(differs_from_pow);
  // The in-place forms fill the current length the same way.
  Owned<double> v{vx::new_vec<double>(11)};
  vec_arithm(v.get(), 0, 0.1);
  EXPECT_TRUE(vec_eq(v.get(), a.get()));
}

TEST(Generators, InPlaceFormsLeaveEmptyVectorsAlone) {
  Owned<double> d{vx::new_vec<double>(0)};
  Owned<int> i{vx::new_vec<int>(0)};
  Owned<byte> b{vx::new_vec<byte>(0)};
  Owned<cplx> c{vx::new_vec<cplx>(0)};
  // With no elements there is no slot even for the start value, so a fill that stored it before
  // looking at the length would write outside the vector.
  vec_range(d.get()), vec_1N(d.get()), vec_arithm(d.get(), 1, 1), vec_geom(d.get(), 1, 2);
  vec_rand(d.get()), vec_randn(d.get());
  ivec_range(i.get()), ivec_1N(i.get()), ivec_arithm(i.get(), 1, 1), ivec_geom(i.get(), 1, 2);
  bvec_range(b.get()), bvec_1N(b.get()), bvec_arithm(b.get(), 1, 1), bvec_geom(b.get(), 1, 2);
  cvec_range(c.get()), cvec_1N(c.get()), cvec_arithm(c.get(), cplx_1, cplx_1), cvec_geom(c.get(), cplx_1, cplx_I);
  // Lengths are not negative, so a sum of 0 means that each of them is 0.
  EXPECT_EQ(vx::length(d.get()) + vx::length(i.get()) + vx::length(b.get()) + vx::length(c.get()), 0);
  Owned<double> n0{vec_new_geom(1, 2, 0)};
  Owned<cplx> r0{cvec_new_unit_roots(0)};
  Owned<double> z0{vec_new_randn(0)};
  EXPECT_EQ(vx::length(n0.get()) + vx::length(r0.get()) + vx::length(z0.get()), 0);
}

TEST(Generators, RandomFillsDrawOnePerElementInOrder) {
  it_seed(42);
  std::vector<double> u, z;
  // The five uniforms are drawn before the five normals because the calls below consume the stream
  // in that order. Swapping either pair alone would shift the draws.
  for (int k = 0; k < 5; k++) u.push_back(it_rand());
  for (int k = 0; k < 5; k++) z.push_back(it_randn());
  it_seed(42);
  Owned<double> a{vec_new_rand(5)};
  Owned<double> b{vec_new_randn(5)};
  expect_elems<double>(a.get(), u);
  expect_elems<double>(b.get(), z);
  it_seed(42);
  vec_rand(a.get());
  vec_randn(b.get());
  expect_elems<double>(a.get(), u);
  expect_elems<double>(b.get(), z);
}

TEST(Generators, UnitRootsUseTheRoundedAngle) {
  Owned<cplx> r{cvec_new_unit_roots(4)};
  // The double nearest to pi/2 is not pi/2 itself, so its cosine is about 6.1e-17 and not 0. The
  // generator has to keep such residues; snapping them to the exact roots would fail here.
  expect_elems<cplx>(r.get(),
                     {{1, 0}, {6.123233995736766e-17, 1}, {-1, 1.2246467991473532e-16}, {-1.8369701987210297e-16, -1}});
  Owned<cplx> s{cvec_new_unit_roots(6)};
  EXPECT_NEAR(s.get()[1].r, 0.5, 1e-15);
  EXPECT_NEAR(s.get()[1].i, std::sqrt(3.0) / 2, 1e-15);
}

TEST(Permutation, SmallCasesAndEveryElementOnce) {
  Owned<int> p0{ivec_new_perm(0)};
  EXPECT_EQ(vx::length(p0.get()), 0);
  Owned<int> p1{ivec_new_perm(1)};
  expect_elems<int>(p1.get(), {0});
  it_seed(3);
  Owned<int> p{ivec_new_perm(1000)};
  std::vector<int> seen(1000, 0);
  // The at() call turns a bad index into a failure: a value of 1000 throws, and so does a negative
  // one, which becomes huge as a size_t. With every index in range, counts of 1 prove a
  // permutation.
  for (int k = 0; k < 1000; k++) seen.at(size_t(p.get()[k]))++;
  for (int k = 0; k < 1000; k++) ASSERT_EQ(seen[k], 1) << k;
}

// Exactly n uniforms are drawn: a seed fixes the permutation, and the stream
// goes on right after them.
TEST(Permutation, FollowsTheForwardShuffleOfTheStream) {
  it_seed(17);
  std::vector<double> u;
  // Five of these draws drive the shuffle. The sixth is kept to check where the stream stands
  // afterwards.
  for (int k = 0; k < 6; k++) u.push_back(it_rand());
  std::vector<int> want = {0, 1, 2, 3, 4};
  // Position i swaps with one chosen from i to 4. With i = 3 and a draw of 0.7, int(0.7 * 2) = 1
  // selects position 4. The last step can only swap position 4 with itself but still uses up a
  // draw.
  for (int i = 0; i < 5; i++) std::swap(want[i], want[i + int(u[i] * (5 - i))]);
  it_seed(17);
  Owned<int> p{ivec_new_perm(5)};
  expect_elems<int>(p.get(), want);
  EXPECT_EQ(it_rand(), u[5]);
}

// 60,000 permutations of three elements: each of the six orders within five
// standard deviations of 10,000.
TEST(Permutation, EveryOrderIsEquallyLikely) {
  it_seed(2024);
  std::map<int, int> count;
  for (int k = 0; k < 60000; k++) {
    Owned<int> p{ivec_new_perm(3)};
    // Packs the order into one decimal key: 2, 0, 1 becomes 201, and 0, 1, 2 becomes 12.
    count[p.get()[0] * 100 + p.get()[1] * 10 + p.get()[2]]++;
  }
  ASSERT_EQ(count.size(), 6u);
  // The standard deviation is sqrt(60000 * 1/6 * 5/6), about 91.3. The size check above is needed
  // because an order that did not occur has no entry here.
  for (auto [order, c] : count) EXPECT_NEAR(c, 10000, 5 * 91.3) << order;
}

TEST(PermutationDeath, CountBeyondAnIvecEndsTheProgram) {
  EXPECT_EXIT(ivec_new_perm(UINT_MAX), testing::ExitedWithCode(1),
              "ivec_new_perm: a permutation of 4294967295 elements does not fit in an ivec");
}

TEST(Convolution, ProductsSummedIntoPlace) {
  Owned<double> a{make<double>({1, 2})}, b{make<double>({1, 1, 1})};
  Owned<double> c{vec_conv(a.get(), b.get())};
  // The result has 2 + 3 - 1 = 4 elements, the coefficients of (1 + 2x)(1 + x + x^2).
  expect_elems<double>(c.get(), {1, 3, 3, 2});
  Owned<int> x{make<int>({2})}, y{make<int>({3})};
  Owned<int> z{ivec_conv(x.get(), y.get())};
  expect_elems<int>(z.get(), {6});
  Owned<int> big{make<int>({65536, 1})};
  Owned<int> w{ivec_conv(big.get(), big.get())};
  expect_elems<int>(w.get(), {0, 131072, 1}); // 2^32 wraps to 0
}

TEST(Convolution, AnEmptyInputGivesAnEmptyVector) {
  Owned<double> e{vx::new_vec<double>(0)}, a{make<double>({1, 2, 3})};
  // The length rule n + m - 1 must not be applied here: it would give 2 for lengths 0 and 3, and
  // -1 for two empty inputs.
  for (auto [p, q] : {std::pair{e.get(), a.get()}, std::pair{a.get(), e.get()}, std::pair{e.get(), e.get()}}) {
    Owned<double> c{vec_conv(p, q)};
    EXPECT_EQ(vx::length(c.get()), 0);
  }
  Owned<int> ie{vx::new_vec<int>(0)}, ia{make<int>({4})};
  Owned<int> ic{ivec_conv(ia.get(), ie.get())};
  EXPECT_EQ(vx::length(ic.get()), 0);
}

TEST(Sparse, DenseToSparseAndBack) {
  Owned<double> v{make<double>({0, 2.5, 0, -1})};
  ivec pos;
  vec val;
  vec_to_spvec(v.get(), &pos, &val);
  Owned<int> p{pos};
  Owned<double> x{val};
  expect_elems<int>(p.get(), {1, 3});
  expect_elems<double>(x.get(), {2.5, -1});
  // A length of -1 means one past the last stored position, here 3 + 1 = 4. Zeros after the last
  // nonzero element are therefore lost unless the length is passed, as in the next call.
  Owned<double> back{spvec_to_vec(pos, val, -1)};
  expect_elems<double>(back.get(), {0, 2.5, 0, -1});
  Owned<double> longer{spvec_to_vec(pos, val, 6)};
  expect_elems<double>(longer.get(), {0, 2.5, 0, -1, 0, 0});

  // NaN is not == 0 and counts; -0 is == 0 and does not.
  Owned<double> s{make<double>({-0.0, nan_, 0, 3})};
  // The pointers are overwritten with new vectors. The earlier pair stays reachable through p and
  // x.
  vec_to_spvec(s.get(), &pos, &val);
  Owned<int> sp{pos};
  Owned<double> sv{val};
  expect_elems<int>(sp.get(), {1, 3});
  expect_elems<double>(sv.get(), {nan_, 3});

  Owned<int> iv{make<int>({0, 0, 7, 0, -2})};
  ivec ipos, ival;
  ivec_to_spivec(iv.get(), &ipos, &ival);
  Owned<int> ip{ipos}, ix{ival};
  expect_elems<int>(ip.get(), {2, 4});
  expect_elems<int>(ix.get(), {7, -2});
  Owned<int> iback{spivec_to_ivec(ipos, ival, -1)};
  EXPECT_TRUE(ivec_eq(iback.get(), iv.get()));

  // An all-zero vector gives an empty pair, and that pair an empty vector.
  Owned<double> zeros{make<double>({0, 0})};
  vec_to_spvec(zeros.get(), &pos, &val);
  Owned<int> zp{pos};
  Owned<double> zv{val};
  EXPECT_EQ(vx::length(zp.get()) + vx::length(zv.get()), 0);
  Owned<double> zback{spvec_to_vec(pos, val, -1)};
  EXPECT_EQ(vx::length(zback.get()), 0);
}

TEST(Sparse, RepeatedPositionKeepsTheLastValue) {
  Owned<int> p{make<int>({1, 1})};
  Owned<double> v{make<double>({5, 6})};
  Owned<double> d{spvec_to_vec(p.get(), v.get(), -1)};
  expect_elems<double>(d.get(), {0, 6});
}

TEST(Sparse, InnerProductOverMatchingPositions) {
  Owned<int> pa{make<int>({1, 3})}, pb{make<int>({0, 3, 5})};
  Owned<double> va{make<double>({2, 4})}, vb{make<double>({7, 10, 1})};
  // Position 3 is the one both share, so the result is 4 * 10, whichever vector comes first.
  EXPECT_EQ(spvec_inner_product(pa.get(), va.get(), pb.get(), vb.get()), 40.0);
  EXPECT_EQ(spvec_inner_product(pb.get(), vb.get(), pa.get(), va.get()), 40.0);
  Owned<int> none{vx::new_vec<int>(0)};
  Owned<double> nonev{vx::new_vec<double>(0)};
  EXPECT_EQ(spvec_inner_product(pa.get(), va.get(), none.get(), nonev.get()), 0.0);

  Owned<int> qa{make<int>({0, 2, 9})}, qb{make<int>({2, 9})};
  Owned<int> wa{make<int>({5, 65536, 3})}, wb{make<int>({65536, 4})};
  EXPECT_EQ(spivec_inner_product(qa.get(), wa.get(), qb.get(), wb.get()), 12); // 2^32 wraps to 0
}

// Random dense vectors survive the trip through the sparse form, and the
// sparse inner product equals the dense one where both sum the same terms.
TEST(Sparse, RandomRoundTrips) {
  it_seed(8);
  for (int t = 0; t < 50; t++) {
    int n = int(it_rand() * 30);
    Owned<int> a{vx::new_vec<int>(n)}, b{vx::new_vec<int>(n)};
    int dense = 0;
    for (int k = 0; k < n; k++) {
      a.get()[k] = it_rand() < 0.6 ? 0 : int(it_rand() * 200) - 100;
      b.get()[k] = it_rand() < 0.6 ? 0 : int(it_rand() * 200) - 100;
      // The products are at most 10000 in size and there are fewer than 30 of them, so the sum
      // stays far inside an int and needs no wrapping.
      dense += a.get()[k] * b.get()[k];
    }
    ivec pa, va, pb, vb;
    ivec_to_spivec(a.get(), &pa, &va);
    ivec_to_spivec(b.get(), &pb, &vb);
    Owned<int> opa{pa}, ova{va}, opb{pb}, ovb{vb};
    // The length n is passed because a may end in zeros, which -1 would cut off.
    Owned<int> back{spivec_to_ivec(pa, va, n)};
    EXPECT_TRUE(ivec_eq(back.get(), a.get()));
    EXPECT_EQ(spivec_inner_product(pa, va, pb, vb), dense);
  }
}

} // namespace
