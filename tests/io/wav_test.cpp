// Tests of the WAV sound files: the exact canonical layout the writers
// produce, the sample encodings and rounding at every depth, round trips
// through both readers, the header refusals with their warnings, data parts
// shorter than their header says, and the writer's own refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "files.hpp"
#include "toolkit/io/wav.h"

namespace {

using files::Bytes;
using files::warning;

// Appends the low n bytes of x, lowest first, as WAV fields are stored: 300 in two bytes becomes
// 0x2C, 0x01. n must not exceed 4, the width of x.
void put(Bytes &b, uint32_t x, int n) {
  for (int k = 0; k < n; k++) b.push_back((unsigned char)(x >> (8 * k)));
}
// Copies exactly four characters, so the string's terminator stays out of the file.
void put_tag(Bytes &b, const char *tag) { b.insert(b.end(), tag, tag + 4); }

// The canonical header as another program would write it.
Bytes header(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t data_size, uint32_t format = 1) {
  // Bytes per sample, rounded up: 12 bits take 2 bytes and 24 take 3.
  uint32_t width = (bits + 7) / 8;
  Bytes b;
  put_tag(b, "RIFF");
  // The RIFF size leaves out its own tag and size field, so it is the 44 header bytes less 8, plus
  // the data. The sum is unsigned and wraps for the forged sizes used below.
  put(b, data_size + 36, 4);
  put_tag(b, "WAVE");
  put_tag(b, "fmt ");
  put(b, 16, 4);
  put(b, format, 2);
  put(b, channels, 2);
  put(b, rate, 4);
  put(b, channels * rate * width, 4);
  put(b, channels * width, 2);
  put(b, bits, 2);
  put_tag(b, "data");
  put(b, data_size, 4);
  return b;
}

class Wav : public files::TempDir {};

TEST_F(Wav, CanonicalLayoutOfTwoChannels) {
  // Rows are channels and columns are instants. The file interleaves them, one sample of each
  // channel per instant, which is why the expected order below is 1, -1, 2, -2, 3, 300.
  mat m = mat_new(2, 3);
  double values[2][3] = {{1, 2, 3}, {-1, -2, 300}};
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++) m[i][j] = values[i][j];
  std::string p = path("two.wav");
  mat_wav_write(p.c_str(), m, 8000, 16);
  Bytes expected = header(2, 8000, 16, 12);
  for (int s : {1, -1, 2, -2, 3, 300}) put(expected, uint32_t(s), 2);
  Bytes got = files::slurp(p);
  // 44 header bytes and 2 * 3 samples of 2 bytes. The test stops here on a mismatch, so the
  // offsets indexed below exist.
  ASSERT_EQ(got.size(), 56u);
  EXPECT_EQ(got, expected);
  // The fields the header table names, at their offsets.
  EXPECT_EQ(got[4], 48);
  // Bytes per second: 8000 instants of 2 channels at 2 bytes each. The value fits in the two low
  // bytes of its field.
  EXPECT_EQ(got[28] | got[29] << 8, 32000);
  EXPECT_EQ(got[32], 4);

  int channels, rate, bits, samples;
  ASSERT_EQ(wav_info(p.c_str(), &channels, &rate, &bits, &samples), 1);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 8000);
  EXPECT_EQ(bits, 16);
  // Counted per channel: 12 data bytes at 4 per instant.
  EXPECT_EQ(samples, 3);
  mat r = mat_wav_read(p.c_str());
  EXPECT_EQ(mat_eq(r, m), 1);
  mat_delete(r);
  mat_delete(m);
}

