// The image and array readers (readers/image_field.hpp): the format told
// from the first bytes; the tiled conversion into column order held bit for
// bit to its plain form on every sample kind, layout and thread count; the
// FITS conversion held bit for bit to cfitsio's own over every BITPIX with
// BZERO, BSCALE and BLANK; NPY's header, dtypes and orders, what each reader
// refuses, and 64-bit integers rounded to the nearest double.
#include <fitsio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/threads.hpp"
#include "readers/image_field.hpp"
#include "readers/image_samples.hpp"
#include "toolkit/vec.h"

namespace {

using image::SampleKind;
using image::SampleLayout;

// Reads byte for byte: binary mode and streambuf iterators keep white space and NULs, which `>>`
// would skip or stop at. A path that does not open gives an empty string, so the reader under test
// reports it rather than this helper.
std::string bytes_of(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A read of bytes in memory; the field's values (empty when refused) and the message.
struct Read {
  // What the reader returned; the tests compare it before they look at the values.
  ImageStatus status;
  ImageField field;
  std::string message;
  // An owned copy in column order: the value at row i, column j sits at j * rows + i.
  std::vector<double> values;
};

// Runs the reader on b and moves the result into ordinary containers, so that a test can stop at a
// failed ASSERT without leaking the field. The default options stand for a command line that picks
// no HDU, plane or channel.
Read read_bytes(const std::string &b, FieldFormat f, ImageOptions o = {}) {
  Read r;
  char message[400];
  r.status = read_image_bytes(reinterpret_cast<const unsigned char *>(b.data()), b.size(), f, o, &r.field, message,
                              sizeof message);
  // Copied whatever the status, so the reader has to leave a terminated string on success too.
  r.message = message;
  // The toolkit vector is released here, once copied. After this r.field.values is only a stale
  // pointer; tests use r.values for the data and r.field for the shape and the float flag.
  if (r.field.values) {
    r.values.assign(r.field.values, r.field.values + vec_length(r.field.values));
    vec_delete(r.field.values);
  }
  return r;
}

// Compares representations, not numbers: 0.0 and -0.0 differ, and two NaNs with the same bits are
// equal, where == would say the opposite in both cases. The size test comes first, so memcmp stays
// within both buffers.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(ImageField, FormatFromTheFirstBytes) {
  // The TIFF marks are built with an explicit length because they contain a NUL, which would end a
  // plain literal early. The NPY literal does end at its NUL, so that case passes seven bytes: the
  // magic and the major version. The near misses fall back to text: a bare "P5" with nothing after
  // it, a PNG signature cut to six bytes, and "SIMPLE = T" without the keyword padded to eight
  // columns.
  struct Case {
    std::string bytes;
    FieldFormat format;
  } cases[] = {
      {"SIMPLE  =                    T", FieldFormat::fits},
      {"\x93NUMPY\x01\x00", FieldFormat::npy},
      {"\x89PNG\r\n\x1a\n", FieldFormat::png},
      {std::string("II*\0", 4), FieldFormat::tiff},
      {std::string("MM\0*", 4), FieldFormat::tiff},
      {std::string("II+\0", 4), FieldFormat::tiff},
      {"P5\n3 2\n255\n", FieldFormat::pgm},
      {"P5", FieldFormat::text},
      {"P2\n3 2\n255\n", FieldFormat::text},
      {"SIMPLE = T", FieldFormat::text},
      {"\x89PNG\r\n", FieldFormat::text},
      {"1 2 3\n", FieldFormat::text},
      {"", FieldFormat::text},
  };
  for (const Case &c : cases)
    EXPECT_EQ(sniff_field_format(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()), c.format)
        << c.bytes;
  // The flag decides only for TIFF here. NPY, FITS and text answer true even when it is false, and
  // PNG and PGM, whose samples are integers, answer false.
  EXPECT_TRUE(format_holds_nan(FieldFormat::npy, false));
  EXPECT_TRUE(format_holds_nan(FieldFormat::fits, false));
  EXPECT_TRUE(format_holds_nan(FieldFormat::text, false));
  EXPECT_TRUE(format_holds_nan(FieldFormat::tiff, true));
  EXPECT_FALSE(format_holds_nan(FieldFormat::tiff, false));
  EXPECT_FALSE(format_holds_nan(FieldFormat::png, false));
  EXPECT_FALSE(format_holds_nan(FieldFormat::pgm, false));
}

// The tiled conversion against the plain one: every kind, both byte orders,
// row order, column order and a channel of several, scaled and with BLANK,
// on sizes around the tiles' edges and on 1 to 8 threads.
TEST(ImageField, TiledConversionIsThePlainOneBitForBit) {
  const SampleKind kinds[] = {SampleKind::u8,  SampleKind::i8,  SampleKind::u16, SampleKind::i16, SampleKind::u32,
                              SampleKind::i32, SampleKind::u64, SampleKind::i64, SampleKind::f32, SampleKind::f64};
  // One row or one column leaves a dimension with nothing to tile, while 513 and 1030 lie just
  // past multiples of 512 and leave a thin remainder. The odd column counts and the 513 rows also
  // switch on scaling and BLANK further down.
  struct Shape {
    int rows, cols;
  } shapes[] = {{1, 1}, {1, 700}, {700, 1}, {513, 67}, {37, 1030}, {600, 300}};
  // A fixed seed, so a failure comes back with the same bytes.
  std::mt19937_64 rng(7);
  for (SampleKind k : kinds)
    for (const Shape &s : shapes)
      for (int layout = 0; layout < 3; layout++) {
        // Layout 0 is row order, 1 is column order, 2 is row order with three interleaved
        // channels, of which one is read.
        size_t e = image::sample_bytes(k), channels = layout == 2 ? 3 : 1;
        std::vector<unsigned char> raw(size_t(s.rows) * s.cols * e * channels);
        // Random bytes rather than random numbers: for the float kinds they can form NaNs,
        // infinities and subnormals, which is why the results are compared by bits.
        for (auto &b : raw) b = static_cast<unsigned char>(rng());
        SampleLayout l;
        l.kind = k;
        // Tied to the layout, so each shape meets both byte orders: 513 rows give big-endian in
        // layout 1 and little-endian in layouts 0 and 2.
        l.big_endian = (s.rows + layout) % 2 == 0;
        // For three channels the base starts one sample in, on the middle channel, so a conversion
        // that ignored the base or the step would pick up a neighbour's bytes.
        l.base = raw.data() + (layout == 2 ? e : 0);
        // Steps are in bytes. For 513 x 67 samples of two bytes, column order has row_step 2 and
        // col_step 2 * 513 = 1026; three channels in row order have col_step 6 and row_step 6 * 67
        // = 402.
        if (layout == 1) l.row_step = e, l.col_step = e * s.rows;
        else l.col_step = e * channels, l.row_step = e * channels * s.cols;
        // Applies to the shapes with 1 or 67 columns; the others take the unscaled path.
        if (s.cols % 2 == 1) l.scaled = true, l.scale = 0.37, l.zero = -1.5e3;
        // Only integer kinds have a BLANK. The 513-row shape has 67 columns and so is scaled as
        // well, which tests the two together. With 513 * 67 = 34371 random samples a one-byte kind
        // meets the value 0 about 134 times; the wide kinds hardly ever do.
        if (!image::is_float(k) && s.rows == 513) {
          l.has_blank = true;
          l.blank = 0;
        }
        std::vector<double> plain(size_t(s.rows) * s.cols), tiled(plain.size());
        image::samples_to_columns_plain(l, s.rows, s.cols, plain.data());
        for (int threads = 1; threads <= 8; threads++) {
          // Refilled for each thread count: otherwise an element that this run failed to write
          // would still hold the right value from the run before.
          std::fill(tiled.begin(), tiled.end(), -7.0);
          image::samples_to_columns(l, s.rows, s.cols, tiled.data(), threads);
          ASSERT_TRUE(same_bits(plain, tiled))
              << int(k) << " " << s.rows << "x" << s.cols << " layout " << layout << " threads " << threads;
        }
      }
}

// An NPY file of version v: magic, version, header length, header, data.
std::string npy(const std::string &dict, const std::string &data, int version = 1) {
  // The dict is taken as it stands, well formed or not, so the refusal cases can pass any text as
  // a header.
  std::string head = dict;
  // Six bytes of magic, two of version, then a length of two bytes in version 1 and four in later
  // ones. Spaces bring the whole prefix, with its newline, to a multiple of 64: the dict for "<f8"
  // and "(2, 3)" has 59 characters, 10 + 59 + 1 = 70, so 58 spaces follow and the data begins at
  // byte 128.
  size_t fixed = version == 1 ? 10 : 12;
  while ((fixed + head.size() + 1) % 64 != 0) head += ' ';
  head += '\n';
  std::string b = "\x93NUMPY";
  b += char(version);
  b += char(0);
  // The length counts the padding and the newline but not the fixed part, low byte first: 128 - 10
  // = 118 is written as 0x76, 0x00.
  size_t len = head.size();
  b += char(len & 0xff);
  b += char((len >> 8) & 0xff);
  if (version > 1) b += char((len >> 16) & 0xff), b += char(len >> 24);
  return b + head + data;
}

// The descr is put between quotes, so this can only describe a plain dtype; the structured and
// malformed headers are written out by hand in the refusals.
std::string npy_dict(const std::string &descr, bool fortran, const std::string &shape) {
  return "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") + ", 'shape': " + shape + ", }";
}

