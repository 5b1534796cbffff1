// The Grubbs test written the plain way, every step as it reads: the values
// in play rebuilt each iteration, their mean, the deviations from it, the sum
// of the squared deviations, G against the critical value of the whole length.
// It is the reference the fast form (grubbs.cpp) is held to, and it reports
// each iteration's figures for a trace. It is the plain form of the test's
// choices (grubbs_plain_choices.cpp) with the default ones: two sides, no
// cap, the critical value of the whole length; one loop serves both.
//
// Each iteration works on the values in play multiplied by a power of two that
// brings their largest finite magnitude near 1 (grubbs::scale_for), chosen
// afresh from the values still in play, so that no square of a deviation
// overflows or underflows where the unit alone would make it, also after the
// largest values have been taken out; the figures it reports are scaled back
// to the values' own unit. Infinite values, like NaN, are out of play from the
// start and listed among the result.
#include "engine/engine.hpp"
#include "engine/grubbs_choices.hpp"

ivec outlier_sieve_plain(vec values, double alpha, std::vector<int> *order, std::vector<GrubbsStep> *steps) {
  return outlier_sieve_plain_choices(values, alpha, GrubbsChoices{}, order, steps, nullptr);
}
