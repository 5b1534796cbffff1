// The vector containers: the out-of-memory stop, the generic allocators
// behind every kind, vectors in blocks their owners grow, the empty constants, and the named container functions
// of the four vector kinds as thin wrappers over the templates of core.hpp.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.hpp"

namespace vx {

namespace {

// Who is ending the program for want of memory: nobody yet, the program's
// initial thread, or another thread.
enum Ending { nobody, initial_thread, other_thread };
std::atomic<int> ending{nobody};

thread_local bool unwinds = false;

} // namespace

bool out_of_memory_unwinds() { return unwinds; }
void set_out_of_memory_unwinds(bool on) { unwinds = on; }

// One line in one write, from one thread only: when several threads run out
// at once, the first to arrive ends the program and the others wait for it,
// so the message appears once and whole. The initial thread ends through
// exit(), as a single-threaded program always has (its standard streams are
// flushed, and a caller that wraps exit() can take over). Any other thread
// ends through _exit(): exit() would run the program's destructors while the
// initial thread still uses what they destroy. Standard output is flushed
// first in both cases, so that what the program printed before stays in
// front of the message. On a thread that unwinds, the line is thrown
// instead, and nothing is written or ended.
void out_of_memory(const char *detail, ...) {
  if (unwinds) {
    OutOfMemoryUnwind e;
    std::strcpy(e.text, "vexaro: out of memory");
    const size_t head = std::strlen(e.text);
    va_list ap;
    va_start(ap, detail);
    std::vsnprintf(e.text + head, sizeof e.text - head, detail, ap);
    va_end(ap);
    const size_t n = std::strlen(e.text);
    if (n > 0 && e.text[n - 1] == '\n') e.text[n - 1] = '\0';
    throw e;
  }
  const bool initial = gettid() == getpid();
  int before = nobody;
  if (!ending.compare_exchange_strong(before, initial ? initial_thread : other_thread) &&
      !(initial && before == initial_thread)) {
    for (;;) pause();
  }
  char text[320] = "vexaro: out of memory";
  const size_t head = std::strlen(text);
  va_list ap;
  va_start(ap, detail);
  std::vsnprintf(text + head, sizeof text - head, detail, ap);
  va_end(ap);
  std::fflush(stdout);
  const char *p = text;
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(2, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
  if (!initial) _exit(1);
  std::exit(1);
}

size_t block_bytes(size_t elem_size, size_t n) {
  if (elem_size != 0 && n > (size_t(-1) - block_head) / elem_size) return 0;
  return block_head + elem_size * n;
}

void *vec_in_block(void *block, size_t elem_size, int n) {
  void *v = static_cast<char *>(block) + block_head;
  vec_header *h = header(v);
  h->length = 0;
  h->length_max = n;
  h->block = block;
  h->elem_size = elem_size;
  return v;
}

void *vec_block_resize(void *v, int n) {
  const vec_header *h = header(v);
  const size_t bytes = block_bytes(h->elem_size, n > 0 ? size_t(n) : 0);
  if (bytes == 0) out_of_memory(": cannot allocate a vector of %d elements of %zu bytes\n", n, h->elem_size);
  void *grown = std::realloc(h->block, bytes);
  if (!grown) out_of_memory(": cannot allocate %zu bytes\n", bytes);
  void *r = static_cast<char *>(grown) + block_head;
  vec_header *g = header(r);
  g->block = grown;
  g->length_max = n;
  if (g->length > n) g->length = n;
  return r;
}

} // namespace vx

extern "C" {

const cplx cplx_0 = {0.0, 0.0};
const cplx cplx_1 = {1.0, 0.0};
const cplx cplx_I = {0.0, 1.0};

vec_header __vec_null = {0, 0, nullptr, sizeof(double)};
vec_header __ivec_null = {0, 0, nullptr, sizeof(int)};
vec_header __bvec_null = {0, 0, nullptr, sizeof(byte)};
vec_header __cvec_null = {0, 0, nullptr, sizeof(cplx)};
const vec vec_null = reinterpret_cast<vec>(&__vec_null + 1);
const ivec ivec_null = reinterpret_cast<ivec>(&__ivec_null + 1);
const bvec bvec_null = reinterpret_cast<bvec>(&__bvec_null + 1);
const cvec cvec_null = reinterpret_cast<cvec>(&__cvec_null + 1);

// One block holds the header and the elements; the handle is the block's
// address plus 39 with the low four bits cleared, so the elements start on a
// 16-byte boundary and the 24-byte header fits in front of them. A block the
// heap cannot supply ends the program rather than being written through.
void *__Vec_new_alloc(size_t elem_size, int length, int length_max) {
  size_t room = length_max > 0 ? size_t(length_max) : 0;
  size_t bytes = elem_size * room + 40;
  void *block = std::malloc(bytes);
  if (!block) vx::out_of_memory(": cannot allocate a vector of %d elements of %zu bytes\n", length_max, elem_size);
  uintptr_t h = (reinterpret_cast<uintptr_t>(block) + 39) & ~uintptr_t(15);
  void *v = reinterpret_cast<void *>(h);
  vec_header *hd = vx::header(v);
  hd->length = length;
  hd->length_max = length_max;
  hd->block = block;
  hd->elem_size = elem_size;
  return v;
}

void *__Vec_new(size_t elem_size, int length) { return __Vec_new_alloc(elem_size, length, length); }

void *__Vec_new_realloc(void *v, size_t elem_size, int length, int length_max) {
  void *r = __Vec_new_alloc(elem_size, length, length_max);
  if (v) {
    int n = vx::length(v);
    if (n > 0) std::memcpy(r, v, size_t(n) * elem_size);
    vx::release(v);
  }
  return r;
}

void *__Vec_copy(void *dst, const void *src) {
  int n = vx::length(dst);
  if (n > 0) std::memcpy(dst, src, size_t(n) * vx::elem_size(dst));
  return dst;
}

void *Vec_clone(void *v) { return __Vec_copy(__Vec_new(vx::elem_size(v), vx::length(v)), v); }

int ceq(cplx a, cplx b) { return vx::same(a, b); }

// The container functions of one vector kind P with element type T.
#define VX_VEC_CONTAINERS(P, T)                                                                   \
  P P##_new_alloc(int n, int n_max) { return vx::new_alloc<T>(n, n_max); }                        \
  P P##_new(int n) { return vx::new_vec<T>(n); }                                                  \
  P P##_new_void(void) { return vx::new_vec<T>(0); }                                              \
  P P##_new_set(T x, int n) { return vx::new_set<T>(x, n); }                                      \
  P P##_new_zeros(int n) { return vx::new_set<T>(vx::from_int<T>(0), n); }                        \
  P P##_new_ones(int n) { return vx::new_set<T>(vx::from_int<T>(1), n); }                         \
  void P##_delete(P v) { vx::release(v); }                                                        \
  int P##_length(P v) { return vx::length(v); }                                                   \
  int P##_length_max(P v) { return vx::length_max(v); }                                           \
  P _##P##_set_length_max(P v, int n) { return vx::set_length_max(v, n); }                        \
  P _##P##_set_length(P v, int n) { return vx::set_length(v, n); }                                \
  P P##_init(P v, const T *a, int n) { return vx::init(v, a, n); }                                \
  P P##_set(P v, T x) { return vx::set(v, x); }                                                   \
  P P##_set_between(P v, int first, int last, T x) { return vx::set_between(v, first, last, x); } \
  void P##_set_subvector(P dst, P src, int pos) { vx::set_subvector(dst, src, pos); }             \
  P P##_get_subvector(P v, int first, int last) { return vx::get_subvector(v, first, last); }     \
  P P##_copy(P dst, P src) { return static_cast<P>(__Vec_copy(dst, src)); }                       \
  P P##_clone(P v) { return static_cast<P>(Vec_clone(v)); }                                       \
  P P##_del(P v, int pos) { return vx::del(v, pos); }                                             \
  P _##P##_ins(P v, int pos, T x) { return vx::ins(v, pos, x); }                                  \
  P _##P##_push(P v, T x) { return vx::ins(v, vx::length(v), x); }                                \
  P P##_pop(P v) { return vx::pop(v); }                                                           \
  T P##_head(P v) { return v[vx::length(v) - 1]; }                                                \
  T *__##P(P v, int i) { return v + vx::resolve(i, vx::length(v)); }                              \
  int P##_eq(P a, P b) { return vx::eq(a, b); }                                                   \
  P P##_void(P v) { return vx::void_(v); }                                                        \
  void P##_zeros(P v) { vx::set(v, vx::from_int<T>(0)); }                                         \
  void P##_ones(P v) { vx::set(v, vx::from_int<T>(1)); }

VX_VEC_CONTAINERS(vec, double)
VX_VEC_CONTAINERS(ivec, int)
VX_VEC_CONTAINERS(bvec, byte)
VX_VEC_CONTAINERS(cvec, cplx)

int vec_geq(vec a, vec b) { return vx::geq(a, b); }
int ivec_geq(ivec a, ivec b) { return vx::geq(a, b); }
int bvec_geq(bvec a, bvec b) { return vx::geq(a, b); }

} // extern "C"
