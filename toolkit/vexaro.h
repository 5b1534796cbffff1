/* The umbrella header of the vexaro toolkit: vectors, matrices, diagnostics
 * and printing, text parsing, file formats and random generation. The fitter
 * has its own header, vexaro/fit/fit.h. */
#ifndef VEXARO_VEXARO_H
#define VEXARO_VEXARO_H

#include "io/binfile.h"
#include "io/io.h"
#include "io/parse.h"
#include "io/pnm.h"
#include "io/wav.h"
#include "mat.h"
#include "random/random.h"
#include "vec.h"

#endif /* VEXARO_VEXARO_H */
