/* Text parsing of numbers, vectors and matrices. */
#ifndef VEXARO_IO_PARSE_H
#define VEXARO_IO_PARSE_H

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_IO_PARSE_H */
