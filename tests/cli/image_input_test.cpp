// The tool on image and array files: a field written as text and as each
// format (NPY in both orders, FITS through cfitsio, PNG through libpng, TIFF
// through libtiff in strips and tiles, compressed or not, binary PGM) gives
// the same report byte for byte, with the sizes from the file or given; and
// the messages of sizes that are not the file's, of text without sizes, of
// options the format has no use for, and of FILE[N].
#include <fitsio.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

// The process id keeps test processes running at the same time apart, so within one process each
// file needs its own name. The tests remove what they create.
std::string temp(const std::string &name) {
  return testing::TempDir() + "/image_input_" + std::to_string(getpid()) + "_" + name;
}

// A field of rows x cols values in row order.
struct Field {
  // v must hold rows * cols values. In a field 45 columns wide, row 5, column 7 is v[5 * 45 + 7] =
  // v[232].
  int rows, cols;
  std::vector<double> v; // v[r * cols + c]
  double at(int r, int c) const { return v[size_t(r) * cols + c]; }
};

// 17 significant digits bring a finite double back unchanged, so the text can stand as the
// reference for the binary formats. A NaN is written as a word.
std::string write_text(const Field &f, const std::string &name) {
  std::string path = temp(name);
  FILE *out = std::fopen(path.c_str(), "w");
  for (int r = 0; r < f.rows; r++)
    for (int c = 0; c < f.cols; c++) std::fprintf(out, "%.17g%c", f.at(r, c), c + 1 == f.cols ? '\n' : ' ');
  std::fclose(out);
  return path;
}

std::string write_npy(const Field &f, const std::string &name, bool fortran, bool as_u2) {
  // The two sample types also differ in byte order: ">u2" is big-endian and "<f8" little-endian.
  // The doubles are copied from memory below, so the host has to be little-endian.
  std::string dict = std::string("{'descr': '") + (as_u2 ? ">u2" : "<f8") +
                     "', 'fortran_order': " + (fortran ? "True" : "False") + ", 'shape': (" + std::to_string(f.rows) +
                     ", " + std::to_string(f.cols) + "), }";
  while ((10 + dict.size() + 1) % 64 != 0) dict += ' ';
  // The 10 bytes before the dictionary and this newline are counted in the padding, so the data
  // starts at a multiple of 64. For the 37 x 45 integers in C order the dictionary has 61
  // characters, is padded to 117 and becomes 118 here, 128 bytes in all.
  dict += '\n';
  std::string b = "\x93NUMPY\x01";
  // The minor version is a zero byte, appended by itself because a string built from a literal
  // stops at the first zero.
  b += '\0';
  // The header length, low byte first: 118 gives the bytes 118 and 0.
  b += char(dict.size() & 0xff);
  b += char(dict.size() >> 8);
  b += dict;
  for (int i = 0; i < f.rows * f.cols; i++) {
    // i counts samples in file order. In Fortran order the row changes fastest: with 37 rows and
    // 45 columns, i = 38 is row 1, column 1, while in C order it is row 0, column 38.
    int r = fortran ? i % f.rows : i / f.cols, c = fortran ? i / f.rows : i % f.cols;
    double x = f.at(r, c);
    if (as_u2) {
      // The value must be whole and within 0 to 65535, which integer_field keeps to. The field
      // with fractions and a NaN goes through the floating-point branch.
      uint16_t u = uint16_t(x);
      b += char(u >> 8);
      b += char(u & 0xff);
    } else {
      char bytes[8];
      std::memcpy(bytes, &x, 8);
      b.append(bytes, 8);
    }
  }
  std::string path = temp(name);
  std::ofstream(path, std::ios::binary) << b;
  return path;
}

std::string write_fits(const Field &f, const std::string &name, int bitpix, bool second_hdu) {
  std::string path = temp(name);
  // A leading "!" tells cfitsio to replace a file of that name instead of failing.
  std::string bang = "!" + path;
  fitsfile *ff = nullptr;
  // cfitsio calls do nothing once status is nonzero, so the one check after closing covers the
  // whole sequence.
  int status = 0;
  // The first FITS axis varies fastest, so columns come first and the row-ordered values can be
  // written as they are.
  long naxes[2] = {f.cols, f.rows};
  fits_create_file(&ff, bang.c_str(), &status);
  if (second_hdu) {
    // A primary HDU without axes, then a 2 x 2 image of zeros, push the field to HDU 2. Without
    // them the field is the primary image, HDU 0.
    fits_create_img(ff, 8, 0, naxes, &status);
    long one[2] = {2, 2};
    fits_create_img(ff, -32, 2, one, &status);
    float zeros[4] = {};
    fits_write_img(ff, TFLOAT, 1, 4, zeros, &status);
  }
  fits_create_img(ff, bitpix, 2, naxes, &status); // USHORT_IMG writes BZERO 32768
  // fits_write_img takes a pointer to non-const data, and f is const.
  std::vector<double> copy = f.v;
  fits_write_img(ff, TDOUBLE, 1, LONGLONG(copy.size()), copy.data(), &status);
  fits_close_file(ff, &status);
  EXPECT_EQ(status, 0);
  return path;
}

