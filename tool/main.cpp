// outlier_sieve: reads a 2-D field of reals from a text file, fits a Gaussian
// to its histogram and finds its outliers with an iterative Grubbs test, and
// writes the report on standard output (as text, or as JSON with --json),
// with pictures of the fit and of the field when asked (run.cpp). This file
// reads the command line and answers help, version and usage itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "options.hpp"
#include "out_buffer.hpp"
#include "tool.hpp"

namespace {

OutBuffer g_out;

// A standard descriptor that the caller closed is held by /dev/null opened the
// other way round, so that reading or writing it still fails as on a closed
// descriptor, and no file opened later takes its number.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got != fd && got >= 0) close(got);
  }
}

int print_text(const char *text) {
  out_str(&g_out, text);
  return finish_output(&g_out) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  hold_standard_descriptors();
  out_init(&g_out, 1);

  RunOptions o;
  char message[512];
  switch (parse_command_line(argc, argv, &o, message, sizeof message)) {
  case CliAction::help:
    return print_text(help_text);
  case CliAction::version:
    return print_text(version_text);
  case CliAction::bare_usage:
    return print_text(bare_usage_text);
  case CliAction::bad_option:
    std::fprintf(stderr, "outlier_sieve: %s\n%s", message, usage_line);
    return 2;
  case CliAction::bad_argument:
    std::printf("%s\n", message);
    return 1;
  case CliAction::run:
    break;
  }

  return run_analysis(o, &g_out);
}
