// The tool's --mask, --clean and --ignore: masks in every format (FITS and
// NPY read here by their layout, PNG through libpng, PGM and text) and
// cleaned fields (text, FITS, NPY, TIFF through libtiff) read back and held
// to the positions of --json; a field with values ignored against the same
// field with NaN there; the output paths and names refused, with their
// messages and statuses; and the cleaned field's writer on float32 samples.

#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/clean_file.hpp"
#include "cli/mask_file.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

using nlohmann::json;

// The process id keeps apart test programs that run side by side. Within one program the same name
// gives the same path, as "bad.txt" does in two tests, so each test removes its files when it is
// done.
std::string temp(const std::string &name) {
  return testing::TempDir() + "/mask_outputs_" + std::to_string(getpid()) + "_" + name;
}

// A stat that fails for whatever reason counts as absent, and a link counts as what it points to.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The numbers of a text file, in the order they stand.
std::vector<double> numbers_of(const std::string &path) {
  std::vector<double> v;
  std::ifstream f(path);
  // Words go through strtod because it accepts "nan" and "inf" as the tool's text holds them. A
  // word that is no number counts as 0 and does not end the reading.
  std::string word;
  while (f >> word) v.push_back(std::strtod(word.c_str(), nullptr));
  return v;
}

// Comparing bytes tells -0.0 from 0.0, which == does not. Two NaN may differ in their bits, so
// callers test for NaN first.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An array read back: its shape and its samples in row order, as doubles.
struct Array {
  int rows = 0, cols = 0;
  std::string type; // "u8", "f32", "f64"
  std::vector<double> v;
  std::map<std::string, std::string> cards; // FITS header values
};

