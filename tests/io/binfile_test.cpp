// Tests of the raw binary records and the bit files: exact byte layouts,
// round trips of every kind through one stream, mismatched, short, negative
// and forged records on files and on pipes, records read from memory, and the
// bit files with their printed lines and the paths that end the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "files.hpp"
#include "toolkit/io/binfile.h"

namespace {

using files::Bytes;

// The bytes written to a stream so far; the stream is left at its start.
Bytes contents(FILE *f) {
  std::fflush(f);
  long n = std::ftell(f);
  std::rewind(f);
  Bytes b(size_t(n > 0 ? n : 0));
  EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
  std::rewind(f);
  return b;
}

template <class T> void put(Bytes &b, T x) {
  size_t at = b.size();
  b.resize(at + sizeof x);
  std::memcpy(b.data() + at, &x, sizeof x);
}

// A stream over bytes: a temporary file, or the read end of a pipe that a
// second thread fills (a stream that cannot tell its size).
class Source {
 public:
  Source(const Bytes &bytes, bool pipe) {
    if (!pipe) {
      f = std::tmpfile();
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::rewind(f);
      return;
    }
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    f = fdopen(fds[0], "rb");
    writer = std::thread([bytes, fd = fds[1]] {
      size_t done = 0;
      while (done < bytes.size()) {
        ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (r <= 0) break;
        done += size_t(r);
      }
      ::close(fd);
    });
  }
  ~Source() {
    // Drain what the reader left so that the writer can finish.
    while (std::fgetc(f) != EOF) {
    }
    if (writer.joinable()) writer.join();
    std::fclose(f);
  }
  FILE *f;