std::string write_pgm(const Field &f, const std::string &name) {
  // Width comes before height, the reverse of the tool's arguments. The comment line makes the
  // reader skip one, and a maximum of 65535 means two bytes per sample, high byte first.
  std::string b = "P5\n# written by the test\n" + std::to_string(f.cols) + " " + std::to_string(f.rows) + "\n65535\n";
  for (double x : f.v) {
    b += char(uint16_t(x) >> 8);
    b += char(uint16_t(x) & 0xff);
  }
  std::string path = temp(name);
  std::ofstream(path, std::ios::binary) << b;
  return path;
}

std::string write_png(const Field &f, const std::string &name) {
  std::string path = temp(name);
  FILE *out = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, f.cols, f.rows, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(size_t(f.cols) * 2);
  for (int r = 0; r < f.rows; r++) {
    for (int c = 0; c < f.cols; c++) {
      uint16_t u = uint16_t(f.at(r, c));
      // PNG stores 16-bit samples high byte first, and libpng takes the row in that order unless
      // told to swap.
      row[2 * c] = u >> 8, row[2 * c + 1] = u & 0xff;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // png_init_io leaves the stream to the caller, so it is closed here, after libpng has written
  // the end of the image.
  std::fclose(out);
  return path;
}

// TIFF of 16-bit unsigned or 64-bit float samples, in strips or 16 x 16 tiles.
std::string write_tiff(const Field &f, const std::string &name, bool as_float, bool tiled, uint16_t compression) {
  std::string path = temp(name);
  TIFF *t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(f.cols));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(f.rows));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(as_float ? 64 : 16));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(as_float ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  size_t e = as_float ? 8 : 2;
  // Samples are handed over in the host's byte order, which libtiff expects.
  auto put = [&](unsigned char *to, double x) {
    if (as_float) std::memcpy(to, &x, 8);
    else {
      uint16_t u = uint16_t(x);
      std::memcpy(to, &u, 2);
    }
  };
  if (tiled) {
    // TIFF tile sides must be multiples of 16. Neither field divides evenly: 37 x 45 takes 3 x 3
    // tiles, the last ones holding 5 rows or 13 columns of the image.
    const int tw = 16, th = 16;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(tw));
    TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(th));
    std::vector<unsigned char> tile(size_t(tw) * th * e);
    for (int y = 0; y < f.rows; y += th)
      for (int x = 0; x < f.cols; x += tw) {
        // Edge tiles are written at full size, so the part outside the image is cleared of the
        // previous tile's samples.
        std::fill(tile.begin(), tile.end(), 0);
        for (int r = 0; r < th && y + r < f.rows; r++)
          for (int c = 0; c < tw && x + c < f.cols; c++) put(&tile[(size_t(r) * tw + c) * e], f.at(y + r, x + c));
        TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, 0), tile.data(), tmsize_t(tile.size()));
      }
  } else {
    // Five rows per strip leave a short last strip: 37 rows make seven full strips and one of 2
    // rows. The size has to be set before the first scanline is written.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(5));
    std::vector<unsigned char> row(size_t(f.cols) * e);
    for (int r = 0; r < f.rows; r++) {
      for (int c = 0; c < f.cols; c++) put(&row[size_t(c) * e], f.at(r, c));
      // Rows go in ascending order, which compressed strips such as the LZW case need.
      TIFFWriteScanline(t, row.data(), uint32_t(r), 0);
    }
  }
  TIFFClose(t);
  return path;
}

Field integer_field() {
  // Unequal sides make a swap of rows and columns visible. The fixed seed lets a failure be
  // repeated.
  Field f{37, 45, {}};
  std::mt19937 rng(11);
  std::normal_distribution<double> g(30000, 800);
  for (int k = 0; k < f.rows * f.cols; k++) f.v.push_back(std::floor(g(rng)));
  // Both ends of the 16-bit range, more than 37 standard deviations from the mean, serve as
  // outliers. Reading 65535 as a signed sample would turn it into -1.
  f.v[5 * f.cols + 7] = 65535;
  f.v[30 * f.cols + 2] = 0;
  return f;
}