// Reads one sample at p, which may lie at an address not aligned for its type: the bytes go
// through a local array and memcpy, never through a cast pointer. A type other than "u8" and "f32"
// is taken as an 8-byte double. Widening a float to double is exact, so float32 samples can still
// be compared bit for bit.
double sample(const unsigned char *p, const std::string &type, bool big) {
  const int n = type == "u8" ? 1 : type == "f32" ? 4 : 8;
  unsigned char b[8];
  for (int i = 0; i < n; i++) b[i] = big ? p[n - 1 - i] : p[i]; // to little-endian, the machine's order here
  if (type == "u8") return b[0];
  if (type == "f32") {
    float f;
    std::memcpy(&f, b, 4);
    return f;
  }
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

// FITS by its layout: 80-byte cards up to END in 2880-byte blocks, then the
// primary array big-endian.
Array read_fits(const std::string &path) {
  const std::string s = slurp(path);
  Array a;
  size_t at = 0;
  for (;; at += 80) {
    // A file that ends before its END card gives an empty Array, whose type and sizes then fail
    // the caller's checks.
    if (at + 80 > s.size()) return Array{};
    const std::string card = s.substr(at, 80);
    // The keyword ends at its padding or at the equals sign, so "BITPIX  =" is stored under
    // "BITPIX".
    const std::string key = card.substr(0, card.find_first_of(" ="));
    if (key == "END") break;
    // Only cards with the equals sign in the ninth column carry a value; others are passed over.
    // The value runs from the eleventh column to the " /" that opens a card comment. Its leading
    // blanks go, so that a right-aligned integer can be compared as a string with std::to_string.
    if (card.size() > 10 && card[8] == '=') {
      std::string value = card.substr(10);
      value = value.substr(0, value.find(" /"));
      value.erase(0, value.find_first_not_of(' '));
      a.cards[key] = value;
    }
  }
  EXPECT_EQ(s.size() % 2880, 0u);
  // The array starts at the first block boundary after the END card. With END at 720 this is (720
  // + 80 + 2879) / 2880 = 1 block, so 2880; with END at 2800, the last card of the block, it is
  // still 2880 and no empty block is skipped.
  const size_t data = (at + 80 + 2879) / 2880 * 2880;
  // A missing card reads as an empty string here, on which stoi throws, so the test fails instead
  // of going on with a made-up shape.
  const int bitpix = std::stoi(a.cards["BITPIX"]);
  a.type = bitpix == 8 ? "u8" : bitpix == -32 ? "f32" : "f64";
  // NAXIS1 is the axis that varies fastest in the file. Taking it as the columns is what makes the
  // samples come out in row order.
  a.cols = std::stoi(a.cards["NAXIS1"]);
  a.rows = std::stoi(a.cards["NAXIS2"]);
  const int n = bitpix == 8 ? 1 : bitpix == -32 ? 4 : 8;
  for (size_t k = 0; k < size_t(a.rows) * size_t(a.cols); k++)
    a.v.push_back(sample(reinterpret_cast<const unsigned char *>(s.data()) + data + k * size_t(n), a.type, true));
  return a;
}

// NPY version 1.0 by its layout.
Array read_npy(const std::string &path) {
  const std::string s = slurp(path);
  Array a;
  // The length 8 is given explicitly because the signature ends in a zero byte, where a plain C
  // string comparison would stop.
  if (s.size() < 10 || s.compare(0, 8, "\x93NUMPY\x01\x00", 8) != 0) return a;
  // The header's length is two bytes, low byte first. The casts to uint8_t keep a byte above 127
  // from turning negative. Bytes 118 and 0 give 118, and 10 + 118 = 128 is a multiple of 64 as the
  // next check wants.
  const size_t header = size_t(uint8_t(s[8])) | size_t(uint8_t(s[9])) << 8;
  EXPECT_EQ((10 + header) % 64, 0u);
  const std::string h = s.substr(10, header);
  EXPECT_EQ(h.back(), '\n');
  EXPECT_NE(h.find("'fortran_order': False"), std::string::npos) << h;
  // The text searched for is 10 characters long, and so is the one for the shape below, hence both
  // offsets of 10. An unlisted descr becomes "?", which fails the caller's type check.
  const std::string descr = h.substr(h.find("'descr': '") + 10, 3);
  a.type = descr == "|u1" ? "u8" : descr == "<f4" ? "f32" : descr == "<f8" ? "f64" : "?";
  std::sscanf(h.c_str() + h.find("'shape': (") + 10, "%d, %d", &a.rows, &a.cols);
  const int n = a.type == "u8" ? 1 : a.type == "f32" ? 4 : 8;
  // The size must match exactly, so both a truncated file and bytes left over after the array are
  // caught.
  EXPECT_EQ(s.size(), 10 + header + size_t(a.rows) * size_t(a.cols) * size_t(n));
  for (size_t k = 0; k < size_t(a.rows) * size_t(a.cols); k++)
    a.v.push_back(
        sample(reinterpret_cast<const unsigned char *>(s.data()) + 10 + header + k * size_t(n), a.type, false));
  return a;
}

// A palette PNG's indices through libpng, and its palette.
Array read_png(const std::string &path, std::vector<png_color> *palette) {
  Array a;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return a;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point. The structures and the file are
  // released here, and the empty Array fails the caller's checks.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return Array{};
  }
  png_init_io(png, f);
  png_read_info(png, info);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png_get_bit_depth(png, info), 8);
  a.rows = int(png_get_image_height(png, info));
  a.cols = int(png_get_image_width(png, info));
  a.type = "u8";
  png_colorp colours = nullptr;
  int n = 0;
  png_get_PLTE(png, info, &colours, &n);
  // The colours belong to libpng's info structure, so they are copied before that structure is
  // destroyed below.
  palette->assign(colours, colours + n);
  std::vector<unsigned char> row(static_cast<size_t>(a.cols));
  for (int r = 0; r < a.rows; r++) {
    // No transformation is asked of libpng, so each byte is a palette index, that is the flag
    // itself and not a colour. At a depth of 8 bits a row takes exactly cols bytes.
    png_read_row(png, row.data(), nullptr);
    for (unsigned char c : row) a.v.push_back(c);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return a;
}