 private:
  std::thread writer;
};

class Records : public ::testing::Test {
 protected:
  void SetUp() override { f = std::tmpfile(); }
  void TearDown() override { std::fclose(f); }
  FILE *f;
};

TEST_F(Records, VectorLayouts) {
  vec v = vec_new(2);
  v[0] = 1.5, v[1] = -2;
  vec_fwrite(f, v);
  Bytes expected;
  put(expected, 2), put(expected, 1.5), put(expected, -2.0);
  EXPECT_EQ(contents(f), expected);
  EXPECT_EQ(expected.size(), 20u);
  vec_delete(v);

  std::rewind(f);
  vec empty = vec_new(0);
  vec_fwrite(f, empty);
  EXPECT_EQ(contents(f), (Bytes{0, 0, 0, 0}));
  vec back = vec_new_fread(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(vec_length(back), 0);
  vec_delete(back);
  vec_delete(empty);

  std::rewind(f);
  vec tenth = vec_new_set(0.1, 1);
  fvec_fwrite(f, tenth);
  expected.clear();
  put(expected, 1), put(expected, 0.1f);
  EXPECT_EQ(contents(f), expected);
  back = fvec_new_fread(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back[0], double(0.1f));
  EXPECT_NEAR(back[0], 0.10000000149, 1e-11);
  vec_delete(back);
  vec_delete(tenth);
}

TEST_F(Records, MatrixLayouts) {
  mat m = mat_new(2, 3);
  for (int k = 0; k < 6; k++) m[k / 3][k % 3] = k + 0.25;
  mat_fwrite(f, m);
  Bytes expected;
  put(expected, 2), put(expected, 3);
  for (int k = 0; k < 6; k++) put(expected, k + 0.25);
  EXPECT_EQ(contents(f), expected);
  EXPECT_EQ(expected.size(), 56u);

  std::rewind(f);
  fmat_fwrite(f, m);
  expected.resize(8);
  for (int k = 0; k < 6; k++) put(expected, float(k + 0.25));
  EXPECT_EQ(contents(f), expected);
  mat_delete(m);

  std::rewind(f);
  mat flat = mat_new(3, 0);
  mat_fwrite(f, flat);
  EXPECT_EQ(contents(f), (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
  mat back = mat_new_fread(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(mat_height(back), 3);
  EXPECT_EQ(mat_width(back), 0);
  mat_delete(back);
  mat_delete(flat);
}

// Records of every kind, one after the other in one stream, read back in turn
// by both kinds of vector reader.
TEST_F(Records, EveryKindRoundTripsThroughOneStream) {
  vec v = vec_new(3);
  v[0] = -0.0, v[1] = 1e300, v[2] = 3.25;
  vec fv = vec_new(2);
  fv[0] = 0.5, fv[1] = -1e-3;
  ivec iv = ivec_new(3);
  iv[0] = INT_MIN, iv[1] = -1, iv[2] = 7;
  bvec bv = bvec_new(4);
  bv[0] = 0, bv[1] = 255, bv[2] = 1, bv[3] = 9;
  cvec cv = cvec_new(2);
  cv[0] = {1, -2}, cv[1] = {-0.5, 1e-9};
  mat m = mat_new(2, 2);
  m[0][0] = 1, m[0][1] = 2, m[1][0] = 3, m[1][1] = 4;
  bmat bm = bmat_new(1, 3);
  bm[0][0] = 3, bm[0][1] = 0, bm[0][2] = 200;
  imat im = imat_new(3, 1);
  im[0][0] = -5, im[1][0] = INT_MAX, im[2][0] = 0;
  cmat cm = cmat_new(1, 2);
  cm[0][0] = {0, 1}, cm[0][1] = {2, 3};

  for (int pass = 0; pass < 2; pass++) {
    vec_fwrite(f, v), fvec_fwrite(f, fv), ivec_fwrite(f, iv), bvec_fwrite(f, bv), cvec_fwrite(f, cv);
  }
  mat_fwrite(f, m), bmat_fwrite(f, bm), imat_fwrite(f, im), cmat_fwrite(f, cm);
  std::rewind(f);

  vec v2 = vec_new(3), fv2 = vec_new(2);
  ivec iv2 = ivec_new(3);
  bvec bv2 = bvec_new(4);
  cvec cv2 = cvec_new(2);
  EXPECT_EQ(vec_fread(f, v2), 1);
  EXPECT_EQ(fvec_fread(f, fv2), 1);
  EXPECT_EQ(ivec_fread(f, iv2), 1);
  EXPECT_EQ(bvec_fread(f, bv2), 1);
  EXPECT_EQ(cvec_fread(f, cv2), 1);
  EXPECT_EQ(vec_eq(v2, v), 1);
  EXPECT_TRUE(std::signbit(v2[0]));
  EXPECT_EQ(fv2[0], 0.5);
  EXPECT_EQ(fv2[1], double(float(-1e-3)));
  EXPECT_EQ(ivec_eq(iv2, iv), 1);
  EXPECT_EQ(bvec_eq(bv2, bv), 1);
  EXPECT_EQ(cvec_eq(cv2, cv), 1);

  vec v3 = vec_new_fread(f), fv3 = fvec_new_fread(f);
  ivec iv3 = ivec_new_fread(f);
  bvec bv3 = bvec_new_fread(f);
  cvec cv3 = cvec_new_fread(f);
  ASSERT_TRUE(v3 && fv3 && iv3 && bv3 && cv3);
  EXPECT_EQ(vec_eq(v3, v), 1);
  EXPECT_EQ(vec_eq(fv3, fv2), 1);
  EXPECT_EQ(ivec_eq(iv3, iv), 1);
  EXPECT_EQ(bvec_eq(bv3, bv), 1);
  EXPECT_EQ(cvec_eq(cv3, cv), 1);

  mat m2 = mat_new_fread(f);
  bmat bm2 = bmat_new_fread(f);
  imat im2 = imat_new_fread(f);
  cmat cm2 = cmat_new_fread(f);
  ASSERT_TRUE(m2 && bm2 && im2 && cm2);
  EXPECT_EQ(mat_eq(m2, m), 1);
  EXPECT_EQ(bmat_eq(bm2, bm), 1);
  EXPECT_EQ(imat_eq(im2, im), 1);
  EXPECT_EQ(cmat_eq(cm2, cm), 1);
  EXPECT_EQ(std::fgetc(f), EOF);

  vec_delete(v), vec_delete(fv), ivec_delete(iv), bvec_delete(bv), cvec_delete(cv);
  vec_delete(v2), vec_delete(fv2), ivec_delete(iv2), bvec_delete(bv2), cvec_delete(cv2);
  vec_delete(v3), vec_delete(fv3), ivec_delete(iv3), bvec_delete(bv3), cvec_delete(cv3);
  mat_delete(m), bmat_delete(bm), imat_delete(im), cmat_delete(cm);
  mat_delete(m2), bmat_delete(bm2), imat_delete(im2), cmat_delete(cm2);
}

TEST_F(Records, ReadingIntoAnExistingVector) {
  Bytes three;
  put(three, 3), put(three, 1.0), put(three, 2.0), put(three, 3.0);
  std::fwrite(three.data(), 1, three.size(), f);
  std::rewind(f);
  vec four = vec_new_zeros(4);
  EXPECT_EQ(vec_fread(f, four), 0);
  EXPECT_EQ(std::ftell(f), 4);
  EXPECT_EQ(four[0], 0);
  vec_delete(four);

  // Elements cut short: the ints and the floats that arrived are kept.
  Bytes cut;
  put(cut, 3), put(cut, 10), put(cut, 20), cut.push_back(1);
  ivec iv = ivec_new_zeros(3);
  EXPECT_EQ(ivec_fread(Source(cut, false).f, iv), 0);
  EXPECT_EQ(iv[0], 10);
  EXPECT_EQ(iv[1], 20);
  ivec_delete(iv);
  vec fv = vec_new_zeros(3);
  EXPECT_EQ(fvec_fread(Source(cut, false).f, fv), 0);
  float first;
  std::memcpy(&first, cut.data() + 4, 4);
  EXPECT_EQ(fv[0], double(first));
  EXPECT_EQ(fv[2], 0);
  vec_delete(fv);

  // No length at all.
  vec none = vec_new(0);
  EXPECT_EQ(vec_fread(Source(Bytes{}, false).f, none), 0);
  vec_delete(none);
}

// Incomplete, negative and forged records, on a file (which tells its size)
// and on a pipe (which cannot): the declared size is never allocated on
// trust beyond what the stream holds.
TEST(RecordSizes, RefusedOnFilesAndPipes) {
  struct Case {
    const char *name;
    Bytes bytes;
    bool vector_read; // whether vec_new_fread gives a vector
  };
  Bytes forged, negative, short_rec, no_count = {1, 2};
  put(forged, INT_MAX), put(forged, 1.0);
  put(negative, -1), put(negative, 1.0);
  put(short_rec, 2), put(short_rec, 1.0);
  const Case cases[] = {
      {"forged length", forged, false},
      {"negative length", negative, false},
      {"short record", short_rec, false},
      {"no length", no_count, false},
  };
  for (bool pipe : {false, true})
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (pipe ? " on a pipe" : " on a file"));
      Source s(c.bytes, pipe);
      vec v = vec_new_fread(s.f);
      EXPECT_EQ(v != nullptr, c.vector_read);
      if (v) vec_delete(v);
    }

  struct MatCase {
    const char *name;
    int height, width;
    int doubles_present;
    bool read;
  };
  const MatCase mat_cases[] = {
      {"negative height", -1, 2, 2, false},
      {"negative width", 2, -1, 2, false},
      {"product overflows", 65536, 65536, 2, false},
      {"large and short", 20000, 20000, 2, false},
      {"many rows of no element", 2147483647, 0, 0, false},
      {"no row of a great width", 0, 2147483647, 0, false},
      {"rows of no element", 3, 0, 0, true},
      {"small and short", 2, 3, 4, true},
  };
  for (bool pipe : {false, true})
    for (const MatCase &c : mat_cases) {
      SCOPED_TRACE(testing::Message() << c.name << (pipe ? " on a pipe" : " on a file"));
      Bytes b;
      put(b, c.height), put(b, c.width);
      for (int k = 0; k < c.doubles_present; k++) put(b, k + 1.0);
      Source s(b, pipe);
      mat m = mat_new_fread(s.f);
      ASSERT_EQ(m != nullptr, c.read);
      if (!m) continue;
      // The missing elements of a small record are 0.
      EXPECT_EQ(mat_height(m), c.height);
      EXPECT_EQ(mat_width(m), c.width);
      for (int k = 0; k < c.height * c.width; k++)
        EXPECT_EQ(m[k / c.width][k % c.width], k < c.doubles_present ? k + 1.0 : 0.0);
      mat_delete(m);
    }

  Bytes height_only;
  put(height_only, 2);
  Source s(height_only, false);
  EXPECT_EQ(imat_new_fread(s.f), nullptr);
}

// What a reader may allocate beyond what its input shows.
constexpr int64_t allowance = int64_t(16) << 20;

// A short matrix record keeps its sizes, with 0 in the missing elements, while
// that padding takes at most 16 MiB; one element more and it is refused. With
// one row, the padding is (width - elements present) elements, so each kind
// is tried just inside and just outside, on a file and on a pipe.
template <class T> void expect_padding_boundary(T **(*read)(FILE *), void (*release)(T **)) {
  const int present = 3;
  const int inside = int(allowance / int64_t(sizeof(T))) + present;
  const Bytes elements(present * sizeof(T), 0x11);
  for (bool pipe : {false, true})
    for (int extra : {0, 1}) {
      SCOPED_TRACE(testing::Message() << sizeof(T) << "-byte elements, " << extra << " past the allowance"
                                      << (pipe ? " on a pipe" : " on a file"));
      const int w = inside + extra;
      Bytes b;
      put(b, 1), put(b, w);
      for (unsigned char e : elements) b.push_back(e);
      Source s(b, pipe);
      T **m = read(s.f);
      ASSERT_EQ(m != nullptr, extra == 0);
      if (!m) continue;
      const vec_header *row = reinterpret_cast<const vec_header *>(m[0]) - 1;
      EXPECT_EQ(row->length, w);
      EXPECT_EQ(std::memcmp(m[0], elements.data(), elements.size()), 0);
      const Bytes zero(sizeof(T), 0);
      EXPECT_EQ(std::memcmp(&m[0][w - 1], zero.data(), sizeof(T)), 0);
      release(m);
    }
}

TEST(RecordSizes, PaddingOfAShortMatrixAtTheAllowance) {
  expect_padding_boundary(mat_new_fread, mat_delete);
  expect_padding_boundary(bmat_new_fread, bmat_delete);
  expect_padding_boundary(imat_new_fread, imat_delete);
  expect_padding_boundary(cmat_new_fread, cmat_delete);
}

// Rows without elements are padding too: each is a block of its own (40
// bytes and its 8-byte slot), so 349524 of them fit the allowance and 349525
// do not. The 8-byte record {4194304, 64} asks for 4 GiB of complex elements.
// A complete record passes whatever its size: nothing in it is padding.
TEST(RecordSizes, RowsAndCompleteRecordsAgainstTheAllowance) {
  for (bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "on a pipe" : "on a file");
    for (int h : {349524, 349525}) {
      Bytes b;
      put(b, h), put(b, 0);
      Source s(b, pipe);
      imat m = imat_new_fread(s.f);
      ASSERT_EQ(m != nullptr, h == 349524) << h;
      if (!m) continue;
      EXPECT_EQ(imat_height(m), h);
      imat_delete(m);
    }
    Bytes forged;
    put(forged, 4194304), put(forged, 64);
    EXPECT_EQ(cmat_new_fread(Source(forged, pipe).f), nullptr);

    const int w = int(allowance) + 1000;
    Bytes whole;
    put(whole, 1), put(whole, w);
    for (int k = 0; k < w; k++) whole.push_back(byte(k));
    Source s(whole, pipe);
    bmat m = bmat_new_fread(s.f);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(bmat_width(m), w);
    EXPECT_EQ(m[0][w - 1], byte(w - 1));
    bmat_delete(m);
  }
}

// A record larger than one growth step arrives whole through a pipe.
TEST(RecordSizes, LongRecordThroughAPipe) {
  const int n = 300000;
  Bytes b;
  put(b, n);
  for (int k = 0; k < n; k++) put(b, k * 0.5);
  put(b, 1), put(b, 1), put(b, 42);
  Source s(b, true);
  vec v = vec_new_fread(s.f);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(vec_length(v), n);
  for (int k = 0; k < n; k += 997) EXPECT_EQ(v[k], k * 0.5);
  EXPECT_EQ(v[n - 1], (n - 1) * 0.5);
  imat m = imat_new_fread(s.f);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[0][0], 42);
  vec_delete(v);
  imat_delete(m);
}

TEST(RecordMemory, SreadCopiesIntoTheRoomThereIs) {
  Bytes b;
  put(b, 3), put(b, 1.5), put(b, -2.0), put(b, 4.0);
  Bytes shifted = {0}; // an odd address for the record
  shifted.insert(shifted.end(), b.begin(), b.end());
  vec v = vec_new_alloc(1, 3);
  EXPECT_EQ(vec_sread(shifted.data() + 1, v), 28);
  EXPECT_EQ(vec_length(v), 1);
  EXPECT_EQ(v[0], 1.5);
  EXPECT_EQ(v[2], 4.0);
  vec_delete(v);

  // A count larger than the vector's room copies only the room.
  vec small = vec_new_zeros(2);
  EXPECT_EQ(vec_sread(b.data(), small), 28);
  EXPECT_EQ(small[1], -2.0);
  vec_delete(small);

  Bytes ib;
  put(ib, 2), put(ib, -7), put(ib, 9);
  ivec iv = ivec_new(2);
  EXPECT_EQ(ivec_sread(ib.data(), iv), 12);
  EXPECT_EQ(iv[0], -7);
  EXPECT_EQ(iv[1], 9);
  ivec_delete(iv);
}

// The result is the bytes the record takes, never negative: a negative count,
// or one whose record takes more bytes than an int counts, reads nothing and
// gives 0.
TEST(RecordMemory, SreadCountsThatCannotBeARecord) {
  struct Case {
    int count;
    int vec_result, ivec_result;
  };
  const Case cases[] = {
      {-1, 0, 0},
      {INT_MIN, 0, 0},
      {1 << 29, 0, 0},
      {1 << 28, 0, 4 + (1 << 30)},
      {(1 << 28) - 1, 2147483644, 4 + 4 * ((1 << 28) - 1)},
      {536870910, 0, 2147483644},
      {536870911, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    const double x = 2.5;
    Bytes b(12);
    std::memcpy(b.data(), &c.count, 4);
    std::memcpy(b.data() + 4, &x, 8);
    vec v = vec_new_set(-1, 1);
    EXPECT_EQ(vec_sread(b.data(), v), c.vec_result);
    EXPECT_EQ(v[0], c.vec_result ? 2.5 : -1);
    vec_delete(v);
    ivec iv = ivec_new_set(-1, 1);
    EXPECT_EQ(ivec_sread(b.data(), iv), c.ivec_result);
    int first;
    std::memcpy(&first, b.data() + 4, 4);
    EXPECT_EQ(iv[0], c.ivec_result ? first : -1);
    ivec_delete(iv);
  }
}

class BitFiles : public files::TempDir {
 protected:
  bvec bits(std::initializer_list<int> xs) {
    bvec v = bvec_new(int(xs.size()));
    int k = 0;
    for (int x : xs) v[k++] = byte(x);
    return v;
  }
  static std::string lines(int n, int bytes, int code) {
    return "bvec_length(v)   = " + std::to_string(n) + "\nbvec_length(buf) = " + std::to_string(bytes) +
           "\nreturn_code      = " + std::to_string(code) + "\n";
  }
};

TEST_F(BitFiles, PackedMostSignificantBitFirst) {
  std::string p = path("b.bits");
  bvec v = bits({1, 0, 1, 1, 0, 0, 0, 1, 1, 1});
  testing::internal::CaptureStdout();
  bvec_file_write_bits(p.c_str(), v);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), lines(10, 2, 1));
  EXPECT_EQ(files::slurp(p), (Bytes{0xB1, 0xC0}));

