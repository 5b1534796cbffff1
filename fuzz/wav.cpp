// Fuzz target of the WAV readers: the input is the sound file. wav_info reads
// its header, mat_wav_read and imat_wav_read its samples. Both matrices must
// agree, be empty or have one row per channel and at most the header's count
// of samples, and hold values of the header's bit depth; neither may take
// more memory than the readers' bound for a file of this size.
#include <cstdint>

#include "harness.hpp"
#include "toolkit/io/wav.h"

namespace {

template <class T>
bool samples_ok(T **m, int (*height)(T **), int (*width)(T **), int channels, int bits, int samples) {
  int mh = height(m), mw = width(m);
  if (mh == 0 && mw == 0) return true;
  if (mh != channels || mw > samples || bits < 1 || bits > 32) return false;
  const double top = double(int64_t(1) << (bits - 1));
  for (int i = 0; i < mh; i++)
    for (int j = 0; j < mw; j++)
      if (!(m[i][j] >= -top && m[i][j] < top)) return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *path = fuzz::input_path(data, size);
  const char *problem = nullptr;
  fuzz::Outcome o = fuzz::run([&] {
    int channels = 0, rate = 0, bits = 0, samples = 0;
    if (wav_info(path, &channels, &rate, &bits, &samples) != 1) problem = "wav_info could not open the file";
    mat m = fuzz::bounded("mat_wav_read", size, [&] { return mat_wav_read(path); });
    imat im = fuzz::bounded("imat_wav_read", size, [&] { return imat_wav_read(path); });
    if (!m || !im) problem = "a sample reader could not open the file";
    else if (!samples_ok(m, mat_height, mat_width, channels, bits, samples) ||
             !samples_ok(im, imat_height, imat_width, channels, bits, samples))
      problem = "the samples do not fit the header";
    else if (mat_height(m) != imat_height(im) || mat_width(m) != imat_width(im))
      problem = "mat_wav_read and imat_wav_read disagree";
    else
      for (int i = 0; i < mat_height(m) && !problem; i++)
        for (int j = 0; j < mat_width(m); j++)
          if (m[i][j] != im[i][j]) problem = "mat_wav_read and imat_wav_read disagree";
    if (m) mat_delete(m);
    if (im) imat_delete(im);
  });
  if (!o.returned) fuzz::expect_fatal(o, fuzz::last_diagnostic(), {"vexaro: out of memory"});
  if (problem) fuzz::fail("%s\n", problem);
  return 0;
}