// A binary PGM of maxval 255.
Array read_pgm(const std::string &path) {
  const std::string s = slurp(path);
  Array a;
  int maxval = 0, used = 0;
  // The width comes before the height in the header. %n stores how many characters were used but
  // is not counted in sscanf's result, hence 3 and not 4.
  if (std::sscanf(s.c_str(), "P5 %d %d %d%n", &a.cols, &a.rows, &maxval, &used) != 3) return a;
  EXPECT_EQ(maxval, 255);
  a.type = "u8";
  // The one whitespace byte after maxval is skipped, and the rest of the file is taken as pixels.
  // Surplus bytes thus make the array too long and fail the comparison with the expected flags.
  for (size_t k = size_t(used) + 1; k < s.size(); k++) a.v.push_back(uint8_t(s[k]));
  return a;
}

// A float TIFF through libtiff.
Array read_tiff(const std::string &path) {
  Array a;
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return a;
  uint32_t w = 0, h = 0;
  uint16_t bits = 0, format = 0, spp = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
  EXPECT_EQ(spp, 1);
  a.rows = int(h);
  a.cols = int(w);
  a.type = bits == 32 ? "f32" : "f64";
  std::vector<unsigned char> row(size_t(TIFFScanlineSize(tif)));
  for (uint32_t r = 0; r < h; r++) {
    // libtiff hands over samples in the machine's own byte order, so they are read with big false
    // whatever the file's order. A failed line ends the loop and leaves v short, which the
    // callers' size checks notice.
    if (TIFFReadScanline(tif, row.data(), r, 0) != 1) break;
    for (uint32_t c = 0; c < w; c++) a.v.push_back(sample(row.data() + c * bits / 8, a.type, false));
  }
  TIFFClose(tif);
  return a;
}

// The flags the document's positions give, in row order.
std::vector<double> flags_of(const json &doc, int rows, int cols) {
  std::vector<double> f(size_t(rows) * size_t(cols), 0);
  // Positions in the document count from 0 down the columns, while the masks are compared in row
  // order. In a 5 x 12 field position 7 is row 7 % 5 = 2 and column 7 / 5 = 1, so element 2 * 12 +
  // 1 = 13.
  auto at = [&](int p) -> double & { return f[size_t(p % rows) * size_t(cols) + size_t(p / rows)]; };
  // The flags are 1 for an outlier, 2 for NaN or infinite and 4 for ignored. A later loop
  // overwrites an earlier one, so a position listed as ignored ends as 4 whatever else lists it.
  for (const json &o : doc["outliers"]) at(o["position"].get<int>()) = 1;
  for (const char *key : {"nan_positions", "infinite_positions"})
    for (const json &p : doc[key]) at(p.get<int>()) = 2;
  if (doc.contains("ignored"))
    for (const json &p : doc["ignored"]) at(p.get<int>()) = 4;
  return f;
}

struct Field {
  const char *name;
  int rows, cols;
};
// The 5 x 12 field is the one that shows up rows and columns taken for each other; a square shape
// would hide it. A later test takes the last field as fields[2], with its sizes written out, so
// the order matters.
const Field fields[] = {{"nan_inf_12x12", 12, 12}, {"nonsquare_5x12", 5, 12}, {"noise_outliers_20x20", 20, 20}};

// An ignore mask for a field: its first column and one value, as text.
std::string write_ignore(const Field &f, const std::string &name) {
  const std::string path = temp(name);
  std::ofstream out(path);
  // The single value is in the last row at column cols / 2, outside the first column, so the mask
  // holds rows + 1 ones. For 5 x 12 these are the five of column 0 and the one at row 4, column 6.
  for (int r = 0; r < f.rows; r++) {
    for (int c = 0; c < f.cols; c++) out << (c == 0 || (r == f.rows - 1 && c == f.cols / 2) ? "1 " : "0 ");
    out << "\n";
  }
  return path;
}

