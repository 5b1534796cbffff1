// Internal core of the toolkit's containers: finding a vector's header from its
// handle, releasing its block, the out-of-memory stop, element traits of the four
// kinds (zero, one, equality), and the container templates that every kind's
// named function wraps. Never installed.
#ifndef VEXARO_CORE_HPP
#define VEXARO_CORE_HPP

#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "mat.h"

namespace vx {

// The one place that knows the header lies directly in front of element 0.
inline vec_header *header(const void *v) { return const_cast<vec_header *>(static_cast<const vec_header *>(v) - 1); }
inline int length(const void *v) { return header(v)->length; }
inline int length_max(const void *v) { return header(v)->length_max; }
inline size_t elem_size(const void *v) { return header(v)->elem_size; }
// Gives back the heap block of a vector, or of a matrix's outer vector: the
// one place that knows the header records the block to release.
inline void release(const void *v) { std::free(header(v)->block); }

// The one stop for a heap that cannot supply a block: "vexaro: out of memory"
// followed by the detail (printf-formatted, e.g. ": cannot allocate %zu
// bytes\n") on standard error, then exit status 1. Safe on any thread: when
// several run out at once, one message is written and the program ends once.
// The toolkit never writes through a block it did not get. Defined in
// vec_core.cpp.
[[noreturn]] void out_of_memory(const char *detail, ...) __attribute__((format(printf, 1, 2)));

// What the stop throws instead on a thread that unwinds (a library call that
// answers with a status rather than end its caller's process): the line it
// would have written, without its line end. Deliberately not a
// std::exception, so that no handler for those takes it by mistake.
struct OutOfMemoryUnwind {
  char text[320];
};
// Whether the stop throws OutOfMemoryUnwind on the calling thread; off
// unless set. The worker threads of engine/threads.hpp take their starter's
// setting.
bool out_of_memory_unwinds();
void set_out_of_memory_unwinds(bool on);

// ---- a vector in a block its owner allocates and grows ----
// A vector whose block comes from its owner (on huge pages, say) and may be
// grown with realloc while values arrive: element 0 lies block_head bytes
// into the block, a fixed offset, so that realloc, which copies the block
// byte for byte, keeps the elements and their header in place relative to
// it. The header is written here as for any vector; the block must be one
// that free() releases, and release() gives it back. Defined in vec_core.cpp.
constexpr size_t block_head = 64;

// Bytes a block needs for a vector of room n of elements of elem_size; 0 when
// that does not fit in a size_t.
size_t block_bytes(size_t elem_size, size_t n);

// The vector of length 0 and room n in block, which holds at least
// block_bytes(elem_size, n) bytes.
void *vec_in_block(void *block, size_t elem_size, int n);

// v's block resized by realloc to room n, its elements and length kept (up to
// the room): the vector's new handle. A heap that cannot supply the block
// ends the program with the out-of-memory message, v untouched.
void *vec_block_resize(void *v, int n);

// The heap block a vector's elements lie in.
inline void *block(const void *v) { return header(v)->block; }

// Resolves `end` to the last position of a vector of length n.
inline int resolve(int index, int n) { return index == end ? n - 1 : index; }

// Element traits of the four kinds.
template <class T> inline T from_int(int x) {
  if constexpr (std::is_same_v<T, cplx>) return cplx{double(x), 0.0};
  else return T(x);
}
inline bool same(double a, double b) { return a == b; }
inline bool same(int a, int b) { return a == b; }
inline bool same(byte a, byte b) { return a == b; }
inline bool same(cplx a, cplx b) { return a.r == b.r && a.i == b.i; }

// double to int truncated toward zero; NaN and values outside the int range
// give INT_MIN, what the x86 conversion instruction gives, without undefined
// behaviour.
inline int to_int(double x) {
  if (x > -2147483649.0 && x < 2147483648.0) return int(x);
  return INT_MIN;
}

// Signed integer arithmetic that wraps modulo 2^32.
inline int wrap_add(int a, int b) { return int(unsigned(a) + unsigned(b)); }
inline int wrap_sub(int a, int b) { return int(unsigned(a) - unsigned(b)); }
inline int wrap_mul(int a, int b) { return int(unsigned(a) * unsigned(b)); }
inline int wrap_neg(int a) { return int(0u - unsigned(a)); }
// Integer division that never traps: 0 for a zero divisor, INT_MIN for INT_MIN / -1.
inline int safe_div(int a, int b) {
  if (b == 0) return 0;
  if (b == -1) return wrap_neg(a);
  return a / b;
}

// ---- vector templates ----

template <class T> T *new_alloc(int n, int n_max) { return static_cast<T *>(__Vec_new_alloc(sizeof(T), n, n_max)); }
template <class T> T *new_vec(int n) { return new_alloc<T>(n, n); }

template <class T> T *set(T *v, T x) {
  int n = length(v);
  for (int i = 0; i < n; i++) v[i] = x;
  return v;
}
template <class T> T *new_set(T x, int n) { return set(new_vec<T>(n), x); }

template <class T> T *set_length_max(T *v, int n) {
  if (length(v) >= n) return v;
  return static_cast<T *>(__Vec_new_realloc(v, sizeof(T), length(v), n));
}

template <class T> T *set_length(T *v, int n) {
  if (length_max(v) < n && length(v) < n) v = set_length_max(v, n);
  header(v)->length = n;
  return v;
}

template <class T> T *init(T *v, const T *a, int n) {
  if (n > 0) std::memcpy(v, a, size_t(n) * sizeof(T));
  return v;
}

template <class T> T *set_between(T *v, int first, int last, T x) {
  last = resolve(last, length(v));
  for (int i = first; i <= last; i++) v[i] = x;
  return v;
}

template <class T> void set_subvector(T *dst, const T *src, int pos) {
  pos = resolve(pos, length(dst));
  int n = length(src);
  for (int k = 0; k < n; k++) dst[pos + k] = src[k];
}

template <class T> T *get_subvector(const T *v, int first, int last) {
  int n = length(v);
  first = resolve(first, n);
  last = resolve(last, n);
  T *r = new_vec<T>(last - first + 1);
  init(r, v + first, last - first + 1);
  return r;
}

template <class T> T *del(T *v, int pos) {
  int n = length(v);
  for (int i = pos; i < n - 1; i++) v[i] = v[i + 1];
  header(v)->length = n - 1;
  return v;
}

// Growth by a third plus one when the room is full, formed in 64 bits so a
// length above INT_MAX / 4 cannot wrap into a negative room; held at INT_MAX.
inline int grown_room(int n) {
  long long room = (4LL * n) / 3 + 1;
  return room > INT_MAX ? INT_MAX : int(room);
}

template <class T> T *ins(T *v, int pos, T x) {
  int n = length(v);
  if (n >= length_max(v)) v = set_length_max(v, grown_room(n));
  for (int i = n; i > pos; i--) v[i] = v[i - 1];
  v[pos] = x;
  header(v)->length = n + 1;
  return v;
}

template <class T> T *pop(T *v) {
  header(v)->length--;
  return v;
}

template <class T> int eq(const T *a, const T *b) {
  int n = length(a);
  if (n != length(b)) return 0;
  for (int i = 0; i < n; i++)
    if (!same(a[i], b[i])) return 0;
  return 1;
}

template <class T> int geq(const T *a, const T *b) {
  int na = length(a), nb = length(b);
  int n = na < nb ? na : nb;
  for (int i = 0; i < n; i++)
    if (a[i] > b[i]) return 0;
  return na >= nb;
}

template <class T> T *void_(T *v) {
  header(v)->length = 0;
  return v;
}

// ---- matrix templates ----

template <class T> inline int height(T *const *m) { return length(m); }
template <class T> inline int width(T *const *m) { return length(m[0]); }

template <class T> T **new_mat_alloc(int h, int w, int h_max, int w_max) {
  return static_cast<T **>(__Mat_new_alloc(sizeof(T), h, w, h_max, w_max));
}
template <class T> T **new_mat(int h, int w) { return new_mat_alloc<T>(h, w, h, w); }

template <class T> T **mat_set_between(T **m, int r0, int c0, int r1, int c1, T x) {
  r1 = resolve(r1, height(m));
  c1 = resolve(c1, width(m));
  for (int i = r0; i <= r1; i++)
    for (int j = c0; j <= c1; j++) m[i][j] = x;
  return m;
}

template <class T> T **mat_set(T **m, T x) {
  int h = height(m), w = width(m);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) m[i][j] = x;
  return m;
}