// One sample written by each writer: the bytes after the header and the
// value each reader gives back.
TEST_F(Wav, SampleEncodingAndRounding) {
  struct Case {
    int bits;
    // A double, so that the same struct serves the table of ints further down.
    double value;
    Bytes bytes;
    int back;
  };
  // Doubles round to the nearest integer with halves away from zero, then clamp to the range of
  // the depth. Up to 8 bits at full depth the byte is offset by 128, so -128 is stored as 0 and
  // 127 as 255. Depths between whole bytes sit in the high bits: at 12 bits 5 becomes 5 * 16 =
  // 0x50, and 5000 clamps to 2047, stored as 0x7FF0. One bit holds only -1 and 0.
  const Case doubles[] = {
      {16, 1.5, {2, 0}, 2},
      {16, -1.5, {0xFE, 0xFF}, -2},
      {16, 40000, {0xFF, 0x7F}, 32767},
      {16, -40000, {0x00, 0x80}, -32768},
      {16, 0.49, {0, 0}, 0},
      {16, -0.5, {0xFF, 0xFF}, -1},
      {8, -128, {0}, -128},
      {8, 0, {128}, 0},
      {8, 127, {255}, 127},
      {8, 200, {255}, 127},
      {24, -2, {0xFE, 0xFF, 0xFF}, -2},
      {32, -2, {0xFE, 0xFF, 0xFF, 0xFF}, -2},
      {32, 3e9, {0xFF, 0xFF, 0xFF, 0x7F}, 2147483647},
      {32, -3e9, {0, 0, 0, 0x80}, -2147483647 - 1},
      {12, 5, {0x50, 0x00}, 5},
      {12, -2048, {0x00, 0x80}, -2048},
      {12, 5000, {0xF0, 0x7F}, 2047},
      {4, -3, {0xD0}, -3},
      {1, 7, {0x00}, 0},
      {1, -7, {0x80}, -1},
  };
  std::string p = path("s.wav");
  mat m = mat_new(1, 1);
  for (const Case &c : doubles) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.value);
    m[0][0] = c.value;
    mat_wav_write(p.c_str(), m, 44100, c.bits);
    Bytes got = files::slurp(p);
    // An exact size: even a single one-byte sample is followed by no padding, which gives 45
    // bytes.
    ASSERT_EQ(got.size(), 44 + c.bytes.size());
    EXPECT_EQ(Bytes(got.begin() + 44, got.end()), c.bytes);
    mat r = mat_wav_read(p.c_str());
    imat ir = imat_wav_read(p.c_str());
    EXPECT_EQ(r[0][0], c.back);
    EXPECT_EQ(ir[0][0], c.back);
    mat_delete(r);
    imat_delete(ir);
  }
  mat_delete(m);

  // Ints are written unclamped: only their low bytes reach the file.
  const Case ints[] = {
      {16, 40000, {0x40, 0x9C}, -25536},
      {8, 200, {72}, -56},
      {12, 5000, {0x80, 0x38}, 904},
  };
  imat im = imat_new(1, 1);
  for (const Case &c : ints) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, int " << c.value);
    im[0][0] = int(c.value);
    imat_wav_write(p.c_str(), im, 44100, c.bits);
    Bytes got = files::slurp(p);
    EXPECT_EQ(Bytes(got.begin() + 44, got.end()), c.bytes);
    imat ir = imat_wav_read(p.c_str());
    EXPECT_EQ(ir[0][0], c.back);
    imat_delete(ir);
  }
  imat_delete(im);
}

TEST_F(Wav, ExtremesRoundTripAtEveryDepth) {
  std::string p = path("x.wav");
  for (int bits = 1; bits <= 32; bits++) {
    SCOPED_TRACE(bits);
    // The largest value of the depth, 0 for one bit. It is worked out in 64 bits because 1 << 31
    // does not fit an int.
    int64_t top = (int64_t(1) << (bits - 1)) - 1;
    imat m = imat_new(3, 4);
    // The remainder is 1 at every depth but the first, where top + 1 is 1 and it gives 0, since 1
    // lies outside the one-bit range of -1 to 0.
    int64_t values[3][4] = {{-top - 1, top, 0, -1}, {top / 2, -top / 3, 1 % (top + 1), -top}, {0, 0, top, -top - 1}};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 4; j++) m[i][j] = int(values[i][j]);
    imat_wav_write(p.c_str(), m, 22050, bits);
    EXPECT_EQ(files::slurp(p).size(), 44u + 12u * unsigned((bits + 7) / 8));
    imat r = imat_wav_read(p.c_str());
    EXPECT_EQ(imat_eq(r, m), 1);
    imat_delete(r);
    imat_delete(m);
  }
}

