// What every fuzz target shares: a run of toolkit code in which a call of
// exit() comes back to the target instead of ending the process, with the
// memory that code still held released; the toolkit's standard output and
// standard error caught in memory so that a target can check the message of a
// fatal path; and a file holding the input, for readers that take a path.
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

// Stores the bytes as the whole content of the input file and returns its
// path; the same path serves every call.
const char *input_path(const uint8_t *data, size_t size);

// A fault that the sanitizers cannot see: prints the target's finding on the
// real standard error and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A fatal path must end with status 1 after its own message: checks that the
// run ended through exit(1) and that `text` (out_text() or last_diagnostic())
// starts with one of the given texts.
void expect_fatal(const Outcome &o, std::string_view text, std::initializer_list<std::string_view> starts);

} // namespace fuzz

#endif // VEXARO_FUZZ_HARNESS_HPP
