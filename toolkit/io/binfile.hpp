// Internal templates of the raw binary records, written once over the stored
// element type S and the element type T in memory (they differ only for the
// single-precision forms). Never installed.
#ifndef VEXARO_IO_BINFILE_HPP
#define VEXARO_IO_BINFILE_HPP

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "../core.hpp"
#include "stream.hpp"

namespace vx {

// Elements converted through a small buffer when the stored type differs.
constexpr size_t convert_batch = 512;

// Reads up to n stored elements into dst; returns how many arrived whole.
template <class S, class T> size_t read_elems(FILE *f, T *dst, size_t n) {
  if constexpr (std::is_same_v<S, T>) {
    return std::fread(dst, sizeof(T), n, f);
  } else {
    S buf[convert_batch];
    size_t got = 0;
    while (got < n) {
      size_t want = n - got < convert_batch ? n - got : convert_batch;
      size_t r = std::fread(buf, sizeof(S), want, f);
      for (size_t k = 0; k < r; k++) dst[got + k] = T(buf[k]);
      got += r;
      if (r < want) break;
    }
    return got;
  }
}

template <class S, class T> void write_elems(FILE *f, const T *src, size_t n) {
  if constexpr (std::is_same_v<S, T>) {
    std::fwrite(src, sizeof(T), n, f);
  } else {
    S buf[convert_batch];
    for (size_t done = 0; done < n;) {
      size_t k = n - done < convert_batch ? n - done : convert_batch;
      for (size_t i = 0; i < k; i++) buf[i] = S(src[done + i]);
      std::fwrite(buf, sizeof(S), k, f);
      done += k;
    }
  }
}

inline bool read_count(FILE *f, int *n) { return std::fread(n, sizeof(int), 1, f) == 1; }
inline void write_count(FILE *f, int n) { std::fwrite(&n, sizeof(int), 1, f); }

template <class S, class T> void rec_fwrite(FILE *f, const T *v) {
  int n = length(v);
  write_count(f, n);
  if (n != 0) write_elems<S>(f, v, size_t(n));
}

template <class S, class T> int rec_fread(FILE *f, T *v) {
  int n;
  if (!read_count(f, &n) || n != length(v)) return 0;
  if (n == 0) return 1;
  return read_elems<S>(f, v, size_t(n)) == size_t(n) ? 1 : 0;
}

// n elements into a new vector, or none when the stream holds fewer. When the
// stream tells its size, a record it cannot hold is refused before anything
// is allocated; when it cannot, the bytes are gathered as they arrive (see
// read_bytes) and the vector is made once they are all there.
template <class S, class T> T *read_new_vec(FILE *f, int n) {
  int64_t left = remaining(f);
  if (left >= 0) {
    if (uint64_t(left) / sizeof(S) < uint64_t(n)) return nullptr;
    T *v = new_vec<T>(n);
    if (read_elems<S>(f, v, size_t(n)) == size_t(n)) return v;
    release(v);
    return nullptr;
  }
  uint64_t want = uint64_t(n) * sizeof(S);
  Bytes data;
  read_bytes(f, want, data);
  if (data.size < want) return nullptr;
  T *v = new_vec<T>(n);
  const byte *p = data.data;
  for (int k = 0; k < n; k++, p += sizeof(S)) {
    S x;
    std::memcpy(&x, p, sizeof x);
    v[k] = T(x);
  }
  return v;
}

template <class S, class T> T *rec_new_fread(FILE *f) {
  int n;
  if (!read_count(f, &n) || n < 0) return nullptr;
  return read_new_vec<S, T>(f, n);
}

template <class S, class T> void rec_mat_fwrite(FILE *f, T *const *m) {
  int h = height(m), w = width(m);
  write_count(f, h);
  write_count(f, w);
  if (h == 0 || w == 0) return;
  for (int i = 0; i < h; i++) write_elems<S>(f, m[i], size_t(w));
}

// A record shorter than its sizes keeps them, with 0 in the missing
// elements, as long as that padding stays within the readers' allowance;
// beyond it the record is refused, as are sizes that are negative or
// overflow. A file tells how much it holds before anything is allocated; from
// a stream that cannot tell, the elements are gathered as they arrive.
template <class T> T **rec_mat_new_fread(FILE *f) {
  int hw[2];
  if (std::fread(hw, sizeof(int), 2, f) != 2) return nullptr;
  int h = hw[0], w = hw[1];
  int64_t cells = int64_t(h) * int64_t(w);
  if (h < 0 || w < 0 || cells > INT_MAX) return nullptr;
  uint64_t want = uint64_t(cells) * sizeof(T);
  int64_t left = remaining(f);
  if (left >= 0) {
    uint64_t held = uint64_t(left) < want ? uint64_t(left) : want;
    if (!may_make_matrix(sizeof(T), h, w, held / sizeof(T))) return nullptr;
    T **m = new_mat<T>(h, w);
    if (cells == 0) return m;
    for (int i = 0; i < h; i++) {
      size_t got = read_elems<T>(f, m[i], size_t(w));
      fill_elems(m[i] + got, size_t(w) - got, from_int<T>(0));
    }
    return m;
  }
  Bytes data;
  read_bytes(f, want, data);
  uint64_t k = data.size / sizeof(T);
  if (!may_make_matrix(sizeof(T), h, w, k)) return nullptr;
  T **m = new_mat<T>(h, w);
  uint64_t at = 0;
  for (int i = 0; i < h; i++) {
    size_t have = k - at < uint64_t(w) ? size_t(k - at) : size_t(w);
    if (have > 0) std::memcpy(m[i], data.data + at * sizeof(T), have * sizeof(T));
    fill_elems(m[i] + have, size_t(w) - have, from_int<T>(0));
    at += have;
  }
  return m;
}

// The count from the buffer's first 4 bytes; the copy stops at the room the
// vector has, so a damaged count cannot write past it. The result is the
// bytes the record takes, 4 + n elements; a negative count, or one whose
// record would take more bytes than an int counts, copies nothing and gives
// 0, so that the result is never negative and never wraps.
template <class T> int rec_sread(const void *buffer, T *v) {
  const byte *p = static_cast<const byte *>(buffer);
  int n;
  std::memcpy(&n, p, sizeof n);
  if (n < 0 || uint64_t(n) > (uint64_t(INT_MAX) - sizeof n) / sizeof(T)) return 0;
  int copied = n < length_max(v) ? n : length_max(v);
  if (copied > 0) std::memcpy(v, p + sizeof n, size_t(copied) * sizeof(T));
  return int(sizeof n + size_t(n) * sizeof(T));
}

} // namespace vx

#endif // VEXARO_IO_BINFILE_HPP
