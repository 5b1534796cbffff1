// The formats a field file comes in, as the readers tell them apart; the
// writer of cleaned fields keeps the input's format where it can hold NaN.
#ifndef VEXARO_CLI_FIELD_FORMAT_TMP_HPP
#define VEXARO_CLI_FIELD_FORMAT_TMP_HPP

enum class FieldFormat { text, fits, npy, png, tiff, pgm };

#endif // VEXARO_CLI_FIELD_FORMAT_TMP_HPP