// Reversing each element gives big-endian bytes on a little-endian host, which the tests assume:
// with big false the bytes go out in the host's own order.
template <class T> std::string raw_bytes(const std::vector<T> &v, bool big) {
  std::string s(v.size() * sizeof(T), '\0');
  for (size_t i = 0; i < v.size(); i++) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v[i], sizeof(T));
    for (size_t j = 0; j < sizeof(T); j++) s[i * sizeof(T) + j] = char(big ? b[sizeof(T) - 1 - j] : b[j]);
  }
  return s;
}

// Every dtype in both byte orders and both array orders gives the same
// field, in column order: a 2 x 3 array 1..6 in row order.
TEST(ImageField, NpyDtypesOrdersAndVersions) {
  const char *types[] = {"f8", "f4", "i1", "u1", "i2", "u2", "i4", "u4", "i8", "u8"};
  // The rows 1 2 3 and 4 5 6 read down the columns.
  const std::vector<double> want = {1, 4, 2, 5, 3, 6};
  for (const char *t : types)
    for (char order : {'<', '>', '|'})
      for (bool fortran : {false, true})
        for (int version : {1, 2, 3}) {
          // A one-byte type has no byte order, so it is tried with all three marks. For wider
          // types '|' is skipped here; '|f8' is among the refusals.
          bool one_byte = t[1] == '1';
          if (order == '|' && !one_byte) continue;
          bool big = order == '>';
          // The Fortran data is already in column order and the C data in row order, so both files
          // describe the same array and must give the same field.
          std::vector<double> v =
              fortran ? std::vector<double>{1, 4, 2, 5, 3, 6} : std::vector<double>{1, 2, 3, 4, 5, 6};
          std::string data;
          std::string kind(t);
          // The values 1 to 6 are exact in all ten types, so one expected vector serves them all.
          if (kind == "f8") data = raw_bytes(v, big);
          else if (kind == "f4") data = raw_bytes(std::vector<float>(v.begin(), v.end()), big);
          else if (kind == "i1") data = raw_bytes(std::vector<int8_t>(v.begin(), v.end()), big);
          else if (kind == "u1") data = raw_bytes(std::vector<uint8_t>(v.begin(), v.end()), big);
          else if (kind == "i2") data = raw_bytes(std::vector<int16_t>(v.begin(), v.end()), big);
          else if (kind == "u2") data = raw_bytes(std::vector<uint16_t>(v.begin(), v.end()), big);
          else if (kind == "i4") data = raw_bytes(std::vector<int32_t>(v.begin(), v.end()), big);
          else if (kind == "u4") data = raw_bytes(std::vector<uint32_t>(v.begin(), v.end()), big);
          else if (kind == "i8") data = raw_bytes(std::vector<int64_t>(v.begin(), v.end()), big);
          else data = raw_bytes(std::vector<uint64_t>(v.begin(), v.end()), big);
          std::string descr = std::string(1, order) + t;
          Read r = read_bytes(npy(npy_dict(descr, fortran, "(2, 3)"), data, version), FieldFormat::npy);
          ASSERT_EQ(r.status, ImageStatus::ok) << descr << " " << r.message;
          EXPECT_EQ(r.field.rows, 2);
          EXPECT_EQ(r.field.cols, 3);
          EXPECT_EQ(r.field.float_samples, t[0] == 'f');
          EXPECT_EQ(r.values, want) << descr << " fortran " << fortran << " version " << version;
        }
}