TEST_F(Wav, HeaderRefusals) {
  struct Case {
    const char *name;
    Bytes file;
    const char *message;
    // What wav_info must report after the refusal: fields accepted before that point keep their
    // values, and the others are 0.
    int channels, rate, bits;
  };
  Bytes fmt18 = header(1, 8000, 16, 2);
  // Declares a longer format chunk and puts its two additional bytes at offset 36, where the
  // canonical layout has the data tag.
  fmt18[16] = 18;
  fmt18.insert(fmt18.begin() + 36, {0, 0});
  Bytes riff = header(1, 8000, 16, 0), wave = riff, data = riff;
  riff[0] = 'X';
  wave[8] = 'X';
  data[36] = 'X';
  const Case cases[] = {
      {"not riff", riff, "Invalid format file: not a wav file\n", 0, 0, 0},
      {"not wave", wave, "Invalid format file: not a wav file\n", 0, 0, 0},
      {"fmt chunk of 18 bytes", fmt18, "Invalid format file: not a wav file\n", 1, 8000, 16},
      {"format tag 3", header(1, 8000, 32, 0, 3), "WAV: unsupported compressed file\n", 0, 0, 0},
      {"no channels", header(0, 8000, 16, 0), "Invalid format file: invalid number of channels\n", 0, 0, 0},
      {"rate 0", header(2, 0, 16, 0), "Invalid format file: invalid sampling rate\n", 2, 0, 0},
      {"negative rate", header(2, 0x80000000u, 16, 0), "Invalid format file: invalid sampling rate\n", 2, 0, 0},
      {"0 bits", header(2, 8000, 0, 0), "Invalid format file: invalid number of bits per sample\n", 2, 8000, 0},
      {"33 bits", header(2, 8000, 33, 0), "Invalid format file: invalid number of bits per sample\n", 2, 8000, 0},
      {"no data tag", data, "Invalid format file: not a wav file\n", 1, 8000, 16},
  };
  std::string p = path("bad.wav");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    files::spit(p, c.file);
    // Starting from -1 shows that wav_info really stores the zeros.
    int channels = -1, rate = -1, bits = -1, samples = -1;
    testing::internal::CaptureStderr();
    // The result says that the file could be opened, not that its header was accepted; only a file
    // that cannot be opened gives 0.
    ASSERT_EQ(wav_info(p.c_str(), &channels, &rate, &bits, &samples), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning(c.message));
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(samples, 0);
    testing::internal::CaptureStderr();
    mat m = mat_wav_read(p.c_str());
    imat im = imat_wav_read(p.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning(c.message) + warning(c.message));
    // A refused header yields an empty matrix and not a null pointer, so it still has to be
    // deleted.
    EXPECT_EQ(mat_height(m), 0);
    EXPECT_EQ(mat_width(m), 0);
    EXPECT_EQ(imat_height(im), 0);
    mat_delete(m);
    imat_delete(im);
  }
}

