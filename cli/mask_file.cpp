// The --mask file (mask_file.hpp). The PNG's palette gives each flag a
// colour that shows on a dark field: kept values dark grey, outliers red,
// NaN and infinities blue, ignored values yellow, grown ones magenta; the
// indices between the flags are white and never used.
#include "cli/mask_file.hpp"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "cli/mask_arrays.hpp"
#include "cli/picture_file.hpp"
#include "toolkit/core.hpp"

// Turns the test's positions into one flag byte per value and writes those bytes as a mask file.
// The path's ending picks the format, field_flags lays the flags out in row order, and write_mask
// hands them row by row to that format's writer. The output goes through a PictureFile, which is
// committed after a successful write and abandoned after a failed one. Both array sizes and
// offsets are computed in size_t.
const char mask_endings[] = ".fits, .npy, .png, .pgm or .txt";

namespace {

// The length check keeps s + n - k from pointing before the string. For "a.FITS" and ".fits", n is
// 6 and k is 5, so the comparison starts at index 1 and ignores case.
bool ends_with(const char *s, const char *ending) {
  const size_t n = std::strlen(s), k = std::strlen(ending);
  return n >= k && strcasecmp(s + n - k, ending) == 0;
}

// Indexed by the flag itself, so the table must reach mask_grown (8); a new flag above that needs
// more rows here and a larger count in write_mask.
const uint8_t mask_colours[9][3] = {
    {48, 48, 48},    // 0 kept
    {255, 0, 0},     // 1 outlier
    {0, 96, 255},    // 2 NaN or infinite
    {255, 255, 255}, // 3
    {255, 208, 0},   // 4 ignored
    {255, 255, 255}, // 5
    {255, 255, 255}, // 6
    {255, 255, 255}, // 7
    {255, 0, 255},   // 8 grown
};

} // namespace

MaskFormat mask_format_of(const char *path) {
  if (ends_with(path, ".fits") || ends_with(path, ".fit") || ends_with(path, ".fts")) return MaskFormat::fits;
  if (ends_with(path, ".npy")) return MaskFormat::npy;
  if (ends_with(path, ".png")) return MaskFormat::png;
  if (ends_with(path, ".pgm")) return MaskFormat::pgm;
  if (ends_with(path, ".txt")) return MaskFormat::text;
  return MaskFormat::unknown;
}

std::vector<uint8_t> field_flags(const double *values, int rows, int cols, const int *positions, int n_positions,
                                 const int *ignored, int n_ignored) {
  std::vector<uint8_t> flags;
  try {
    flags.assign(size_t(rows) * size_t(cols), mask_kept);
  } catch (const std::bad_alloc &) {
    vx::out_of_memory(": cannot allocate the mask of %d x %d values\n", rows, cols);
  }
  for (int k = 0; k < n_positions; k++) {
    // Positions run down the columns while flags run along the rows. With 3 rows and 4 columns, p
    // = 7 is row 1, column 2, and lands at 1 * 4 + 2 = 6.
    const int p = positions[k];
    flags[size_t(p % rows) * size_t(cols) + size_t(p / rows)] =
        std::isfinite(values[p]) ? mask_outlier : mask_nonfinite;
  }
  // Runs last, so a position in both lists ends up as ignored.
  for (int k = 0; k < n_ignored; k++) {
    const int p = ignored[k];
    flags[size_t(p % rows) * size_t(cols) + size_t(p / rows)] = mask_ignored;
  }
  return flags;
}

bool write_mask(const char *path, MaskFormat format, const std::vector<uint8_t> &flags, int rows, int cols,
                const MaskSummary &summary) {
  PictureFile file;
  if (!file.open(path)) return false;
  // Flags are already in row order, one byte each, so a row is a plain copy of cols bytes. The
  // lambda holds references and must not outlive this call.
  const RowFill row = [&](int r, void *dst) {
    std::memcpy(dst, flags.data() + size_t(r) * size_t(cols), size_t(cols));
  };
  const FitsCard cards[] = {
      {"ALPHA", summary.alpha, false, "the Grubbs test's two-sided significance level"},
      {"N", double(summary.n), true, "values the test counts, NaN and ignored too"},
      {"GCRIT", summary.critical_value, false, "the test's critical value of G"},
      {"NOUTLIER", double(summary.outliers), true, "outliers (flag 1)"},
      {"NNONFIN", double(summary.nonfinite), true, "NaN and infinite values (flag 2)"},
      {"NIGNORED", double(summary.ignored), true, "ignored values (flag 4)"},
      {"NGROWN", double(summary.grown), true, "values grown around outliers (flag 8)"},
      {"LOCAL", double(summary.local), true, "window of the median the test ran against"},
  };
  // The cards of --grow and --local only where they were given.
  FitsCard given[8];
  int n_cards = 0;
  // A negative grown count or a zero window drops its card; a grown count of 0 is still written.
  for (const FitsCard &c : cards)
    if ((std::strcmp(c.key, "NGROWN") != 0 || summary.grown >= 0) &&
        (std::strcmp(c.key, "LOCAL") != 0 || summary.local))
      given[n_cards++] = c;
  bool ok = false;
  errno = 0;
  switch (format) {
  case MaskFormat::fits: ok = write_fits(file.stream(), Sample::u8, rows, cols, row, given, n_cards); break;
  case MaskFormat::npy: ok = write_npy(file.stream(), Sample::u8, rows, cols, row); break;
  case MaskFormat::png: ok = write_palette_png(file.stream(), rows, cols, row, mask_colours, 9); break;
  case MaskFormat::pgm: ok = write_pgm(file.stream(), rows, cols, row); break;
  case MaskFormat::text: ok = write_text(file.stream(), Sample::u8, rows, cols, row); break;
  case MaskFormat::unknown: errno = EINVAL; break;
  }
  if (!ok) {
    // The error is saved before abandon, whose own calls could change errno, and put back for the
    // caller's message. Abandoning also has to precede the out-of-memory stop, which ends the
    // program.
    const int err = errno ? errno : EIO;
    file.abandon();
    if (err == ENOMEM) vx::out_of_memory(": cannot make the mask %s\n", path);
    errno = err;
    return false;
  }
  return file.commit();
}