template <class T> T **new_mat_set(T x, int h, int w) { return mat_set(new_mat<T>(h, w), x); }

template <class T> T **eye(T **m) {
  mat_set(m, from_int<T>(0));
  int n = height(m) < width(m) ? height(m) : width(m);
  for (int i = 0; i < n; i++) m[i][i] = from_int<T>(1);
  return m;
}

// Grows the outer vector and the row pool to exactly n slots; every existing
// slot keeps its row, the new slots get rows of row 0's element size with row
// 0's length as length and room.
template <class T> T **grow_pool(T **m, int n) {
  int h = height(m), old_max = length_max(m), w = width(m);
  T **r = static_cast<T **>(__Vec_new_alloc(sizeof(T *), h, n));
  for (int i = 0; i < old_max; i++) r[i] = m[i];
  release(m);
  for (int i = old_max; i < n; i++) r[i] = new_vec<T>(w);
  return r;
}

template <class T> T **set_height(T **m, int h) {
  if (h > length_max(m)) m = grow_pool(m, h);
  header(m)->length = h;
  return m;
}

template <class T> T **set_height_max(T **m, int n) {
  if (n < 1) n = 1;
  if (n <= height(m) || n <= length_max(m)) return m;
  return grow_pool(m, n);
}

template <class T> T **mat_init(T **m, const T *a, int w, int h) {
  m = set_height(m, h);
  for (int i = 0; i < h; i++) init(m[i], a + size_t(i) * size_t(w), w);
  return m;
}

