// The fuzz targets' shared support: exit() turned into a return while toolkit
// code runs, the release of what that code held when it took such a fatal
// path, the measure of what a run holds, the capture of its standard output
// and standard error, and the input file.
//
// Why a fatal path comes back to the target. The toolkit's errors (it_error,
// the printer's unrecognized-type stop) and the tool's loader end the process
// with exit(1); that is their specified behaviour, not a fault, and the fuzzer
// has to be able to reach it many times a second without counting it as a
// crash. Every target is linked with -Wl,--wrap=exit, so each call of exit()
// in the code under test reaches __wrap_exit below. While a guarded run is in
// progress it records the status and longjmp()s back to run_body(), which then
// reports the fatal outcome to the target; outside a run it is the real exit().
// atexit handlers cannot do this: once exit() has started they are called on
// the way out and the process ends whatever they do. Forking per input would be
// sound too, but is hundreds of times slower.
//
// The frames between run_body() and exit() are left without unwinding. They
// are the toolkit's own, called from C interfaces; what leaving them skips is
// the release of the memory they held, which a process that exits is allowed
// to leave behind. The harness makes up for it so that the leak check stays
// meaningful for the paths that return:
//  - While a run is in progress, the sanitizer allocator's hook lists every
//    block allocated on the fuzzing thread.
//  - When the run ends through exit(), each listed block that is still live
//    (the allocator knows) is released with free(). Global operator new and
//    delete are replaced below by malloc and free, so every block of the
//    process is a malloc block and free() is the right release for all of
//    them (a std::string that a fatal path left behind, too). The price is
//    that a new/free mismatch goes unseen here; the sanitizer build of the
//    test suite still reports it.
//  - A fatal path must not leave a file open: its FILE would be among the
//    blocks released. The harness checks that no descriptor was left open and
//    reports a finding otherwise.
//  - Nothing of the C library may be allocated lazily inside a run: the
//    capture streams are unbuffered and the printer's output stream has a
//    static buffer, so no stdio buffer is created there.
// libFuzzer's leak check (it runs LeakSanitizer whenever an input allocated
// more blocks than it freed) thus sees balanced fatal inputs, and reports the
// real leaks of the paths that return.
#include "harness.hpp"

#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "toolkit/io/stream.hpp"

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status);

namespace fuzz {
namespace {

// ---- blocks allocated during a run ----

// The address of every block allocated on the fuzzing thread during the run,
// in order. A block freed during the run stays listed; the allocator tells
// which addresses still hold a live block when the list is needed, which is
// only on a fatal path.
constexpr size_t max_blocks = size_t(1) << 22;
uintptr_t allocated[max_blocks];
size_t n_allocated = 0;
bool overflowed = false;
bool tracking = false;
thread_local bool fuzzing_thread = false;

// Bytes held by the run's blocks, and their most since the run began.
int64_t held = 0, peak = 0;

void on_malloc(const volatile void *ptr, size_t size) {
  if (!tracking || !fuzzing_thread || ptr == nullptr) return;
  held += int64_t(size);
  if (held > peak) peak = held;
  if (n_allocated == max_blocks) {
    overflowed = true;
    return;
  }
  allocated[n_allocated++] = reinterpret_cast<uintptr_t>(ptr);
}

// The block is still allocated while the hook runs, so its size can be asked.
void on_free(const volatile void *ptr) {
  if (!tracking || !fuzzing_thread || ptr == nullptr) return;
  held -= int64_t(__sanitizer_get_allocated_size(const_cast<const void *>(ptr)));
}

// Frees every block of the run that is still live. An address can be listed
// twice when a block was freed and its address reused; it is freed once.
void release_blocks() {
  std::sort(allocated, allocated + n_allocated);
  size_t n = size_t(std::unique(allocated, allocated + n_allocated) - allocated);
  for (size_t k = 0; k < n; k++) {
    void *p = reinterpret_cast<void *>(allocated[k]);
    if (__sanitizer_get_ownership(p)) std::free(p);
  }
}

// ---- capture of standard output and standard error ----

struct Capture {
  char head[4096];
  size_t head_len;
  char diag[1024];
  size_t diag_len;
  bool line_start;
};
Capture out_cap, err_cap;
FILE *real_err = nullptr;
bool echo = false;

bool begins(const char *buf, size_t n, const char *prefix) {
  size_t k = std::strlen(prefix);
  return n >= k && std::memcmp(buf, prefix, k) == 0;
}

// Keeps the first bytes of the run's output, and the bytes from the last
// write that opens a diagnostic line on.
ssize_t capture_write(void *cookie, const char *buf, size_t n) {
  Capture &c = *static_cast<Capture *>(cookie);
  size_t k = n < sizeof c.head - c.head_len ? n : sizeof c.head - c.head_len;
  std::memcpy(c.head + c.head_len, buf, k);
  c.head_len += k;
  if (c.line_start && (begins(buf, n, "## ") || begins(buf, n, "vexaro: "))) c.diag_len = 0;
  k = n < sizeof c.diag - c.diag_len ? n : sizeof c.diag - c.diag_len;
  std::memcpy(c.diag + c.diag_len, buf, k);
  c.diag_len += k;
  if (n != 0) c.line_start = buf[n - 1] == '\n';
  if (echo) std::fwrite(buf, 1, n, real_err);
  return ssize_t(n);
}

void reset(Capture &c) {
  c.head_len = 0;
  c.diag_len = 0;
  c.line_start = true;
}

FILE *capture_stream(Capture &c) {
  cookie_io_functions_t io = {nullptr, capture_write, nullptr, nullptr};
  FILE *f = fopencookie(&c, "w", io);
  if (!f || std::setvbuf(f, nullptr, _IONBF, 0) != 0) {
    std::perror("fuzz harness: capture stream");
    std::abort();
  }
  reset(c);
  return f;
}

// ---- the input file ----

int input_fd = -1;
char input_name[64];

int lowest_free_fd() {
  int fd = fcntl(input_fd, F_DUPFD, 0);
  if (fd >= 0) close(fd);
  return fd;
}

// ---- the guarded run ----

std::jmp_buf fatal_jump;
bool armed = false;
int fatal_status = 0;

void setup() {
  fuzzing_thread = true;
  real_err = stderr;
  const char *show = std::getenv("VEXARO_FUZZ_ECHO");
  echo = show && *show;
  // glibc's standard streams are variables that a program may set; the
  // sanitizers and libFuzzer write to descriptor 2 or to their own copy of
  // the old stream, so their reports are unaffected.
  stdout = capture_stream(out_cap);
  stderr = capture_stream(err_cap);
  input_fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (input_fd < 0) {
    std::perror("fuzz harness: memfd_create");
    std::abort();
  }
  std::snprintf(input_name, sizeof input_name, "/proc/self/fd/%d", input_fd);
  if (__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) == 0) {
    std::fputs("fuzz harness: cannot install the allocation hooks\n", real_err);
    std::abort();
  }
}

} // namespace

