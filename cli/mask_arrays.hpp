// The array files that --mask and --clean write: a rows x cols array of one
// sample type as NPY, FITS, TIFF, an 8-bit palette PNG, 8-bit PGM or text,
// row 0 first in every one (the field's first row). Each writer asks for the
// array one row at a time, so that no copy of a whole field in another
// order is made, and writes the file to an open stream.
#ifndef VEXARO_CLI_MASK_ARRAYS_HPP
#define VEXARO_CLI_MASK_ARRAYS_HPP

#include <cstdint>
#include <cstdio>
#include <functional>

// The sample types: flags (unsigned bytes), float32, float64.
enum class Sample { u8, f32, f64 };

// Fills dst with row r: cols samples of the array's type, in the machine's
// byte order.
using RowFill = std::function<void(int r, void *dst)>;

// A keyword of a FITS header with its number and comment; integer says
// whether the number is written as an integer.
struct FitsCard {
  const char *key;
  double value;
  bool integer;
  const char *comment;
};

// Each writes the whole file to f and answers true, or false with errno set
// (ENOMEM when memory ran out inside a library, EIO when a library failed
// without saying why). The stream's own write errors are left for its
// commit to find.

// NPY version 1.0, C order: '|u1', '<f4' or '<f8'.
bool write_npy(std::FILE *f, Sample s, int rows, int cols, const RowFill &row);
// FITS, one primary array (BITPIX 8, -32 or -64), NAXIS1 = cols and NAXIS2
// = rows, the cards in its header; through cfitsio.
bool write_fits(std::FILE *f, Sample s, int rows, int cols, const RowFill &row, const FitsCard *cards, int n_cards);
// TIFF of one 32- or 64-bit float sample a pixel (f32 or f64), strips;
// BigTIFF when the classic form cannot hold the data; through libtiff.
bool write_tiff(std::FILE *f, Sample s, int rows, int cols, const RowFill &row);
// A binary PGM (P5, maxval 255) of u8 samples.
bool write_pgm(std::FILE *f, int rows, int cols, const RowFill &row);
// An 8-bit palette PNG whose pixel values are the u8 samples, with n_colours
// palette entries (r, g, b each); through libpng.
bool write_palette_png(std::FILE *f, int rows, int cols, const RowFill &row, const uint8_t (*colours)[3],
                       int n_colours);
// Text: one row per line, the samples separated by one space, u8 as decimal
// integers and floats in their shortest form that reads back to the same
// value ("nan", "inf", "-inf" for the others).
bool write_text(std::FILE *f, Sample s, int rows, int cols, const RowFill &row);

#endif // VEXARO_CLI_MASK_ARRAYS_HPP