// 64-bit integers beyond 2^53 round to the nearest double (ties to even).
TEST(ImageField, SixtyFourBitIntegersRoundToNearest) {
  // Doubles at 2^53 are 2 apart, so both of the first two are ties: 2^53 + 1 goes down to 2^53,
  // and 2^53 + 3 goes up to 2^53 + 4, whose significand is even. INT64_MAX rounds up to 2^63;
  // INT64_MIN is exact.
  std::vector<int64_t> i = {(int64_t(1) << 53) + 1, (int64_t(1) << 53) + 3, INT64_MAX, INT64_MIN};
  Read r = read_bytes(npy(npy_dict("<i8", false, "(1, 4)"), raw_bytes(i, false)), FieldFormat::npy);
  ASSERT_EQ(r.status, ImageStatus::ok) << r.message;
  EXPECT_EQ(r.values, (std::vector<double>{9007199254740992.0, 9007199254740996.0, 9223372036854775808.0,
                                           -9223372036854775808.0}));
  // Doubles from 2^63 are 2048 apart. An offset of 1025 is just past the half, so it must go up to
  // 2^63 + 2048; dropping low bits before rounding would turn it into a tie and give 2^63. Both
  // values have the top bit set, so a signed conversion would make them negative.
  std::vector<uint64_t> u = {UINT64_MAX, (uint64_t(1) << 63) + 1025};
  r = read_bytes(npy(npy_dict(">u8", false, "(2, 1)"), raw_bytes(u, true)), FieldFormat::npy);
  ASSERT_EQ(r.status, ImageStatus::ok) << r.message;
  EXPECT_EQ(r.values, (std::vector<double>{18446744073709551616.0, 9223372036854777856.0}));
}

