// The Grubbs test's summary (N, the critical value, the iterations, the mean
// and standard deviation of the values in play at the last iteration) formed
// from the test's answer, on the tool's threads. The last mean and standard
// deviation are the plain iteration's: the values in play scaled by the power
// of two grubbs::scale_for gives for their largest magnitude, their
// sequential sum, the sequential sum of the squared deviations from the
// mean, both in position order; the two sums are shared among the threads
// with the same result bit for bit (engine/sequential_sum.hpp), where the
// test's own summary adds them on one thread. Plain form: the test's summary
// (outlier_sieve_summary), which the tests hold this to bit for bit.
#ifndef VEXARO_ENGINE_TEST_SUMMARY_HPP
#define VEXARO_ENGINE_TEST_SUMMARY_HPP

#include "engine/engine.hpp"

// The summary of the test that answered positions (ascending: every NaN and
// infinite position and the outliers) on the n values at values, at level
// alpha.
GrubbsSummary summary_of_answer(const double *values, int n, double alpha, const int *positions, int n_positions);

// Whether summary_of_answer on n values is worth its passes on the tool's
// threads: it does about 1.7 times the work of the test's own summary (three
// passes where the test makes two), so it pays from three workers on; on
// fewer the test's own summary is the quicker.
bool summary_of_answer_pays(int n);

#endif // VEXARO_ENGINE_TEST_SUMMARY_HPP
