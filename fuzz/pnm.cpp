// Fuzz target of the PNM readers: the input is the image file. pnm_type and
// pnm_info (with comment buffers of 0, 1 and 80 bytes) read its header,
// mat_pgm_read and imat_pgm_read its raster. Both matrices must agree, be
// empty or have the header's sizes, and hold bytes or -1; a comment must stay
// inside its buffer; and neither raster reader may take more memory than the
// readers' allowance grants a file of this size, whatever its header says.
#include <cstdint>
#include <cstring>

#include "harness.hpp"
#include "toolkit/io/pnm.h"

namespace {

template <class T> bool raster_ok(T **m, int (*height)(T **), int (*width)(T **), int h, int w) {
  int mh = height(m), mw = width(m);
  if (mh == 0 && mw == 0) return true;
  if (mh != h || mw != w) return false;
  for (int i = 0; i < mh; i++)
    for (int j = 0; j < mw; j++)
      if (!(m[i][j] >= -1 && m[i][j] <= 255)) return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *path = fuzz::input_path(data, size);
  const char *problem = nullptr;
  fuzz::Outcome o = fuzz::run([&] {
    char type = pnm_type(path), t = 0;
    int w = 0, h = 0, max = 0;
    char comment[96];
    for (int room : {0, 1, 80}) {
      std::memset(comment, 'x', sizeof comment);
      if (pnm_info(path, &t, &w, &h, &max, comment, room) != 1) problem = "pnm_info could not open the file";
      for (size_t k = size_t(room); k < sizeof comment; k++)
        if (comment[k] != 'x') problem = "a comment was stored past its buffer";
      if (t != type) problem = "pnm_type and pnm_info disagree";
    }
    mat m = fuzz::bounded("mat_pgm_read", size, [&] { return mat_pgm_read(path); });
    imat im = fuzz::bounded("imat_pgm_read", size, [&] { return imat_pgm_read(path); });
    if (!m || !im) problem = "a raster reader could not open the file";
    else if (!raster_ok(m, mat_height, mat_width, h, w) || !raster_ok(im, imat_height, imat_width, h, w))
      problem = "a raster has other sizes than its header or values outside -1..255";
    else
      for (int i = 0; i < mat_height(m) && !problem; i++)
        for (int j = 0; j < mat_width(m); j++)
          if (m[i][j] != im[i][j]) problem = "mat_pgm_read and imat_pgm_read disagree";
    if (m) mat_delete(m);
    if (im) imat_delete(im);
  });
  if (!o.returned) fuzz::expect_fatal(o, fuzz::last_diagnostic(), {"vexaro: out of memory"});
  if (problem) fuzz::fail("%s\n", problem);
  return 0;
}