Field real_field() {
  Field f{29, 51, {}};
  std::mt19937 rng(12);
  std::normal_distribution<double> g(1.5, 0.25);
  for (int k = 0; k < f.rows * f.cols; k++) f.v.push_back(g(rng));
  // 9.75 is 33 standard deviations above the mean, a clear outlier. The NaN below tests that a
  // missing value comes through each floating-point format as it does through text.
  f.v[3 * f.cols + 40] = 9.75;
  f.v[20 * f.cols + 1] = NAN;
  return f;
}

std::string sizes(const Field &f) { return std::to_string(f.rows) + " " + std::to_string(f.cols); }

TEST(ImageInput, EveryFormatGivesTheReportOfTheText) {
  Field ints = integer_field(), reals = real_field();
  struct Case {
    const Field *field;
    std::string path;
  } cases[] = {
      {&ints, write_npy(ints, "i.npy", false, true)},
      {&ints, write_npy(ints, "if.npy", true, true)},
      {&ints, write_fits(ints, "i.fits", USHORT_IMG, false)},
      {&ints, write_pgm(ints, "i.pgm")},
      {&ints, write_png(ints, "i.png")},
      {&ints, write_tiff(ints, "is.tif", false, false, COMPRESSION_NONE)},
      {&ints, write_tiff(ints, "it.tif", false, true, COMPRESSION_NONE)},
      {&ints, write_tiff(ints, "iz.tif", false, true, COMPRESSION_ADOBE_DEFLATE)},
      {&reals, write_npy(reals, "r.npy", false, false)},
      {&reals, write_npy(reals, "rf.npy", true, false)},
      {&reals, write_fits(reals, "r.fits", DOUBLE_IMG, false)},
      {&reals, write_tiff(reals, "rs.tif", true, false, COMPRESSION_LZW)},
      {&reals, write_tiff(reals, "rt.tif", true, true, COMPRESSION_NONE)},
  };
  std::string int_text = write_text(ints, "i.txt"), real_text = write_text(reals, "r.txt");
  // With 17 digits, small differences between the values read can show in the report where fewer
  // digits would round them away.
  for (const char *options : {"", "--digits 17 "}) {
    ToolRun want_i = run_tool(options + int_text + " " + sizes(ints) + " 0.05");
    ToolRun want_r = run_tool(options + real_text + " " + sizes(reals) + " 0.05");
    // Two failed runs could also print the same thing, so the text runs must succeed before
    // anything is compared with them.
    ASSERT_EQ(want_i.status, 0);
    ASSERT_EQ(want_r.status, 0);
    // Confirms that the NaN shows in the reference report. Otherwise equal output would say
    // nothing about how the formats carry it.
    ASSERT_NE(want_r.out.find("nan"), std::string::npos);
    for (const Case &c : cases) {
      // The field's address tells which of the two reference reports belongs to the case.
      const ToolRun &want = c.field == &ints ? want_i : want_r;
      ToolRun got = run_tool(options + c.path + " 0.05");
      EXPECT_EQ(got.status, 0) << c.path << got.err;
      EXPECT_EQ(got.out, want.out) << c.path;
      EXPECT_EQ(got.err, want.err) << c.path;
      // The same file once more with its sizes given: sizes that agree with the file must change
      // nothing.
      got = run_tool(options + c.path + " " + sizes(*c.field) + " 0.05");
      EXPECT_EQ(got.out, want.out) << c.path;
    }
  }
  for (const Case &c : cases) std::remove(c.path.c_str());
  std::remove(int_text.c_str());
  std::remove(real_text.c_str());
}

