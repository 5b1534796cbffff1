/* PNM image files: headers of types P1 to P6 read, 8-bit graymaps read and written. */
#ifndef VEXARO_IO_PNM_H
#define VEXARO_IO_PNM_H

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_PNM_H */
