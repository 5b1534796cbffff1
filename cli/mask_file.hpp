// The --mask file: the field's shape as one flag a value (0 kept, 1 outlier,
// 2 NaN or infinite, 4 ignored, 8 grown: near an outlier with --grow), in
// the format its name ends in: .fits, .npy, .png (palette indices), .pgm or
// .txt.
#ifndef VEXARO_CLI_MASK_FILE_HPP
#define VEXARO_CLI_MASK_FILE_HPP

#include <cstdint>
#include <vector>

// The flags of the mask.
constexpr uint8_t mask_kept = 0, mask_outlier = 1, mask_nonfinite = 2, mask_ignored = 4, mask_grown = 8;

enum class MaskFormat { fits, npy, png, pgm, text, unknown };

// The format a --mask name asks for, by its ending (letters of either case):
// .fits, .fit or .fts, .npy, .png, .pgm, .txt; else unknown.
MaskFormat mask_format_of(const char *path);

// The endings mask_format_of knows, for messages: ".fits, .npy, .png, .pgm or .txt".
extern const char mask_endings[];

// The flags of a rows x cols field in row order (row r, column c at r * cols
// + c): values in column order, the test's positions (outliers, NaN and
// infinite values; ascending column-order positions) and the ignored ones.
// An allocation failure ends the program through the out-of-memory stop.
std::vector<uint8_t> field_flags(const double *values, int rows, int cols, const int *positions, int n_positions,
                                 const int *ignored, int n_ignored);

// What the FITS mask's header tells of the test.
struct MaskSummary {
  double alpha;
  int n;                 // N, every position counted
  double critical_value; // NaN (and left out) for fewer than three values
  int outliers, nonfinite, ignored;
  int grown = -1; // values flagged grown; -1 (and left out) without --grow
  int local = 0;  // the local window the test ran against; 0 (and left out) without one
};

// Writes the flags (row order) to path in format (not unknown), replacing
// the file as the pictures do; false with errno set when it could not be
// written, the old file then left as it was. Memory that runs out ends the
// program through the out-of-memory stop, the new file removed first.
bool write_mask(const char *path, MaskFormat format, const std::vector<uint8_t> &flags, int rows, int cols,
                const MaskSummary &summary);

#endif // VEXARO_CLI_MASK_FILE_HPP
