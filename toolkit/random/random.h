/* The Mersenne Twister generator and the uniform, normal and discrete variates built on it.
 *
 * One process-wide MT19937 stream serves every variate. Nothing seeds it at
 * start-up: a draw made before any seeding uses the default seed 5489. The
 * state is unprotected; use the generator from one thread at a time. */
#ifndef VEXARO_RANDOM_RANDOM_H
#define VEXARO_RANDOM_RANDOM_H

#include "../mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The generator. */
void mt19937_srand(uint32_t seed);
/* An empty key (length 0) mixes in zero words. */
void mt19937_srand_by_array(const uint32_t *key, unsigned length);
void mt19937_next_state(void);
uint32_t mt19937_rand_int32(void); /* [0, 2^32 - 1] */
int mt19937_rand_int31(void);      /* [0, 2^31 - 1] */
double mt19937_rand_real1(void);   /* [0, 1] */
double mt19937_rand_real2(void);   /* [0, 1) */
double mt19937_rand_real3(void);   /* (0, 1) */
double mt19937_rand_res53(void);   /* [0, 1), 53-bit resolution */
double mt19937_rand(void);         /* [0, 1), as mt19937_rand_real2 */

/* Seeding for the toolkit: by a number, or by the wall clock's microseconds. */
void it_seed(int seed);
void it_randomize(void);

/* A uniform double in [0, 1). */
double it_rand(void);
/* A standard normal double (ziggurat method, 256 layers). */
double it_randn(void);
/* A double in [a, b) drawn by rejection from density(x, param), whose
 * maximum is expected at 0. Ends the program through it_error when the
 * density at 0 is not positive and finite, or when 10,000,000 candidates in
 * a row are rejected. */
double it_randpdf(double a, double b, double (*density)(double x, void *param), void *param);
/* An index k drawn with probability p[k]; length(p) when the probabilities
 * sum to no more than the uniform draw. */
int it_rand_memoryless(vec p);

#ifdef __cplusplus
}
#endif

#endif /* VEXARO_RANDOM_RANDOM_H */
