// The --clean file: the field with every outlier set to NaN, in a format
// that holds NaN: the one its name ends in when it names one (.fits, .fit or
// .fts; .npy; .tif or .tiff; .txt), else the input's own where that holds
// NaN (text, FITS, NPY, TIFF); a field read from PNG or PGM needs one of
// those names.
#ifndef VEXARO_CLI_CLEAN_FILE_HPP
#define VEXARO_CLI_CLEAN_FILE_HPP

#include "readers/image_field.hpp"

enum class CleanFormat { text, fits, npy, tiff, none };

// The format write_clean takes for path and a field read in input_format;
// none when neither says one.
CleanFormat clean_format_for(const char *path, FieldFormat input_format);

// The endings clean_format_for knows, for messages: ".fits, .npy, .tif, .tiff or .txt".
extern const char clean_endings[];

// Writes the rows x cols values (column order: row r, column c at c * rows +
// r), outliers already NaN, to path in clean_format_for's format (false
// with errno EINVAL when that is none), replacing the file as the pictures
// do: text as one row per line, each value in its shortest form that reads
// back to the same double; FITS (BITPIX -64, or -32 when float32), NPY (<f8,
// or <f4) and TIFF (64- or 32-bit floats) with row 0 first. float32 says the
// input's samples were float32, which then hold every value exactly. false
// with errno set when the file could not be written, the old file then left
// as it was; memory that runs out ends the program through the out-of-memory
// stop, the new file removed first.
bool write_clean(const char *path, const double *values, int rows, int cols, FieldFormat input_format, bool float32);

#endif // VEXARO_CLI_CLEAN_FILE_HPP
