/* Raw binary vector and matrix records with 4-byte counts, and packed bit files. */
#ifndef VEXARO_IO_BINFILE_H
#define VEXARO_IO_BINFILE_H

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_BINFILE_H */
