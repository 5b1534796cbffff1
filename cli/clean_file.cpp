// The --clean file (clean_file.hpp). The values are gathered row by row
// from the column-order field as each writer asks for them, so that the
// field is not copied.
#include "cli/clean_file.hpp"

#include <strings.h>

#include <cerrno>
#include <cstring>

#include "cli/mask_arrays.hpp"
#include "cli/picture_file.hpp"
#include "toolkit/core.hpp"

// Writes a cleaned field in the format its path's ending names, falling back on the input's
// format. write_clean settles the format before it opens the file, then gives the matching writer
// a callback that fills one row at a time. The file ends in commit when that writer succeeds and
// in abandon when it fails.
const char clean_endings[] = ".fits, .npy, .tif, .tiff or .txt";

namespace {

bool ends_with(const char *s, const char *ending) {
  const size_t n = std::strlen(s), k = std::strlen(ending);
  // The length test comes first because s + n - k would point before s for a short path. Case is
  // ignored, so "A.FITS" matches.
  return n >= k && strcasecmp(s + n - k, ending) == 0;
}

} // namespace

CleanFormat clean_format_for(const char *path, FieldFormat input_format) {
  if (ends_with(path, ".fits") || ends_with(path, ".fit") || ends_with(path, ".fts")) return CleanFormat::fits;
  if (ends_with(path, ".npy")) return CleanFormat::npy;
  if (ends_with(path, ".tif") || ends_with(path, ".tiff")) return CleanFormat::tiff;
  if (ends_with(path, ".txt")) return CleanFormat::text;
  switch (input_format) {
  case FieldFormat::text: return CleanFormat::text;
  case FieldFormat::fits: return CleanFormat::fits;
  case FieldFormat::npy: return CleanFormat::npy;
  case FieldFormat::tiff: return CleanFormat::tiff;
  case FieldFormat::png:
  case FieldFormat::pgm: return CleanFormat::none;
  }
  return CleanFormat::none;
}

bool write_clean(const char *path, const double *values, int rows, int cols, FieldFormat input_format, bool float32) {
  const CleanFormat format = clean_format_for(path, input_format);
  if (format == CleanFormat::none) {
    errno = EINVAL;
    return false;
  }
  PictureFile file;
  if (!file.open(path)) return false;
  const Sample sample = float32 ? Sample::f32 : Sample::f64;
  // Row r starts at values + r and steps by rows: with 3 rows, row 1 reads elements 1, 4, 7.
  const RowFill row = [&](int r, void *dst) {
    const double *v = values + r;
    if (float32) {
      float *out = static_cast<float *>(dst);
      for (int c = 0; c < cols; c++, v += rows) out[c] = float(*v);
    } else {
      double *out = static_cast<double *>(dst);
      for (int c = 0; c < cols; c++, v += rows) out[c] = *v;
    }
  };
  bool ok = false;
  // Cleared so that an older error is not reported as this write's; a failure that sets none
  // becomes EIO below.
  errno = 0;
  switch (format) {
  case CleanFormat::text: ok = write_text(file.stream(), sample, rows, cols, row); break;
  case CleanFormat::fits: ok = write_fits(file.stream(), sample, rows, cols, row, nullptr, 0); break;
  case CleanFormat::npy: ok = write_npy(file.stream(), sample, rows, cols, row); break;
  case CleanFormat::tiff: ok = write_tiff(file.stream(), sample, rows, cols, row); break;
  case CleanFormat::none: break;
  }
  if (!ok) {
    // Saved first, since abandon may change errno; abandon must precede out_of_memory, which ends
    // the program.
    const int err = errno ? errno : EIO;
    file.abandon();
    if (err == ENOMEM) vx::out_of_memory(": cannot make the cleaned field %s\n", path);
    errno = err;
    return false;
  }
  return file.commit();
}