  bvec all = bvec_file_read_bits(p.c_str(), 0);
  ASSERT_EQ(bvec_length(all), 16);
  for (int k = 0; k < 16; k++) EXPECT_EQ(all[k], k < 10 ? v[k] : 0);
  bvec ten = bvec_file_read_bits(p.c_str(), 10);
  EXPECT_EQ(bvec_eq(ten, v), 1);
  bvec_delete(all);
  bvec_delete(ten);
  bvec_delete(v);

  // Only the lowest bit of each element is stored.
  v = bits({3, 2, 255, 0, 0, 0, 0, 0});
  testing::internal::CaptureStdout();
  bvec_file_write_bits(p.c_str(), v);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), lines(8, 1, 1));
  EXPECT_EQ(files::slurp(p), (Bytes{0xA0}));
  bvec_delete(v);
}

TEST_F(BitFiles, EmptyBitVectorWritesAnEmptyFile) {
  std::string p = path("empty.bits");
  bvec v = bvec_new(0);
  testing::internal::CaptureStdout();
  bvec_file_write_bits(p.c_str(), v);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), lines(0, 0, 1));
  EXPECT_TRUE(files::slurp(p).empty());
  bvec back = bvec_file_read_bits(p.c_str(), 0);
  EXPECT_EQ(bvec_length(back), 0);
  bvec_delete(back);
  bvec_delete(v);
}