TEST(ImageField, NpyRefusals) {
  // Six doubles of zeros, exactly the data of a 2 x 3 array of f8, so that in most cases the
  // header alone is at fault.
  std::string six(48, '\0');
  // The size cases separate two checks. 100000 x 100000 is refused as a field, whereas 40000 x
  // 40000 and 30000 x 30000 pass that limit and fail against the file's length. Their byte counts,
  // 12.8e9 and 7.2e9, do not fit 32 bits, so the product has to be formed in 64.
  struct Case {
    std::string bytes, message;
  } cases[] = {
      {"\x93NUMPY\x01", "NPY file: it ends within its first 10 bytes"},
      {npy(npy_dict("<f8", false, "(2, 3)"), six).replace(6, 1, "\x04"),
       "NPY file: version 4.0 is not read (1 to 3 are)"},
      {npy(npy_dict("|O", false, "(2, 3)"), six),
       "NPY file: dtype '|O' is not read; the dtypes read are f8 f4 i1 u1 i2 u2 i4 u4 i8 u8 in either byte order"},
      {npy(npy_dict("<c16", false, "(2, 3)"), six),
       "NPY file: dtype '<c16' is not read; the dtypes read are f8 f4 i1 u1 i2 u2 i4 u4 i8 u8 in either byte order"},
      {npy(npy_dict("|f8", false, "(2, 3)"), six),
       "NPY file: dtype '|f8' is not read; the dtypes read are f8 f4 i1 u1 i2 u2 i4 u4 i8 u8 in either byte order"},
      {npy("{'descr': [('a', '<f8')], 'fortran_order': False, 'shape': (2, 3), }", six),
       "NPY file: its dtype is structured: only arrays of one real type are read"},
      {npy("{'descr': '<f8', 'shape': (2, 3), }", six),
       "NPY file: its header is not a dict of 'descr', 'fortran_order' and 'shape'"},
      {npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), 'x': 1}", six),
       "NPY file: its header is not a dict of 'descr', 'fortran_order' and 'shape'"},
      {npy("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (2, 3)}", six),
       "NPY file: its header is not a dict of 'descr', 'fortran_order' and 'shape'"},
      {npy("{'descr': '<f8', 'fortran_order': 0, 'shape': (2, 3)}", six),
       "NPY file: its header is not a dict of 'descr', 'fortran_order' and 'shape'"},
      {npy("cnumpy.core.multiarray\n_reconstruct", six),
       "NPY file: its header is not a dict of 'descr', 'fortran_order' and 'shape'"},
      {npy(npy_dict("<f8", false, "(6,)"), six), "NPY file: the array has 1 dimensions, not 2"},
      {npy(npy_dict("<f8", false, "(1, 2, 3)"), six), "NPY file: the array has 3 dimensions, not 2"},
      {npy(npy_dict("<f8", false, "(0, 3)"), ""), "NPY file: the array of 0 x 3 is empty"},
      {npy(npy_dict("<f8", false, "(2, 3)"), six.substr(0, 47)),
       "NPY file: 2 x 3 values of 8 bytes need 48 bytes, the file holds 47"},
      {npy(npy_dict("<f8", false, "(100000, 100000)"), six), "NPY file: field of 100000 x 100000 values is too large"},
      {npy(npy_dict("<f8", false, "(40000, 40000)"), six),
       "NPY file: 40000 x 40000 values of 8 bytes need 12800000000 bytes, the file holds 48"},
      {npy(npy_dict("<f8", false, "(30000, 30000)"), six),
       "NPY file: 30000 x 30000 values of 8 bytes need 7200000000 bytes, the file holds 48"},
      {npy(npy_dict("<f8", false, "(2, 3)"), six).substr(0, 30),
       "NPY file: its header of 118 bytes runs past the file's end"},
  };
  for (const Case &c : cases) {
    Read r = read_bytes(c.bytes, FieldFormat::npy);
    EXPECT_EQ(r.status, ImageStatus::refused) << c.message;
    EXPECT_EQ(r.message, c.message);
    // Empty only because the reader left the field's pointer null, so a refusal hands the caller
    // nothing to free.
    EXPECT_TRUE(r.values.empty());
  }
}

