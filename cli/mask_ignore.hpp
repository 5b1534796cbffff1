// The --ignore file: a bad-pixel mask of the field's shape, nonzero meaning
// bad, read into the column order the analysis takes its values in.
#ifndef VEXARO_CLI_MASK_IGNORE_HPP
#define VEXARO_CLI_MASK_IGNORE_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the mask at path ("-": standard input) for a rows x cols field into
// *ignore: rows x cols bytes in column order (row r, column c at c * rows +
// r), 1 where the file's value is not 0 (NaN included), else 0. The file is
// an image or array file of the field's shape (any format the field's
// readers take, its first image), or text as the field's is: as many
// numbers as the field holds, in lines of cols numbers (or all on one line,
// or one a line, as the field itself may stand). false with the one line that says why in
// message (n bytes, no line end): the file cannot be opened or read, holds
// a text that is no number, or has another shape (both shapes named). An
// allocation failure ends the program through the out-of-memory stop.
bool read_ignore_mask(const char *path, int rows, int cols, std::vector<uint8_t> *ignore, char *message, size_t n);

#endif // VEXARO_CLI_MASK_IGNORE_HPP