// One run gives both the JSON document and the FITS mask, and further runs with the same arguments
// give the other formats. The document's positions, laid out by flags_of, are the single reference
// for all of them, with and without an ignore mask.
TEST(MaskOutputs, MasksInEveryFormatHoldTheDocumentsPositions) {
  for (const Field &f : fields)
    for (bool ignore : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (ignore ? " with --ignore" : ""));
      const std::string ignore_path = write_ignore(f, "bad.txt");
      const std::string args = fixture(f.name) + " " + std::to_string(f.rows) + " " + std::to_string(f.cols) + " 0.05" +
                               (ignore ? " --ignore " + ignore_path : std::string());
      const std::string m_fits = temp("m.fits"), m_npy = temp("m.npy"), m_png = temp("m.png"), m_pgm = temp("m.pgm"),
                        m_txt = temp("m.txt");
      ToolRun j = run_tool(args + " --json --mask " + m_fits);
      ASSERT_EQ(j.status, 0) << j.err;
      const json doc = json::parse(j.out);
      EXPECT_EQ(doc.contains("ignored"), ignore);
      for (const std::string &m : {m_npy, m_png, m_pgm, m_txt}) ASSERT_EQ(run_tool(args + " --mask " + m).status, 0);
      const std::vector<double> want = flags_of(doc, f.rows, f.cols);
      if (ignore) {
        EXPECT_EQ(std::count(want.begin(), want.end(), 4.0), f.rows + 1);
      }

      std::vector<png_color> palette;
      const Array fits = read_fits(m_fits), npy = read_npy(m_npy), png = read_png(m_png, &palette),
                  pgm = read_pgm(m_pgm);
      for (const Array *a : {&fits, &npy, &png, &pgm}) {
        EXPECT_EQ(a->type, "u8");
        EXPECT_EQ(a->rows, f.rows);
        EXPECT_EQ(a->cols, f.cols);
        EXPECT_EQ(a->v, want);
      }
      // The text: one row per line.
      const std::string text = slurp(m_txt);
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), f.rows);
      // Each flag is one digit with a blank between neighbours and none at the end: 12 columns
      // make 23 characters.
      EXPECT_EQ(text.substr(0, text.find('\n')).size(), size_t(2 * f.cols - 1));
      EXPECT_EQ(numbers_of(m_txt), want);
      // The FITS header tells the test.
      EXPECT_EQ(std::strtod(fits.cards.at("ALPHA").c_str(), nullptr), 0.05);
      // N counts the whole field, with its NaN and ignored values: 60 for the 5 x 12 field.
      EXPECT_EQ(fits.cards.at("N"), std::to_string(f.rows * f.cols));
      // The comparison is exact, so the header and the document must both write enough digits to
      // read back the same double.
      EXPECT_EQ(std::strtod(fits.cards.at("GCRIT").c_str(), nullptr), doc["test"]["critical_value"].get<double>());
      EXPECT_EQ(fits.cards.at("NOUTLIER"), std::to_string(doc["outliers"].size()));
      EXPECT_EQ(fits.cards.at("NIGNORED"), std::to_string(ignore ? f.rows + 1 : 0));
      // Flags of distinct colours, 8 among them.
      ASSERT_EQ(palette.size(), 9u);
      for (int x : {0, 1, 2, 4, 8})
        for (int y : {0, 1, 2, 4, 8})
          if (x < y) {
            EXPECT_FALSE(palette[size_t(x)].red == palette[size_t(y)].red &&
                         palette[size_t(x)].green == palette[size_t(y)].green &&
                         palette[size_t(x)].blue == palette[size_t(y)].blue)
                << x << " " << y;
          }
      for (const std::string &m : {m_fits, m_npy, m_png, m_pgm, m_txt, ignore_path}) std::remove(m.c_str());
    }
}