TEST(ImageField, PgmOf8And16Bits) {
  // The samples contain no zero byte, as the literal appended here would end at one. The raster is
  // in row order, three wide and two high, and comes back by columns.
  Read r = read_bytes(std::string("P5\n# a comment\n3 2\n255\n") + "\x01\x02\x03\x04\x05\xff", FieldFormat::pgm);
  ASSERT_EQ(r.status, ImageStatus::ok) << r.message;
  EXPECT_EQ(r.values, (std::vector<double>{1, 4, 2, 5, 3, 255}));
  // Single spaces serve as separators as well as newlines. A maxval above 255 means two bytes per
  // sample, high byte first: 0x0102 is 258 and 0xfffe is 65534.
  r = read_bytes(std::string("P5 2 1 65535 ") + "\x01\x02\xff\xfe", FieldFormat::pgm);
  ASSERT_EQ(r.status, ImageStatus::ok) << r.message;
  EXPECT_EQ(r.values, (std::vector<double>{258, 65534}));
  // The header gives the width first. The message on missing samples turns that into rows x
  // columns, "2 x 3" for a header of "3 2", while the one on an empty image keeps the header's
  // order, "0 x 2".
  struct Case {
    std::string bytes, message;
  } cases[] = {
      {"P5\n3 2\n255\n\x01\x02", "PGM file: 2 x 3 samples of 1 bytes need 6 bytes, the file holds 2"},
      {"P5\n3 2\n65536\n", "PGM file: its header does not hold a width, a height and a maxval up to 65535"},
      {"P5\n3 2\n", "PGM file: its header does not hold a width, a height and a maxval up to 65535"},
      {"P5\n0 2\n255\n", "PGM file: the image of 0 x 2 with maxval 255 is empty"},
      {"P5\n3 2\n255", "PGM file: no white space ends its header"},
      {"P5\n50000 50000\n255\n", "PGM file: field of 50000 x 50000 values is too large"},
  };
  for (const Case &c : cases) {
    r = read_bytes(c.bytes, FieldFormat::pgm);
    EXPECT_EQ(r.status, ImageStatus::refused) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
}

// A FITS file written by cfitsio with raw samples and the given keywords.
std::string fits_file(int bitpix, int rows, int cols, const std::vector<double> &raw, double scale, double zero,
                      const long long *blank, int planes = 1) {
  // The process id keeps test processes that run at the same time from writing each other's file.
  std::string path = testing::TempDir() + "/image_field_" + std::to_string(getpid()) + ".fits";
  // A leading "!" tells cfitsio to replace an existing file instead of failing.
  std::string name = "!" + path;
  fitsfile *f = nullptr;
  // cfitsio calls return at once when status already holds an error, so the calls are chained and
  // checked once at the end.
  int status = 0;
  // FITS lists the fastest axis first, so the columns come before the rows. The third entry is
  // read only for a cube.
  long naxes[3] = {cols, rows, planes};
  fits_create_file(&f, name.c_str(), &status);
  fits_create_img(f, bitpix, planes > 1 ? 3 : 2, naxes, &status);
  // The keywords are written only when they change something, so the plain cases test a header
  // without them. Resetting the scaling to 1 and 0 afterwards makes fits_write_img store the raw
  // samples as given, instead of first applying the inverse of the new keywords.
  if (scale != 1 || zero != 0) {
    fits_update_key(f, TDOUBLE, "BSCALE", &scale, nullptr, &status);
    fits_update_key(f, TDOUBLE, "BZERO", &zero, nullptr, &status);
    fits_set_bscale(f, 1.0, 0.0, &status);
  }
  if (blank) {
    long long b = *blank;
    fits_update_key(f, TLONGLONG, "BLANK", &b, nullptr, &status);
    fits_set_imgnull(f, 0, &status);
  }
  // fits_write_img takes a pointer to non-const data.
  std::vector<double> copy = raw;
  fits_write_img(f, TDOUBLE, 1, LONGLONG(copy.size()), copy.data(), &status);
  fits_close_file(f, &status);
  EXPECT_EQ(status, 0);
  std::string b = bytes_of(path);
  std::remove(path.c_str());
  return b;
}

// The conversion here against cfitsio's own, on raw samples that cover each
// type's range, with and without BZERO/BSCALE (the unsigned conventions
// among them) and BLANK.
TEST(ImageField, FitsConversionIsCfitsiosBitForBit) {
  // lo and hi bound the raw samples, before scaling. The offsets -128, 32768, 2147483648 and 2^63
  // are the FITS conventions for signed bytes and unsigned integers. The 64-bit range stops at
  // 9e15, just below 2^53, so each raw integer is exact in the double that carries it to the file.
  struct Case {
    int bitpix;
    double lo, hi, scale, zero;
    bool blank;
  } cases[] = {
      {8, 0, 255, 1, 0, false},
      {8, 0, 255, 1, -128, true},
      {16, -32768, 32767, 1, 0, false},
      {16, -32768, 32767, 1, 32768, false},
      {16, -32768, 32767, 0.25, -7.5, true},
      {32, -2147483648.0, 2147483647.0, 1, 0, true},
      {32, -2147483648.0, 2147483647.0, 1, 2147483648.0, false},
      {32, -2147483648.0, 2147483647.0, 3.3e-5, 12.0, false},
      {64, -9e15, 9e15, 1, 0, true},
      {64, -9e15, 9e15, 1, 9223372036854775808.0, false},
      {64, -9e15, 9e15, 1.0 / 3, 1.0, false},
      {-32, -1e30, 1e30, 1, 0, false},
      {-32, -1e3, 1e3, 2, 0.5, false},
      {-64, -1e300, 1e300, 1, 0, false},
      {-64, -1e3, 1e3, 1e-3, 7, false},
  };
  std::mt19937_64 rng(3);
  const int rows = 41, cols = 67;
  for (const Case &c : cases) {
    std::vector<double> raw(size_t(rows) * cols);
    std::uniform_real_distribution<double> u(c.lo, c.hi);
    // Integer types get whole numbers, so that what is stored does not depend on how cfitsio
    // rounds a fraction.
    for (double &v : raw) v = c.bitpix > 0 ? std::floor(u(rng)) : u(rng);
    // The distribution excludes hi, so the ends of the range are put in by hand.
    raw[1] = c.lo, raw[2] = c.hi, raw[3] = 0;
    // The negative zero and the NaN are what a comparison by value would miss or get wrong.
    if (c.bitpix < 0) raw[4] = -0.0, raw[5] = std::numeric_limits<double>::quiet_NaN();
    // BLANK is the value of sample 7, so at least one sample is undefined whatever the generator
    // gives.
    long long blank = c.bitpix > 0 ? (long long)raw[7] : 0;
    std::string b = fits_file(c.bitpix, rows, cols, raw, c.scale, c.zero, c.blank ? &blank : nullptr);
    ImageField fast, plain;
    char m1[400], m2[400];
    auto p = reinterpret_cast<const unsigned char *>(b.data());
    // The flag selects the conversion; the same bytes go through both ways and have to agree in
    // every bit.
    ASSERT_EQ(image::read_fits_as(p, b.size(), {}, false, &fast, m1, sizeof m1), ImageStatus::ok) << m1;
    ASSERT_EQ(image::read_fits_as(p, b.size(), {}, true, &plain, m2, sizeof m2), ImageStatus::ok) << m2;
    std::vector<double> a(fast.values, fast.values + vec_length(fast.values));
    std::vector<double> z(plain.values, plain.values + vec_length(plain.values));
    EXPECT_EQ(fast.rows, rows);
    EXPECT_EQ(fast.cols, cols);
    // Reports the first differing element and stops, so that one wrong case does not print
    // thousands of lines; the check after it names the case.
    for (size_t k = 0; k < a.size(); k++)
      if (std::memcmp(&a[k], &z[k], 8) != 0) {
        ADD_FAILURE() << k << ": " << a[k] << " " << z[k];
        break;
      }
    EXPECT_TRUE(same_bits(a, z)) << "BITPIX " << c.bitpix << " BSCALE " << c.scale << " BZERO " << c.zero;
    if (c.blank) {
      // Sample 7 is in row 0, column 7, so it lands at 7 * 41 + 0 = 287.
      EXPECT_TRUE(std::isnan(a[size_t(7 % cols) * rows + 7 / cols]));
    }
    // Row 0 is the file's first row: sample k is row k / cols, column k % cols.
    if (!c.blank && c.scale == 1 && c.zero == 0 && c.bitpix != -32) {
      // Ties the orientation to the file itself, since two conversions could agree and both be
      // transposed: raw[2] is row 0, column 2, at index 82. BITPIX -32 is left out because its hi,
      // 1e30, is rounded when stored as a float.
      EXPECT_EQ(a[size_t(2) * rows], raw[2]);
    }
    vec_delete(fast.values);
    vec_delete(plain.values);
  }
}

TEST(ImageField, FitsHdusPlanesAndRefusals) {
  // Each sample equals its position in the file, so a value shows where it was read from.
  std::vector<double> raw(24);
  for (int k = 0; k < 24; k++) raw[k] = k;
  std::string cube = fits_file(-32, 3, 4, raw, 1, 0, nullptr, 2);
  ImageOptions o;
  // Planes count from 0. Each holds 3 x 4 = 12 samples, so plane 1 starts at 12 and its second row
  // at 16.
  o.plane = 1;
  Read r = read_bytes(cube, FieldFormat::fits, o);
  ASSERT_EQ(r.status, ImageStatus::ok) << r.message;
  EXPECT_EQ(r.values[0], 12);
  EXPECT_EQ(r.values[1], 16); // row 1, column 0
  struct Case {
    // A value of -1 means no choice. Here that leads to HDU 0, and for a cube of two planes to a
    // refusal that names the range.
    int hdu, plane;
    std::string message;
  } cases[] = {
      {-1, -1, "FITS file: HDU 0 holds a 3-D array of 2 planes: pick one with --plane K (0 to 1)"},
      {-1, 2, "FITS file: --plane 2 is beyond the array's 2 planes (0 to 1)"},
      {3, -1, "FITS file: it has no HDU 3"},
  };
  for (const Case &c : cases) {
    ImageOptions q;
    q.hdu = c.hdu;
    q.plane = c.plane;
    r = read_bytes(cube, FieldFormat::fits, q);
    EXPECT_EQ(r.status, ImageStatus::refused);
    EXPECT_EQ(r.message, c.message);
  }
  std::string flat = fits_file(-64, 3, 4, std::vector<double>(raw.begin(), raw.begin() + 12), 1, 0, nullptr);
  // The 12 doubles take 96 bytes of a data block padded to 2880. Keeping 95 of them cuts the last
  // sample by one byte, which shows that the check counts the samples and not the padding.
  r = read_bytes(flat.substr(0, flat.size() - 2880 + 95), FieldFormat::fits);
  EXPECT_EQ(r.status, ImageStatus::refused);
  EXPECT_EQ(r.message, "FITS file: HDU 0's 3 x 4 samples of 8 bytes run past the file's end");
  // 100 bytes hold one whole card and part of the next, with no END.
  r = read_bytes(flat.substr(0, 100), FieldFormat::fits);
  EXPECT_EQ(r.status, ImageStatus::refused);
  EXPECT_EQ(r.message, "FITS file: its primary header cannot be read");
  // A tile-compressed image (written by astropy): cfitsio would allocate its
  // tiles as declared.
  r = read_bytes(bytes_of(std::string(VEXARO_SOURCE_DIR) + "/fuzz/corpus/read_fits/compressed.fits"),
                 FieldFormat::fits);
  EXPECT_EQ(r.message,
            "FITS file: HDU 1 is a tile-compressed image, which is not read; decompress it first (funpack, "
            "or astropy)");
  // Clears the choices of the step before, so that each refusal comes from one option alone.
  o = {};
  o.plane = 0;
  r = read_bytes(flat, FieldFormat::fits, o);
  EXPECT_EQ(r.message, "FITS file: --plane applies to a 3-D array; HDU 0 is 2-D");
  o = {};
  o.channel = 1;
  r = read_bytes(flat, FieldFormat::fits, o);
  EXPECT_EQ(r.message, "--channel applies to PNG and TIFF files, not FITS");
  // A scaling keyword that holds no number is refused before cfitsio reads
  // it: its conversion of a long such value overruns a buffer of its own.
  const struct {
    // The first card fills all 80 columns, ten for the keyword and 70 bytes that are not digits.
    // The others are well formed as cards but hold a fraction, a string, and an exponent without
    // digits.
    std::string card, message;
  } forged[] = {
      {"BLANK   = " + std::string(70, '\xd5'), "FITS file: BLANK does not hold an integer"},
      {"BLANK   =                  1.5", "FITS file: BLANK does not hold an integer"},
      {"BSCALE  = 'two'", "FITS file: BSCALE does not hold a number"},
      {"BZERO   = 1E", "FITS file: BZERO does not hold a number"},
  };
  // Finds the END card by stepping through the header in its 80-byte cards. Looking only at card
  // starts keeps an "END" inside some value or comment from matching.
  const size_t end = [&] {
    for (size_t at = 0;; at += 80)
      if (flat.compare(at, 8, "END     ") == 0) return at;
  }();
  // END moves down by one card and must still fit in the first 2880-byte block. The data then
  // stays at the same offset, and the new card is the only change to the file.
  ASSERT_LT(end + 160, size_t(2880));
  for (const auto &f : forged) {
    std::string bad = flat;
    // Overwrites END with the forged card, padded or cut to exactly 80 characters, and writes a
    // new END after it. Replacing equal lengths keeps the file's size.
    bad.replace(end, 80, (f.card + std::string(80, ' ')).substr(0, 80));
    bad.replace(end + 80, 80, "END" + std::string(77, ' '));
    r = read_bytes(bad, FieldFormat::fits);
    EXPECT_EQ(r.status, ImageStatus::refused) << f.card;
    EXPECT_EQ(r.message, f.message) << f.card;
  }
  // The counterpart to the refusals: a D exponent and a comment after the slash are valid FITS, so
  // the keyword check has to let them through.
  std::string scaled = flat;
  scaled.replace(end, 80,
                 (std::string("BZERO   =               1.5D+0 / an offset") + std::string(80, ' ')).substr(0, 80));
  scaled.replace(end + 80, 80, "END" + std::string(77, ' '));
  r = read_bytes(scaled, FieldFormat::fits);
  EXPECT_EQ(r.status, ImageStatus::ok) << r.message;
}

} // namespace

