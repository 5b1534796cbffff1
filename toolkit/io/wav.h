/* WAV sound files: the canonical 44-byte header, PCM samples of 8 to 32 bits, one matrix row per channel. */
#ifndef VEXARO_IO_WAV_H
#define VEXARO_IO_WAV_H

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the header into the four fields (zeros from where it stopped being
 * valid on). Returns 1 if the file was opened, 0 if not. */
int wav_info(const char *path, int *channels, int *sampling_rate, int *bits_per_sample, int *samples_per_channel);

/* One matrix row per channel, one column per sample instant, values in the
 * units of the file; an empty matrix when the header is invalid; NULL when the
 * file cannot be opened. */
mat mat_wav_read(const char *path);
imat imat_wav_read(const char *path);

/* Writes the rows as channels at the given rate and bit depth (1 to 32):
 * doubles are rounded half away from zero and clamped to the signed range of
 * the depth, ints are written as they are, their low bytes reaching the file. */
void mat_wav_write(const char *path, mat m, int sampling_rate, int bits_per_sample);
void imat_wav_write(const char *path, imat m, int sampling_rate, int bits_per_sample);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_WAV_H */