// The expected field is built from the fixture itself, with NaN put at each outlier of the
// document, and every format must give it back. The values that are not outliers must come through
// bit for bit.
TEST(MaskOutputs, CleanedFieldsHoldTheFieldWithItsOutliersNaN) {
  for (const Field &f : fields) {
    SCOPED_TRACE(f.name);
    const std::string args = fixture(f.name) + " " + std::to_string(f.rows) + " " + std::to_string(f.cols) + " 0.05";
    const std::string c_txt = temp("c.txt"), c_dat = temp("c.dat"), c_fits = temp("c.fits"), c_npy = temp("c.npy"),
                      c_tif = temp("c.tif");
    ToolRun j = run_tool(args + " --json --clean " + c_txt);
    ASSERT_EQ(j.status, 0) << j.err;
    for (const std::string &c : {c_dat, c_fits, c_npy, c_tif}) ASSERT_EQ(run_tool(args + " --clean " + c).status, 0);
    const json doc = json::parse(j.out);
    // Without an outlier the cleaned field would equal the input, and the comparisons below would
    // prove nothing about cleaning.
    ASSERT_FALSE(doc["outliers"].empty());
    // The field as the tool reads it (strtod gives the loader's doubles).
    std::vector<double> want = numbers_of(fixture(f.name));
    want.resize(size_t(f.rows) * size_t(f.cols));
    // The fixture's text is in row order, so the element comes from the document's row and column
    // and not from its column-order position.
    for (const json &o : doc["outliers"]) want[size_t(o["row"].get<int>() * f.cols + o["column"].get<int>())] = NAN;
    // NaN is matched by kind, as its bits may change on the way through a file; other values must
    // agree in every bit. A fatal assertion inside a lambda leaves only the lambda, which is
    // enough here: it keeps the loop from indexing past a short result.
    auto expect_field = [&](const std::vector<double> &got, const char *what) {
      ASSERT_EQ(got.size(), want.size()) << what;
      for (size_t k = 0; k < want.size(); k++)
        EXPECT_TRUE(std::isnan(want[k]) ? std::isnan(got[k]) : same_bits(got[k], want[k])) << what << " " << k;
    };
    expect_field(numbers_of(c_txt), "text");
    EXPECT_EQ(slurp(c_dat), slurp(c_txt)); // another name: text as the input
    const std::string text = slurp(c_txt);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), f.rows);
    const Array fits = read_fits(c_fits), npy = read_npy(c_npy), tif = read_tiff(c_tif);
    for (const Array *a : {&fits, &npy, &tif}) {
      EXPECT_EQ(a->type, "f64");
      EXPECT_EQ(a->rows, f.rows);
      EXPECT_EQ(a->cols, f.cols);
      expect_field(a->v, "array");
    }
    // The cleaned text analysed again: the outliers are now among the NaN.
    ToolRun again = run_tool(c_txt + " " + std::to_string(f.rows) + " " + std::to_string(f.cols) + " 0.05 --json");
    ASSERT_EQ(again.status, 0) << again.err;
    const json doc2 = json::parse(again.out);
    size_t nan_before = doc["nan_positions"].size(), nan_after = doc2["nan_positions"].size();
    // An outlier is never one of the values that were NaN already, so the two counts simply add
    // up.
    EXPECT_EQ(nan_after, nan_before + doc["outliers"].size());
    for (const std::string &c : {c_txt, c_dat, c_fits, c_npy, c_tif}) std::remove(c.c_str());
  }
}