namespace {

// A second field of a known shape, from any format (the way a mask is read).
TEST(ImageField, FieldOfSizeFromTextOrImage) {
  // A prefix for the file names, not a directory; nothing is created under this bare name.
  std::string dir = testing::TempDir() + "/image_field_size_" + std::to_string(getpid());
  std::string text = dir + ".txt", short_text = dir + "_short.txt", array = dir + ".npy";
  // Each temporary stream is closed at the end of its statement, so the data is on disk before a
  // reader opens the file.
  std::ofstream(text) << "1 2 3\n4 5 6\n";
  std::ofstream(short_text) << "1 2 3\n4 5\n";
  std::vector<double> v = {1, 2, 3, 4, 5, 6};
  std::ofstream(array, std::ios::binary) << npy(npy_dict("<f8", false, "(2, 3)"), raw_bytes(v, false));
  // Asking the array for 3 x 2 has the right count of six values but the wrong shape, and is
  // refused on the shape. The text file is judged by how many numbers it holds, five where six are
  // needed. The last path is never created, and its message is the system's own.
  struct Case {
    std::string path;
    int rows, cols;
    ImageStatus status;
    std::string message;
  } cases[] = {
      {text, 2, 3, ImageStatus::ok, ""},
      {array, 2, 3, ImageStatus::ok, ""},
      {array, 3, 2, ImageStatus::refused, array + " holds 2 x 3 values, not 3 x 2 (rows x columns)"},
      {short_text, 2, 3, ImageStatus::refused, "the file holds 5 numbers; 2 x 3 = 6 are needed"},
      {dir + "_none", 2, 3, ImageStatus::cannot_open, "No such file or directory"},
  };
  for (const Case &c : cases) {
    ImageField f;
    char message[400];
    EXPECT_EQ(read_field_of_size(c.path.c_str(), c.rows, c.cols, {}, &f, message, sizeof message), c.status) << c.path;
    if (c.status == ImageStatus::ok) {
      // The text and the array give the same field, in column order, although both files are
      // written by rows.
      EXPECT_EQ(std::vector<double>(f.values, f.values + 6), (std::vector<double>{1, 4, 2, 5, 3, 6})) << c.path;
      vec_delete(f.values);
    } else {
      EXPECT_EQ(std::string(message), c.message);
      // On failure the pointer stays null, so the caller frees the values only after ok.
      EXPECT_EQ(f.values, nullptr);
    }
  }
  for (const std::string &p : {text, short_text, array}) std::remove(p.c_str());
}

} // namespace
