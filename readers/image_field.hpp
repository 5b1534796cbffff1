// The field read from an image or array file (FITS, NPY, PNG, TIFF, binary
// PGM): the format told from the file's first bytes, and one call that gives
// the field's values as doubles in column order with the sizes the file
// declares. The tool reads its field through it, --ignore its masks, and the
// Python module's read_field its arrays.
#ifndef VEXARO_READERS_IMAGE_FIELD_HPP
#define VEXARO_READERS_IMAGE_FIELD_HPP

#include <cstddef>

#include "toolkit/vec.h"

enum class FieldFormat { text, fits, npy, png, tiff, pgm };

// The format that the first n bytes of a file announce: FITS ("SIMPLE  ="),
// NPY ("\x93NUMPY"), PNG (its 8-byte signature), TIFF ("II*\0", "MM\0*" and
// their BigTIFF forms), binary PGM ("P5" and white space); text when none of
// them matches.
FieldFormat sniff_field_format(const unsigned char *bytes, size_t n);

// The format's name as the messages give it: "text", "FITS", "NPY", "PNG",
// "TIFF", "PGM".
const char *field_format_name(FieldFormat f);

// Whether a field of this format can hold NaN: text, FITS and NPY always
// (their writers choose a floating-point type), TIFF when its samples are
// floating-point, PNG and PGM never.
bool format_holds_nan(FieldFormat f, bool float_samples);

// What picks the field among several in one file; -1 where not given.
struct ImageOptions {
  int hdu = -1;     // FITS: the HDU, 0 the primary array (cfitsio's numbering)
  int plane = -1;   // FITS: the plane of a 3-D array, from 0
  int channel = -1; // PNG, TIFF: the colour channel, from 0 (r 0, g 1, b 2)
};

struct ImageField {
  vec values = nullptr; // rows x cols values in column order: row r, column c at c * rows + r
  int rows = 0, cols = 0;
  FieldFormat format = FieldFormat::text;
  bool float_samples = false; // the file holds floating-point samples
  bool float32 = false;       // ... of 32 bits (FITS BITPIX -32, NPY f4, 32-bit float TIFF)
};

enum class ImageStatus {
  ok = 0,
  cannot_open = 1, // the file could not be opened or read (message: the system's reason)
  refused = 2,     // its content is refused (message: why)
  text = 3,        // the file is text (or not a regular file): read it with the text loader
};

// Reads the field of the image or array file at path. A regular file is read
// into one buffer and converted on the tool's threads; a path that names no
// regular file, or whose first bytes announce no other format, is text. FITS
// is opened by cfitsio from that buffer, never by name, so no part of path
// reaches cfitsio's extended file names (filters, URLs, pipes): a path ending
// in a plain "[N]" (digits only) picks HDU N, parsed here, when no file of
// the whole name exists. On ImageStatus::ok *out holds a new vec (the
// caller's, for vec_delete); otherwise out->values stays null and message
// (size bytes) says why, without a line end. Ends the program with the
// out-of-memory message when the heap cannot supply the field (or throws
// vx::OutOfMemoryUnwind where the caller asked for that).
ImageStatus read_image_field(const char *path, const ImageOptions &opts, ImageField *out, char *message, size_t size);

// A field of rows x cols values from any field file, in column order: an
// image or array file through read_image_field, whose sizes must be rows x
// cols, or text with those sizes through the text loader (which here returns
// its failure instead of ending the program). For a second field of the
// same shape as the first (a mask of bad values, say). On ImageStatus::ok
// *out holds a new vec; otherwise message says why (a text's failure as the
// loader's reason, sizes that are not the file's naming both).
ImageStatus read_field_of_size(const char *path, int rows, int cols, const ImageOptions &opts, ImageField *out,
                               char *message, size_t size);

// The same reading from bytes in memory (the file's whole content) whose
// format is already known (not text); for the fuzz targets and the tests.
ImageStatus read_image_bytes(const unsigned char *bytes, size_t n, FieldFormat format, const ImageOptions &opts,
                             ImageField *out, char *message, size_t size);

#endif // VEXARO_READERS_IMAGE_FIELD_HPP
