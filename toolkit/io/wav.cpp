// WAV sound files: the canonical header's reader and writer with their checks,
// the sample rounding of the double writer, and the named readers and
// writers as thin wrappers over the templates of wav.hpp.
#include <climits>
#include <cstdio>

#include "wav.h"
#include "wav.hpp"

namespace vx {

// Little-endian unsigned reads; every byte missing at the end of the file is
// reported and reads as 0.
static uint32_t wav_read8(FILE *f) {
  int c = std::fgetc(f);
  if (c == EOF) {
    it_warning("unexpected end of file\n");
    return 0;
  }
  return uint32_t(c);
}
static uint32_t wav_read16(FILE *f) {
  uint32_t lo = wav_read8(f);
  return lo | wav_read8(f) << 8;
}
static uint32_t wav_read32(FILE *f) {
  uint32_t lo = wav_read16(f);
  return lo | wav_read16(f) << 16;
}

static void wav_write16(byte *p, uint32_t x) {
  p[0] = byte(x);
  p[1] = byte(x >> 8);
}
static void wav_write32(byte *p, uint32_t x) {
  wav_write16(p, x);
  wav_write16(p + 2, x >> 16);
}

// A four-character tag as the 32-bit reader assembles it.
static constexpr uint32_t tag(const char (&s)[5]) {
  return uint32_t(byte(s[0])) | uint32_t(byte(s[1])) << 8 | uint32_t(byte(s[2])) << 16 | uint32_t(byte(s[3])) << 24;
}

static bool refuse(const char *message) {
  it_warning(message);
  return false;
}

bool wav_read_header(FILE *f, int *channels, int *rate, int *bits, int *samples) {
  *channels = *rate = *bits = *samples = 0;
  if (wav_read32(f) != tag("RIFF")) return refuse("Invalid format file: not a wav file\n");
  wav_read32(f);
  if (wav_read32(f) != tag("WAVE")) return refuse("Invalid format file: not a wav file\n");
  if (wav_read32(f) != tag("fmt ")) return refuse("Invalid format file: not a wav file\n");
  wav_read32(f);
  if (wav_read16(f) != 1) return refuse("WAV: unsupported compressed file\n");
  uint32_t c = wav_read16(f);
  if (c == 0) return refuse("Invalid format file: invalid number of channels\n");
  *channels = int(c);
  int32_t r = int32_t(wav_read32(f));
  if (r <= 0) return refuse("Invalid format file: invalid sampling rate\n");
  *rate = r;
  wav_read32(f);
  wav_read16(f);
  uint32_t b = wav_read16(f);
  if (b == 0 || b > 32) return refuse("Invalid format file: invalid number of bits per sample\n");
  *bits = int(b);
  if (wav_read32(f) != tag("data")) return refuse("Invalid format file: not a wav file\n");
  // A size beyond what an int counts is taken as the largest count; the
  // reader then takes only what the file holds.
  uint64_t count = wav_read32(f) / (uint64_t(c) * uint64_t(wav_bytes_per_sample(int(b))));
  *samples = count > uint64_t(INT_MAX) ? INT_MAX : int(count);
  return true;
}

bool wav_writable(int channels, int bits, int samples) {
  if (bits < 1 || bits > 32) return refuse("Invalid format file: invalid number of bits per sample\n");
  if (channels > 65535) return refuse("Invalid format file: invalid number of channels\n");
  uint64_t data = uint64_t(samples) * uint64_t(channels) * uint64_t(wav_bytes_per_sample(bits));
  if (data > uint64_t(UINT32_MAX) - 36) return refuse("Invalid format file: data too large for a wav file\n");
  return true;
}

bool wav_write_header(FILE *f, int channels, int rate, int bits, int samples) {
  uint32_t width = uint32_t(wav_bytes_per_sample(bits));
  uint32_t data = uint32_t(samples) * uint32_t(channels) * width;
  byte h[44];
  wav_write32(h, tag("RIFF"));
  wav_write32(h + 4, data + 36);
  wav_write32(h + 8, tag("WAVE"));
  wav_write32(h + 12, tag("fmt "));
  wav_write32(h + 16, 16);
  wav_write16(h + 20, 1);
  wav_write16(h + 22, uint32_t(channels));
  wav_write32(h + 24, uint32_t(rate));
  wav_write32(h + 28, uint32_t(channels) * uint32_t(rate) * width);
  wav_write16(h + 32, uint32_t(channels) * width);
  wav_write16(h + 34, uint32_t(bits));
  wav_write32(h + 36, tag("data"));
  wav_write32(h + 40, data);
  return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

// Rounds half away from zero and clamps to the signed range of the depth;
// NaN gives the int that the conversion of an out-of-range value gives.
static int sample_of(double v, int bits) {
  double top = double((int64_t(1) << (bits - 1)) - 1);
  if (v > 0) v = v + 0.5;
  else if (v < 0) v = v - 0.5;
  if (v < -1 - top) v = -1 - top;
  if (v > top) v = top;
  return to_int(v);
}
// Ints go to the file as they are; the sample writer keeps their low bytes.
static int sample_as_is(int x, int) { return x; }

} // namespace vx

extern "C" {

int wav_info(const char *path, int *channels, int *sampling_rate, int *bits_per_sample, int *samples_per_channel) {
  FILE *f = vx::open_read(path);
  if (!f) return 0;
  vx::wav_read_header(f, channels, sampling_rate, bits_per_sample, samples_per_channel);
  std::fclose(f);
  return 1;
}

mat mat_wav_read(const char *path) { return vx::wav_read<double>(path); }
imat imat_wav_read(const char *path) { return vx::wav_read<int>(path); }

void mat_wav_write(const char *path, mat m, int sampling_rate, int bits_per_sample) {
  vx::wav_write(path, m, sampling_rate, bits_per_sample, vx::sample_of);
}
void imat_wav_write(const char *path, imat m, int sampling_rate, int bits_per_sample) {
  vx::wav_write(path, m, sampling_rate, bits_per_sample, vx::sample_as_is);
}

} // extern "C"
