/* WAV sound files: the canonical 44-byte header, PCM samples of 8 to 32 bits, one matrix row per channel. */
#ifndef VEXARO_IO_WAV_H
#define VEXARO_IO_WAV_H

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_WAV_H */
