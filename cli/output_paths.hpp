// The check of the output files' paths (the pictures, the mask and the
// cleaned field), made on the command line's result before any work: an
// output may not overwrite the field it is made from or the --ignore file,
// no two outputs may name one file, and each picture's path ends in its
// format's suffix.
#ifndef VEXARO_CLI_OUTPUT_PATHS_HPP
#define VEXARO_CLI_OUTPUT_PATHS_HPP

#include <cstddef>

#include "cli/options.hpp"

// true when o's --plot, --map, --mask and --clean paths may be written; else false with the
// one line naming the problem in message (n bytes, no line end).
bool output_paths_ok(const RunOptions &o, char *message, size_t n);

#endif // VEXARO_CLI_OUTPUT_PATHS_HPP