template <class T> void mat_copy(T **dst, T *const *src) {
  int h = height(src), w = width(src);
  for (int i = 0; i < h; i++) init(dst[i], src[i], w);
}

template <class T> T **mat_clone(T *const *m) {
  T **r = new_mat<T>(height(m), width(m));
  mat_copy(r, m);
  return r;
}

template <class T> T *mat_to_vec(T *const *m) {
  int h = height(m), w = width(m);
  T *v = new_vec<T>(h * w);
  for (int i = 0; i < h; i++) init(v + size_t(i) * size_t(w), m[i], w);
  return v;
}

template <class T> T **vec_to_mat(const T *v, int w) {
  int h = length(v) / w;
  T **m = new_mat<T>(h, w);
  for (int i = 0; i < h; i++) init(m[i], v + size_t(i) * size_t(w), w);
  return m;
}

template <class T> int mat_eq(T *const *a, T *const *b) {
  int h = height(a);
  if (h != height(b)) return 0;
  for (int i = 0; i < h; i++)
    if (!eq(a[i], b[i])) return 0;
  return 1;
}

template <class T> int is_void(T *const *m) { return width(m) == 0 || height(m) == 0; }

template <class T> T **del_row(T **m, int pos) {
  int h = height(m);
  T *removed = m[pos];
  for (int i = pos; i < h - 1; i++) m[i] = m[i + 1];
  m[h - 1] = removed;
  header(m)->length = h - 1;
  return m;
}

template <class T> T **ins_row(T **m, int pos, T *row) {
  int h = height(m);
  if (h >= length_max(m)) m = grow_pool(m, grown_room(h));
  release(m[h]);
  for (int i = h; i > pos; i--) m[i] = m[i - 1];
  m[pos] = row;
  header(m)->length = h + 1;
  return m;
}

template <class T> T **pop_row(T **m) {
  header(m)->length--;
  return m;
}

template <class T> void swap_rows(T **m, int i, int j) {
  T *t = m[i];
  m[i] = m[j];
  m[j] = t;
}

template <class T> void swap_cols(T **m, int i, int j) {
  int h = height(m);
  for (int r = 0; r < h; r++) {
    T t = m[r][i];
    m[r][i] = m[r][j];
    m[r][j] = t;
  }
}

template <class T> T **transpose(T **m) {
  int w = width(m);
  for (int i = 0; i < w; i++)
    for (int j = i + 1; j < w; j++) {
      T t = m[i][j];
      m[i][j] = m[j][i];
      m[j][i] = t;
    }
  return m;
}

template <class T> T **new_transpose(T *const *m) {
  int h = height(m), w = width(m);
  T **r = new_mat<T>(w, h);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) r[j][i] = m[i][j];
  return r;
}

// Element-by-element conversion into a new matrix of another kind.
template <class D, class S, class F> D **convert_mat(S *const *m, F f) {
  int h = height(m), w = width(m);
  D **r = new_mat<D>(h, w);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) r[i][j] = f(m[i][j]);
  return r;
}

} // namespace vx

#endif // VEXARO_CORE_HPP
