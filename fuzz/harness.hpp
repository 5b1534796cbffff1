// What every fuzz target shares: a run of toolkit code in which a call of
// exit() comes back to the target instead of ending the process, with the
// memory that code still held released; the memory a run holds, measured;
// the toolkit's standard output and standard error caught in memory so that a
// target can check the message of a fatal path; and a file holding the input,
// for readers that take a path.
#ifndef VEXARO_FUZZ_HARNESS_HPP
#define VEXARO_FUZZ_HARNESS_HPP

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace fuzz {

// How a guarded run ended: the body returned, or it called exit(status).
struct Outcome {
  bool returned;
  int status;
};

// Runs body() with exit() turned into a return from run(). Nothing with a
// destructor may live on the body's own frame: a fatal path leaves it without
// unwinding.
Outcome run_body(void (*body)(void *), void *ctx);
template <class F> Outcome run(F &&body) {
  return run_body([](void *f) { (*static_cast<std::remove_reference_t<F> *>(f))(); }, &body);
}

// What the toolkit wrote to standard output during the last run (its first
// bytes), and the last diagnostic it wrote to standard error: the text from
// the last write that began with "## " or "vexaro: " (its first bytes).
std::string_view out_text();
std::string_view last_diagnostic();

// A fault that the sanitizers cannot see: prints the target's finding on the
// real standard error and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Memory of the current run: the bytes of the blocks that the fuzzing thread
// allocated and has not yet freed (frees of older blocks count against them),
// and the most they came to since the run began or since restart_peak(),
// which lets a target measure one call of several.
size_t held_bytes();
size_t peak_bytes();
void restart_peak();

// The most memory one call of a reader may take for an input of `size`
// bytes: the readers' allowance for what a short input lacks, 64 bytes per
// input byte for what it shows (its elements, their rows, the reader's
// buffer) and 64 KiB for the stream itself.
size_t reader_bound(size_t size);

// Runs call() and reports a finding when the memory it took at its most
// exceeds reader_bound(size); returns what call() returned.
template <class F> auto bounded(const char *what, size_t size, F &&call) {
  size_t base = held_bytes();
  restart_peak();
  auto r = call();
  size_t took = peak_bytes() - base;
  if (took > reader_bound(size)) fail("%s took %zu bytes at its most for a %zu-byte input\n", what, took, size);
  return r;
}

// Stores the bytes as the whole content of the input file and returns its
// path; the same path serves every call.
const char *input_path(const uint8_t *data, size_t size);

// A fatal path must end with status 1 after its own message: checks that the
// run ended through exit(1) and that `text` (out_text() or last_diagnostic())
// starts with one of the given texts.
void expect_fatal(const Outcome &o, std::string_view text, std::initializer_list<std::string_view> starts);

} // namespace fuzz

#endif // VEXARO_FUZZ_HARNESS_HPP