TEST(ImageInput, HduFromTheOptionOrTheName) {
  Field reals = real_field();
  std::string text = write_text(reals, "h.txt"), path = write_fits(reals, "h.fits", FLOAT_IMG, true);
  std::string plain = write_fits(reals, "p.fits", FLOAT_IMG, false);
  // The reference is a FITS file, not the text, because FLOAT_IMG rounds the values to single
  // precision and the text holds them in full.
  ToolRun want = run_tool(plain + " 0.05");
  ASSERT_EQ(want.status, 0);
  // The first image extension holding data is the 2 x 2 one.
  ToolRun first = run_tool(path + " 0.05");
  EXPECT_NE(first.out.find("Gaussian"), std::string::npos);
  EXPECT_NE(first.out, want.out);
  EXPECT_EQ(run_tool("--hdu 2 " + path + " 0.05").out, want.out);
  // The quotes keep the shell from reading the brackets as a file pattern.
  EXPECT_EQ(run_tool("'" + path + "[2]' 0.05").out, want.out);
  // An option and a name that pick the same HDU are accepted together. The first case below has
  // them disagree.
  EXPECT_EQ(run_tool("--hdu=2 '" + path + "[2]' 0.05").out, want.out);
  // Status 1 goes with requests that do not fit the file, status 2 with option values that cannot
  // be read, which also print the usage line.
  struct Case {
    std::string args, err;
    int status;
  } cases[] = {
      {"--hdu 1 '" + path + "[2]' 0.05",
       "outlier_sieve: " + path + "[2]: --hdu 1 and the name's [2] pick different HDUs\n", 1},
      {"--hdu 0 " + path + " 0.05", "outlier_sieve: " + path + ": FITS file: HDU 0 holds no image data\n", 1},
      {"'" + text + "[1]' 0.05", "outlier_sieve: " + text + "[1]: [N] picks an HDU of a FITS file\n", 1},
      {path + " 30 51 0.05",
       "outlier_sieve: the sizes given, 30 x 51, are not those of " + path + ", 2 x 2 (rows x columns)\n", 1},
      {text + " 0.05", "outlier_sieve: " + text + " is text: give its sizes (FILE SizeX SizeY alpha)\n", 1},
      {"--hdu 1 " + text + " 29 51 0.05", "outlier_sieve: " + text + " is text: --hdu applies to image files\n", 1},
      {"--channel x " + path + " 0.05",
       "outlier_sieve: option '--channel' takes a whole number from 0 or r, g, b, not 'x'\n" + std::string(usage_line),
       2},
      {"--plane -1 " + path + " 0.05",
       "outlier_sieve: option '--plane' takes a whole number from 0, not '-1'\n" + std::string(usage_line), 2},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.status, c.status) << c.args;
  }
  // A path whose "[N]" is part of the name names that file.
  std::string bracketed = temp("b.fits[1]");
  // No file called b.fits is written, so taking "[1]" as an HDU number would find nothing to open.
  // The rename also uses up plain, which is why it is not removed below.
  std::rename(plain.c_str(), bracketed.c_str());
  EXPECT_EQ(run_tool("'" + bracketed + "' 0.05").out, want.out);
  // A name that cfitsio would take as a command or a filter is only a name.
  ToolRun piped = run_tool("'" + path + "[1][col X=1]' 0.05");
  // The part before the brackets does exist, so the message shows that the whole string was tried
  // as a file name.
  EXPECT_EQ(piped.out, "Problem while opening file " + path + "[1][col X=1]\n");
  std::remove(bracketed.c_str());
  std::remove(path.c_str());
  std::remove(text.c_str());
}

// Standard input is looked at when it is a regular file; a pipe is text.
TEST(ImageInput, StandardInput) {
  Field reals = real_field();
  std::string path = write_npy(reals, "s.npy", false, false);
  ToolRun want = run_tool(path + " 0.05");
  EXPECT_EQ(run_tool("- 0.05 <" + path).out, want.out);
  // The same bytes arrive through a pipe from cat. Taken as text, they need sizes that the
  // two-argument call does not give.
  ToolRun piped = run_tool("- 0.05", "cat " + path);
  EXPECT_EQ(piped.err, "outlier_sieve: - is text: give its sizes (FILE SizeX SizeY alpha)\n");
  EXPECT_EQ(piped.status, 1);
  std::remove(path.c_str());
}

TEST(ImageInput, AlphaIsCheckedAgainstTheFilesSize) {
  Field reals = real_field();
  std::string path = write_npy(reals, "a.npy", false, false);
  // 1e-320 is a subnormal double above 0, yet it is refused with the same message as 0: being
  // positive is not enough. The file is valid, so the refusals come from alpha.
  for (const char *alpha : {"0", "1", "1e-320", "x"}) {
    ToolRun r = run_tool(path + " " + alpha);
    EXPECT_EQ(r.out, "alpha must lie strictly between 0 and 1\n") << alpha;
    EXPECT_EQ(r.status, 1) << alpha;
  }
  std::remove(path.c_str());
}

} // namespace