// The files of /proc say they are empty and hold bytes all the same: the
// reader grows with what arrives instead of trusting the size (in a child
// process with an alarm, so that a reader that never ends fails the test).
TEST_F(BitFiles, FileThatHoldsMoreThanItsSizeSays) {
  const char *p = "/proc/version";
  Bytes content = files::slurp(p);
  if (content.empty()) GTEST_SKIP() << p << " cannot be read here";
  EXPECT_EXIT(
      {
        alarm(10);
        bvec v = bvec_file_read_bits(p, 0);
        bool ok = size_t(bvec_length(v)) == 8 * content.size();
        for (size_t i = 0; ok && i < 8 * content.size(); i++) ok = v[i] == ((content[i / 8] >> (7 - i % 8)) & 1);
        std::_Exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(BitFiles, FailuresEndTheProgram) {
  std::string p = path("b.bits");
  files::spit(p, Bytes{0xB1, 0xC0});
  EXPECT_EXIT(bvec_file_read_bits(p.c_str(), 17), testing::ExitedWithCode(1),
              "^## IT Error : io:96 ##  Incorrect number of bits read from file " + p + "\n\n$");
  std::string missing = path("missing/b.bits");
  EXPECT_EXIT(bvec_file_read_bits(missing.c_str(), 8), testing::ExitedWithCode(1),
              "^## IT Error : io:96 ##  Unable to open file " + missing + "\n\n$");
  bvec v = bvec_new_ones(3);
  EXPECT_EXIT(bvec_file_write_bits(missing.c_str(), v), testing::ExitedWithCode(1),
              "^## IT Error : io:96 ##  Unable to create the file " + missing + "\n\n$");
  // A device that refuses the data: the lines are printed, then the failure.
  EXPECT_EXIT(bvec_file_write_bits("/dev/full", v), testing::ExitedWithCode(1),
              "^## IT Error : io:96 ##  Unable to write the file /dev/full\n\n$");
  bvec_delete(v);
}

} // namespace
