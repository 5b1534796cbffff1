// outlier_sieve: reads a 2-D field of reals from a text file, fits a Gaussian
// to its histogram and finds its outliers with an iterative Grubbs test, and
// writes the report on standard output (as text, or as JSON with --json),
// with pictures of the fit and of the field when asked (run.cpp). This file
// reads the command line and answers help, version and usage itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "cli/options.hpp"
#include "cli/out_buffer.hpp"
#include "cli/run.hpp"
#include "engine/engine.hpp"
#include "engine/out_of_memory.hpp"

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

int run_command_line(int argc, char **argv) {
  hold_standard_descriptors();
  out_init(&g_out, 1);

  RunOptions o;
  char message[512];
  switch (parse_command_line(argc, argv, &o, message, sizeof message)) {
  case CliAction::help: return print_text(help_text);
  case CliAction::version: return print_text(version_text);
  case CliAction::bare_usage: return print_text(bare_usage_text);
  case CliAction::bad_option: std::fprintf(stderr, "outlier_sieve: %s\n%s", message, usage_line); return 2;
  case CliAction::bad_argument: std::printf("%s\n", message); return 1;
  case CliAction::bad_setting: std::fprintf(stderr, "outlier_sieve: %s\n", message); return 1;
  case CliAction::run: break;
  }

  return run_analysis(o, &g_out);
}

} // namespace

// The nothrow forms of new, on malloc. The C++ library's own ones call the
// throwing form and catch its std::bad_alloc, and throwing takes memory too:
// when even the runtime's reserve for exceptions could not be had, they end
// the program through std::terminate instead of returning null. The blocks
// are released by the library's delete, which gives them back with free().
// AddressSanitizer brings its own new and delete, which tell the two apart.
#if !defined(__SANITIZE_ADDRESS__)
void *operator new(size_t bytes, const std::nothrow_t &) noexcept { return std::malloc(bytes ? bytes : 1); }
void *operator new[](size_t bytes, const std::nothrow_t &) noexcept { return std::malloc(bytes ? bytes : 1); }
#endif

// Every allocation of the run is checked where it is made; a std::bad_alloc
// of a standard container that still reaches this point ends the program the
// same way, with the out-of-memory message and exit status 1.
int main(int argc, char **argv) {
  return or_out_of_memory("the run's storage", [&] { return run_command_line(argc, argv); });
}
