/* The vexaro least-squares fitter: bounded Levenberg-Marquardt minimisation of
 * a sum of squared residuals. */
#ifndef VEXARO_FIT_FIT_H
#define VEXARO_FIT_FIT_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_FIT_FIT_H */
