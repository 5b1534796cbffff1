// One run of outlier_sieve once its command line is read, for the entry
// point and the whole-run benchmark.
#ifndef VEXARO_CLI_RUN_HPP
#define VEXARO_CLI_RUN_HPP

#include "cli/options.hpp"
#include "cli/out_buffer.hpp"

// Runs the analysis the options ask for, the report through out; the exit
// status (0, or 1 when the report, the trace or a picture could not be
// written; a field that cannot be read ends the program with its message and
// status 1).
int run_analysis(const RunOptions &o, OutBuffer *out);

// Writes what out holds; false (with the message on standard error) when it
// could not be written.
bool finish_output(OutBuffer *out);

#endif // VEXARO_CLI_RUN_HPP
