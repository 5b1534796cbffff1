/* The Mersenne Twister generator and the uniform, normal and discrete variates built on it. */
#ifndef VEXARO_RANDOM_RANDOM_H
#define VEXARO_RANDOM_RANDOM_H

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_RANDOM_RANDOM_H */
