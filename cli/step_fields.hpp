// The fields of one Grubbs iteration as the reports give them, described once
// for the trace lines (cli/report_text.cpp) and the JSON document's trace
// entries (cli/report_json.cpp), which both walk this description: each field
// with its label in a trace line, its key in the JSON document and its value,
// in the order both give them, and last whether the candidate was taken.
#ifndef VEXARO_CLI_STEP_FIELDS_HPP
#define VEXARO_CLI_STEP_FIELDS_HPP

#include "engine/engine.hpp"

// Calls f.integer(label, key, v) or f.real(label, key, v) for every field of
// a plain iteration (--trace=exact), then f.taken(s.taken).
template <class F> void step_fields(const GrubbsStep &s, F &f) {
  f.integer("iteration=", "iteration", s.iteration);
  f.integer("in_play=", "in_play", s.in_play);
  f.real("mean=", "mean", s.mean);
  f.real("sd=", "sd", s.sd);
  f.integer("position=", "position", s.position);
  f.real("value=", "value", s.value);
  f.real("G=", "g", s.g);
  f.real("G_crit=", "g_crit", s.g_crit);
  f.taken(s.taken);
}

// The same for an iteration as the fast test decided it (--trace): the bounds
// on G in place of G, and no mean or standard deviation.
template <class F> void step_fields(const GrubbsDecision &s, F &f) {
  f.integer("iteration=", "iteration", s.iteration);
  f.integer("in_play=", "in_play", s.in_play);
  f.integer("position=", "position", s.position);
  f.real("value=", "value", s.value);
  f.real("G>=", "g_low", s.g_low);
  f.real("G<=", "g_high", s.g_high);
  f.real("G_crit=", "g_crit", s.g_crit);
  f.taken(s.taken);
}

#endif // VEXARO_CLI_STEP_FIELDS_HPP