// An ignored value must act on the analysis just as NaN does, and differ only in where it is
// listed. The field with a mask and the same field with NaN written in are therefore run side by
// side and their documents compared key by key.
TEST(MaskOutputs, IgnoredValuesAreOutOfPlayAsNaNAndListedApart) {
  const Field &f = fields[2];
  const std::string ignore_path = write_ignore(f, "bad.txt");
  // The same field with NaN where the mask ignores.
  std::vector<double> v = numbers_of(fixture(f.name));
  const std::string with_nan = temp("with_nan.txt");
  std::vector<int> ignored; // column order
  {
    std::ofstream out(with_nan);
    // Seventeen significant digits are enough for any double to read back unchanged. With fewer,
    // the second field would differ slightly and so might its test and fit.
    out.precision(17);
    for (int r = 0; r < f.rows; r++) {
      for (int c = 0; c < f.cols; c++) {
        // This is the rule of write_ignore, repeated here and in the loop below; the three must
        // change together.
        const bool bad = c == 0 || (r == f.rows - 1 && c == f.cols / 2);
        if (bad) out << "nan ";
        else out << v[size_t(r * f.cols + c)] << " ";
      }
      out << "\n";
    }
    // Going through the columns first gives the positions in the document's ascending order: 0 to
    // 19 for the first column, then 10 * 20 + 19 = 219.
    for (int c = 0; c < f.cols; c++)
      for (int r = 0; r < f.rows; r++)
        if (c == 0 || (r == f.rows - 1 && c == f.cols / 2)) ignored.push_back(c * f.rows + r);
  }
  const std::string sizes = " 20 20 0.05";
  ToolRun a = run_tool(fixture(f.name) + sizes + " --json --ignore " + ignore_path);
  ToolRun b = run_tool(with_nan + sizes + " --json");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  json ja = json::parse(a.out), jb = json::parse(b.out);
  EXPECT_EQ(ja["ignored"].get<std::vector<int>>(), ignored);
  EXPECT_TRUE(ja["nan_positions"].empty());
  EXPECT_EQ(jb["nan_positions"].get<std::vector<int>>(), ignored);
  EXPECT_FALSE(jb.contains("ignored"));
  EXPECT_FALSE(ja["outliers"].empty());
  for (const char *key : {"outliers", "test", "histogram", "fit", "corrcoef", "infinite_positions"})
    EXPECT_EQ(ja[key], jb[key]) << key;
  // The test's n stays at the full 400, although 21 values are out of play.
  EXPECT_EQ(ja["test"]["n"], f.rows * f.cols);
  // The text report lists no ignored position.
  ToolRun ta = run_tool(fixture(f.name) + sizes + " --ignore " + ignore_path);
  ToolRun plain = run_tool(fixture(f.name) + sizes);
  ASSERT_EQ(ta.status, 0);
  // The newlines on both sides make this match a whole line, so position 5 is not found inside 15.
  for (int p : ignored) EXPECT_EQ(ta.out.find("\n" + std::to_string(p) + "\n"), std::string::npos) << p;
  // This catches an option that is accepted but has no effect on the report.
  EXPECT_NE(ta.out, plain.out);
  std::remove(ignore_path.c_str());
  std::remove(with_nan.c_str());
}