Outcome run_body(void (*body)(void *), void *ctx) {
  reset(out_cap);
  reset(err_cap);
  int free_fd = lowest_free_fd();
  overflowed = false;
  n_allocated = 0;
  held = peak = 0;
  tracking = true;
  if (setjmp(fatal_jump) != 0) {
    tracking = false;
    if (lowest_free_fd() != free_fd)
      fail("fuzz harness: a fatal path (exit status %d) left a file open\n", fatal_status);
    if (overflowed) fail("fuzz harness: a fatal path after more blocks than the harness lists\n");
    release_blocks();
    n_allocated = 0;
    return Outcome{false, fatal_status};
  }
  armed = true;
  body(ctx);
  armed = false;
  tracking = false;
  n_allocated = 0;
  return Outcome{true, 0};
}

size_t held_bytes() { return held > 0 ? size_t(held) : 0; }
size_t peak_bytes() { return peak > 0 ? size_t(peak) : 0; }
void restart_peak() { peak = held; }

size_t reader_bound(size_t size) { return size_t(vx::read_allowance) + 64 * size + (size_t(64) << 10); }

std::string_view out_text() { return std::string_view(out_cap.head, out_cap.head_len); }
std::string_view last_diagnostic() { return std::string_view(err_cap.diag, err_cap.diag_len); }

const char *input_path(const uint8_t *data, size_t size) {
  if (ftruncate(input_fd, 0) != 0 || (size != 0 && pwrite(input_fd, data, size, 0) != ssize_t(size))) {
    std::perror("fuzz harness: writing the input file");
    std::abort();
  }
  return input_name;
}

void fail(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(real_err, fmt, ap);
  va_end(ap);
  std::fflush(real_err);
  std::abort();
}

void expect_fatal(const Outcome &o, std::string_view text, std::initializer_list<std::string_view> starts) {
  if (o.returned) fail("expected a fatal path, the call returned\n");
  bool known = false;
  for (std::string_view s : starts) known = known || text.substr(0, s.size()) == s;
  if (o.status != 1 || !known)
    fail("fatal path with exit status %d and an unexpected message: \"%.*s\"\n", o.status, int(text.size()),
         text.data());
}

} // namespace fuzz

extern "C" void __wrap_exit(int status) {
  if (fuzz::armed && fuzz::fuzzing_thread) {
    fuzz::armed = false;
    fuzz::fatal_status = status;
    std::longjmp(fuzz::fatal_jump, 1);
  }
  __real_exit(status);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::setup();
  return 0;
}

// Global new and delete on malloc and free (see the top of the file).
namespace {
void *allocate(size_t n) {
  void *p = std::malloc(n != 0 ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void *allocate_aligned(size_t n, std::align_val_t a) {
  void *p = nullptr;
  size_t align = size_t(a) < sizeof(void *) ? sizeof(void *) : size_t(a);
  if (posix_memalign(&p, align, n != 0 ? n : 1) != 0) throw std::bad_alloc();
  return p;
}
} // namespace

void *operator new(size_t n) { return allocate(n); }
void *operator new[](size_t n) { return allocate(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return std::malloc(n != 0 ? n : 1); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return std::malloc(n != 0 ? n : 1); }
void *operator new(size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void *operator new[](size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
