// The check of the pictures' paths, made on the command line's result before
// any work: a picture may not overwrite the field it is drawn from, the two
// pictures may not name one file, and each path ends in its format's suffix.
#ifndef VEXARO_CLI_OUTPUT_PATHS_HPP
#define VEXARO_CLI_OUTPUT_PATHS_HPP

#include <cstddef>

#include "cli/options.hpp"

// true when o's --plot and --map paths may be written; else false with the
// one line naming the problem in message (n bytes, no line end).
bool output_paths_ok(const RunOptions &o, char *message, size_t n);

#endif // VEXARO_CLI_OUTPUT_PATHS_HPP