// Each case gives the arguments, the exit status and the first line of standard error. Status 2
// goes with an output path that clashes with the input, the ignore file or another output; status
// 1 goes with the other failures.
TEST(MaskOutputs, RefusedNamesPathsAndIgnoreFiles) {
  const std::string input = fixture("noise_outliers_20x20");
  const std::string sizes = " 20 20 0.05";
  const std::string wrong = temp("wrong.txt"), uneven = temp("uneven.txt"), word = temp("word.txt"),
                    link = temp("link.npy"), out_npy = temp("out.npy"), ignore_ok = temp("ok.txt");
  {
    // The streams live in a block of their own, so that they are flushed and closed before the
    // tool reads the files. This one has 19 values a line where the field has 20.
    std::ofstream w(wrong);
    for (int r = 0; r < 20; r++) {
      for (int c = 0; c < 19; c++) w << "0 ";
      w << "\n";
    }
    std::ofstream u(uneven);
    u << "0 0 0\n0\n";
    std::ofstream x(word);
    x << "0 0 x\n";
    std::ofstream ok(ignore_ok);
    // A mask of the right shape that ignores nothing: 400 zeros, with a line end after every
    // twentieth.
    for (int k = 0; k < 400; k++) ok << (k % 20 == 19 ? "0\n" : "0 ");
  }
  // The link has a different name from the input, so comparing the two paths as strings would not
  // find the clash; the tool has to see that both lead to one file.
  ASSERT_EQ(symlink(input.c_str(), link.c_str()), 0);
  struct Case {
    std::string args;
    int status;
    std::string message; // the first line on standard error
  };
  const Case cases[] = {
      {input + sizes + " --mask m.jpg", 1,
       "outlier_sieve: option '--mask' takes a file name ending in .fits, .npy, .png, .pgm or .txt, not 'm.jpg'"},
      // Before any work: the field is not read.
      {"/nonexistent/field.txt" + sizes + " --mask m.fits.gz", 1,
       "outlier_sieve: option '--mask' takes a file name ending in .fits, .npy, .png, .pgm or .txt, not 'm.fits.gz'"},
      {input + sizes + " --mask " + input, 2, "outlier_sieve: option '--mask' names the input file: '" + input + "'"},
      {input + sizes + " --clean " + link, 2, "outlier_sieve: option '--clean' names the input file: '" + link + "'"},
      {input + sizes + " --mask " + out_npy + " --clean " + out_npy, 2,
       "outlier_sieve: options '--mask' and '--clean' name the same file '" + out_npy + "'"},
      {input + sizes + " --map m.png --mask m.png", 2,
       "outlier_sieve: options '--map' and '--mask' name the same file 'm.png'"},
      {input + sizes + " --ignore " + ignore_ok + " --clean " + ignore_ok, 2,
       "outlier_sieve: option '--clean' names the --ignore file: '" + ignore_ok + "'"},
      {input + sizes + " --ignore " + wrong, 1,
       "outlier_sieve: the --ignore file " + wrong + " holds 20 x 19 values; the field is 20 x 20"},
      {input + sizes + " --ignore " + uneven, 1,
       "outlier_sieve: the --ignore file " + uneven +
           " holds 4 values on 2 lines of different lengths; the field is 20 x 20"},
      {input + sizes + " --ignore - <" + wrong, 1,
       "outlier_sieve: the --ignore file - holds 20 x 19 values; the field is 20 x 20"},
      {input + sizes + " --ignore " + word, 1,
       "outlier_sieve: cannot read the --ignore file " + word + ": line 1, column 5: \"x\" is not a number"},
      {input + sizes + " --ignore /nonexistent/bad.txt", 1,
       "outlier_sieve: cannot open the --ignore file /nonexistent/bad.txt: No such file or directory"},
      {input + sizes + " --mask /nonexistent/m.npy", 1,
       "outlier_sieve: cannot write /nonexistent/m.npy: No such file or directory"},
      {input + sizes + " --clean /nonexistent/c.fits", 1,
       "outlier_sieve: cannot write /nonexistent/c.fits: No such file or directory"},
  };
  for (const Case &c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    // Only the first line is compared, since more text may follow it.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message) << c.args;
    if (c.status == 2) {
      EXPECT_TRUE(r.out.empty()) << c.args;
    }
  }
  // A refused run must not leave an output behind, not even an empty file. The name m.png is
  // relative, so it is looked for in the working directory.
  EXPECT_FALSE(exists(out_npy));
  EXPECT_FALSE(exists("m.png"));
  // A shape the pipe cannot tell again is still refused.
  ToolRun piped = run_tool(input + sizes + " --ignore -", "cat " + wrong);
  EXPECT_EQ(piped.status, 1);
  // The same file redirected with < in the table above is reported with its own shape, 20 x 19.
  // From a pipe the message can name only the shape that was expected.
  EXPECT_EQ(piped.err, "outlier_sieve: the --ignore file - does not hold a mask of the field's shape 20 x 20\n");
  // A mask that cannot be written leaves the report as it is.
  ToolRun plain = run_tool(input + sizes), failed = run_tool(input + sizes + " --mask /nonexistent/m.npy");
  EXPECT_EQ(failed.out, plain.out);
  // The ignore file read from a pipe of the right shape.
  ToolRun good = run_tool(input + sizes + " --ignore - --json", "cat " + ignore_ok);
  EXPECT_EQ(good.status, 0) << good.err;
  for (const std::string &p : {wrong, uneven, word, link, ignore_ok}) std::remove(p.c_str());
}