// A data part shorter than its header says: the whole instants there are,
// one warning; a header cut short warns once for each byte it lacks.
TEST_F(Wav, ShortDataIsClampedWithOneWarning) {
  struct Case {
    const char *name;
    uint32_t data_size;
    Bytes data;
    // declared is the count wav_info takes from the header alone; rows and cols are the shape the
    // reader returns for the data really there.
    int declared, rows, cols;
    int eof_warnings;
  };
  // An instant is 4 bytes here. Ten bytes of a declared 12 hold two whole instants and a half,
  // which is dropped. The forged size divides to 1073741823 instants, yet only the two present are
  // returned. A size of 9 also means two instants, and its spare byte causes no warning.
  const Case cases[] = {
      {"half an instant missing", 12, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}, 3, 2, 2, 1},
      {"forged size", 0xFFFFFFFFu, {1, 0, 2, 0, 3, 0, 4, 0}, 1073741823, 2, 2, 1},
      {"no data at all", 400, {}, 100, 2, 0, 1},
      {"size with a spare byte", 9, {1, 0, 2, 0, 3, 0, 4, 0, 9}, 2, 2, 2, 0},
  };
  std::string p = path("short.wav");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = header(2, 8000, 16, c.data_size);
    file.insert(file.end(), c.data.begin(), c.data.end());
    files::spit(p, file);
    int channels, rate, bits, samples;
    wav_info(p.c_str(), &channels, &rate, &bits, &samples);
    EXPECT_EQ(samples, c.declared);
    testing::internal::CaptureStderr();
    imat m = imat_wav_read(p.c_str());
    std::string expected;
    for (int k = 0; k < c.eof_warnings; k++) expected += warning("unexpected end of file\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    // The shape is settled before the loop below indexes the matrix.
    ASSERT_EQ(imat_height(m), c.rows);
    ASSERT_EQ(imat_width(m), c.cols);
    for (int j = 0; j < c.cols; j++) {
      // The data counts up from 1 across the channels, so the first row holds 1, 3 and the second
      // 2, 4.
      EXPECT_EQ(m[0][j], 2 * j + 1);
      EXPECT_EQ(m[1][j], 2 * j + 2);
    }
    imat_delete(m);
  }

  // The header ends inside the data size: four missing bytes, each reported,
  // give a size of 0.
  Bytes file = header(2, 8000, 16, 0);
  // Keeps everything up to and including the data tag and cuts off the four size bytes.
  file.resize(40);
  files::spit(p, file);
  testing::internal::CaptureStderr();
  mat m = mat_wav_read(p.c_str());
  std::string eof = warning("unexpected end of file\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), eof + eof + eof + eof);
  // The channel count was read before the cut, so the matrix keeps its two rows and has no
  // columns.
  EXPECT_EQ(mat_height(m), 2);
  EXPECT_EQ(mat_width(m), 0);
  mat_delete(m);
}

TEST_F(Wav, WriterRefusesWhatTheHeaderCannotHold) {
  std::string p = path("refused.wav");
  mat m = mat_new_zeros(1, 2);
  for (int bits : {0, 33, -8}) {
    SCOPED_TRACE(bits);
    testing::internal::CaptureStderr();
    mat_wav_write(p.c_str(), m, 8000, bits);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warning("Invalid format file: invalid number of bits per sample\n"));
    // The refusal comes before the file is created, so no partial file is left behind.
    EXPECT_FALSE(std::filesystem::exists(p));
  }
  mat_delete(m);
  // The channel field has 16 bits and ends at 65535; one more would be stored as 0.
  imat many = imat_new_zeros(65536, 1);
  testing::internal::CaptureStderr();
  imat_wav_write(p.c_str(), many, 8000, 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning("Invalid format file: invalid number of channels\n"));
  EXPECT_FALSE(std::filesystem::exists(p));
  imat_delete(many);
}

TEST_F(Wav, FilesThatCannotBeOpenedOrWritten) {
  // The directory is not created, so opening fails for writing as well as for reading.
  std::string p = path("missing/x.wav");
  // The 7 is a marker, checked below, that wav_info leaves its outputs alone when the file does
  // not open.
  int channels = 7, rate, bits, samples;
  mat m = mat_new_zeros(1, 4096);
  testing::internal::CaptureStdout();
  // A file that cannot be opened gives a null pointer, unlike a refused header, which gives an
  // empty matrix.
  EXPECT_EQ(mat_wav_read(p.c_str()), nullptr);
  EXPECT_EQ(imat_wav_read(p.c_str()), nullptr);
  EXPECT_EQ(wav_info(p.c_str(), &channels, &rate, &bits, &samples), 0);
  mat_wav_write(p.c_str(), m, 8000, 16);
  std::string line = "Unable to open file " + p + "\n";
  // One line for each of the four calls, on standard output, whereas the other refusals warn on
  // standard error.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line + line + line);
  EXPECT_EQ(channels, 7);

  testing::internal::CaptureStderr();
  // This Linux device opens normally but fails every write for lack of space, which reaches the
  // writer's error path without filling a disk.
  mat_wav_write("/dev/full", m, 8000, 16);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning("Unable to write file /dev/full\n"));
  mat_delete(m);
}

} // namespace
