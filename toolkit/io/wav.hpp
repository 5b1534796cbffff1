// Internal templates of the WAV reader and writer, written once for the
// matrix kinds that hold sound (mat and imat), and the header and sample
// steps they share. Never installed.
#ifndef VEXARO_IO_WAV_HPP
#define VEXARO_IO_WAV_HPP

#include <cstdint>
#include <cstdio>

#include "../core.hpp"
#include "io.h"
#include "stream.hpp"

namespace vx {

// Reads the canonical header; false (after a warning) when a field breaks its
// rule. The fields hold what passed, zeros from the failing one on.
bool wav_read_header(FILE *f, int *channels, int *rate, int *bits, int *samples);
// The 44-byte header of a file of `samples` instants.
bool wav_write_header(FILE *f, int channels, int rate, int bits, int samples);
// Checks what the writer is asked for before a file is created; false after a
// warning when the depth is outside 1..32 or the sizes do not fit the header.
bool wav_writable(int channels, int bits, int samples);

inline int wav_bytes_per_sample(int bits) { return (bits + 7) / 8; }

// 8-bit samples are offset by 128; the others are two's complement,
// left-justified in whole bytes, least significant byte first.
inline int wav_read_sample(const byte *p, int bits) {
  int n = wav_bytes_per_sample(bits);
  if (bits == 8) return int(p[0]) - 128;
  uint32_t u = 0;
  for (int k = 0; k < n; k++) u |= uint32_t(p[k]) << (8 * k);
  return int32_t(u << (32 - 8 * n)) >> (32 - bits);
}
inline void wav_write_sample(byte *p, int x, int bits) {
  int n = wav_bytes_per_sample(bits);
  uint32_t u = bits == 8 ? uint32_t(x) + 128u : uint32_t(x) << (8 * n - bits);
  for (int k = 0; k < n; k++) p[k] = byte(u >> (8 * k));
}

// The data part holds fewer instants than the header says when the recording
// was cut short or the size is forged: the whole instants there are are read
// and the shortfall is reported once. Nothing is padded, so the matrix is
// what the file shows but for its rows when no instant arrived (at most 65535
// channels, about 3 MB, within the readers' allowance, which is checked all
// the same).
template <class T> T **wav_read(const char *path) {
  FILE *f = open_read(path);
  if (!f) return nullptr;
  int channels, rate, bits, samples;
  if (!wav_read_header(f, &channels, &rate, &bits, &samples)) {
    std::fclose(f);
    return new_mat<T>(0, 0);
  }
  int width = wav_bytes_per_sample(bits);
  uint64_t frame = uint64_t(channels) * uint64_t(width);
  Bytes data;
  read_bytes(f, uint64_t(samples) * frame, data);
  std::fclose(f);
  if (data.size / frame < uint64_t(samples)) {
    it_warning("unexpected end of file\n");
    samples = int(data.size / frame);
  }
  if (!may_make_matrix(sizeof(T), channels, samples, uint64_t(channels) * uint64_t(samples))) return new_mat<T>(0, 0);
  T **m = new_mat<T>(channels, samples);
  const byte *p = data.data;
  for (int j = 0; j < samples; j++)
    for (int c = 0; c < channels; c++, p += width) m[c][j] = T(wav_read_sample(p, bits));
  return m;
}

// Instants are written in order, each with one sample per channel; to_sample
// turns an element into the integer that goes into the file.
template <class T, class F> void wav_write(const char *path, T *const *m, int rate, int bits, F to_sample) {
  int channels = vx::height(m), samples = vx::width(m);
  if (!wav_writable(channels, bits, samples)) return;
  FILE *f = open_create(path);
  if (!f) return;
  bool ok = wav_write_header(f, channels, rate, bits, samples);
  int width = wav_bytes_per_sample(bits);
  size_t room = read_chunk - read_chunk % size_t(width), used = 0;
  Bytes out;
  out.data = static_cast<byte *>(grow_or_stop(nullptr, room));
  for (int j = 0; j < samples && ok; j++)
    for (int c = 0; c < channels && ok; c++) {
      wav_write_sample(out.data + used, to_sample(m[c][j], bits), bits);
      used += size_t(width);
      if (used == room) {
        ok = std::fwrite(out.data, 1, used, f) == used;
        used = 0;
      }
    }
  if (ok && used > 0) ok = std::fwrite(out.data, 1, used, f) == used;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) it_warning("Unable to write file %s\n", path);
}

} // namespace vx

#endif // VEXARO_IO_WAV_HPP