// A known ending decides the cleaned field's format, in capitals or not, and otherwise the input's
// format does: "c.dat" becomes npy for an NPY input. PNG and PGM inputs give none unless the name
// has another known ending. A mask has no input format to fall back on, so "m.tiff" is unknown,
// and so is "npy" without its dot.
TEST(MaskOutputs, FormatsByNameAndInput) {
  struct Case {
    const char *name;
    FieldFormat input;
    CleanFormat want;
  };
  const Case cases[] = {
      {"c.fits", FieldFormat::text, CleanFormat::fits}, {"c.FIT", FieldFormat::text, CleanFormat::fits},
      {"c.npy", FieldFormat::text, CleanFormat::npy},   {"c.tiff", FieldFormat::text, CleanFormat::tiff},
      {"c.dat", FieldFormat::text, CleanFormat::text},  {"c", FieldFormat::fits, CleanFormat::fits},
      {"c.dat", FieldFormat::npy, CleanFormat::npy},    {"c.dat", FieldFormat::tiff, CleanFormat::tiff},
      {"c.txt", FieldFormat::fits, CleanFormat::text},  {"c.png", FieldFormat::png, CleanFormat::none},
      {"c.pgm", FieldFormat::pgm, CleanFormat::none},   {"c.npy", FieldFormat::pgm, CleanFormat::npy},
  };
  for (const Case &c : cases) EXPECT_EQ(clean_format_for(c.name, c.input), c.want) << c.name;
  EXPECT_EQ(mask_format_of("m.Fits"), MaskFormat::fits);
  EXPECT_EQ(mask_format_of("m.fts"), MaskFormat::fits);
  EXPECT_EQ(mask_format_of("m.PNG"), MaskFormat::png);
  EXPECT_EQ(mask_format_of("m.tiff"), MaskFormat::unknown);
  EXPECT_EQ(mask_format_of("npy"), MaskFormat::unknown);
}

TEST(MaskOutputs, Float32FieldsKeepTheirSampleType) {
  // 2 x 3 in column order, values float32 holds exactly.
  const double values[] = {1.5, -2.25, NAN, 0.1f, 3e38f, -0.0};
  // The same values by rows: the input's pairs are columns, so the first row takes its elements 0,
  // 2 and 4. The literals 0.1f and 3e38f are floats widened to double, so storing them as float32
  // loses nothing.
  const std::vector<double> rows_first = {1.5, NAN, 3e38f, -2.25, 0.1f, -0.0};
  for (const char *ext : {".fits", ".npy", ".tif"}) {
    const std::string path = temp(std::string("f32") + ext);
    ASSERT_TRUE(write_clean(path.c_str(), values, 2, 3, FieldFormat::text, true)) << ext;
    // The second character of the ending picks the reader: f for FITS, n for NPY, otherwise TIFF.
    const Array a = ext[1] == 'f' ? read_fits(path) : ext[1] == 'n' ? read_npy(path) : read_tiff(path);
    EXPECT_EQ(a.type, "f32") << ext;
    EXPECT_EQ(a.rows, 2);
    EXPECT_EQ(a.cols, 3);
    ASSERT_EQ(a.v.size(), 6u) << ext;
    for (size_t k = 0; k < 6; k++)
      EXPECT_TRUE(std::isnan(rows_first[k]) ? std::isnan(a.v[k]) : same_bits(a.v[k], rows_first[k])) << ext << k;
    std::remove(path.c_str());
  }
  // As text, each value as the double it is, so that it reads back the same.
  const std::string text = temp("f32.txt");
  ASSERT_TRUE(write_clean(text.c_str(), values, 2, 3, FieldFormat::fits, true));
  // The float 0.1f is 0.10000000149011612 as a double; the shorter "0.1" would read back as a
  // different one. The .txt ending wins over the FITS input format, and the sign of -0 is kept.
  EXPECT_EQ(slurp(text), "1.5 nan 3.0000000054977558e+38\n-2.25 0.10000000149011612 -0\n");
  std::remove(text.c_str());
  // A name no format of a PNG input holds NaN in.
  errno = 0;
  EXPECT_FALSE(write_clean(temp("c.png").c_str(), values, 2, 3, FieldFormat::png, false));
  // The caller learns the reason from errno, which was cleared first so that an old value cannot
  // pass for this one.
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(exists(temp("c.png")));
}

} // namespace
